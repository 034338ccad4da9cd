// Commands that steer a task: jumps and calls to labels, structured blocks,
// counted loops, waits and the ends of a task or of the program. Branch
// targets the compiler knows lie in the length fields of argument records,
// so no handler searches for its matching end at run time.
#include <algorithm>

#include "engine/engine.h"
#include "vm/command_table.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The values of a call and of a return are runs of consecutive ids from
// their first integer, real and string argument.
constexpr CommandArguments CALL{"call"};
constexpr CommandArguments RETURN{"return"};
constexpr int CALL_LABEL = CALL["label"];
constexpr int BLOCK_CONDITION = argument_id("block_open", "condition");
constexpr int TEST_CONDITION = argument_id("block_test", "condition");
// break, again, next and the loop break share one argument list.
constexpr int LEVELS = argument_id("block_break", "levels");
static_assert(LEVELS == argument_id("block_again", "levels") && LEVELS == argument_id("count_loop_break", "levels") &&
              LEVELS == argument_id("count_loop_next", "levels"));
constexpr int LOOP_COUNT = argument_id("count_loop_open", "count");
constexpr int WAIT_FRAMES = argument_id("wait", "frames");
constexpr int WAIT_MILLISECONDS = argument_id("wait", "milliseconds");
constexpr int END_RESTART = argument_id("end_program", "restart");
constexpr int END_TASK_NAME = argument_id("end_task", "task");

TaskRecord& current_task(Engine& e)
{
    return *e.vm.scheduler.current_task;
}

// The length field of the instruction's k-th argument record (from 0), or
// 0 when the instruction has fewer records.
int32_t record_target(Engine& e, int k)
{
    const TaskRecord& t = current_task(e);
    int32_t i = e.vm.scheduler.current_instruction;
    if (!t.script || k >= t.script->argument_counts[size_t(i)])
        return 0;
    return int32_t(t.script->argument(i, k).code_length());
}

int fail_nesting(Engine& e, int command)
{
    report_script_error(e, ERROR_NESTING, true, {command_name(e, command), int64_t(FRAME_SLOTS)});
    return -1;
}

int fail_unmatched(Engine& e, int command, int opener)
{
    report_script_error(e, ERROR_UNMATCHED, true, {command_name(e, command), command_name(e, opener)});
    return -1;
}

// Enters another script when the target lies there; a script that cannot
// be loaded parks the task (the loader has reported).
int go_to(Engine& e, TaskRecord& t, int script, int32_t instruction)
{
    t.instruction = instruction;
    if (script != t.script_number || !t.script)
        if (!enter_script(e, t, script))
            return -1;
    return 0;
}

// The label's depths are relative to the call that is active.
int go_to_label(Engine& e, TaskRecord& t, int label, int command)
{
    const LabelRecord& l = e.vm.labels.labels[size_t(label)];
    int block = l.flag1, loop = l.flag2;
    if (t.call_depth > 0) {
        const CallFrame& caller = t.call_frame(t.call_depth - 1);
        block += caller.block_depth;
        loop += caller.loop_depth;
    }
    if (block > MAX_NESTING || loop > MAX_NESTING)
        return fail_nesting(e, command);
    t.block_depth = int8_t(block);
    t.loop_depth = int8_t(loop);
    return go_to(e, t, l.script, int32_t(l.instruction));
}

// Label number of a name, or -1 after reporting 108180.
int label_by_name(Engine& e, std::string_view name)
{
    int label = find_label(e.vm.labels, name);
    if (label < 0)
        report_script_error(e, ERROR_NO_LABEL, true, {name});
    return label;
}

// Fills values from the argument ids first..first+count-1; absent ones are
// zero, empty and not present. Strings reuse their capacity.
void copy_values(Engine& e, const BoundArguments& a, CallValues& v, uint16_t word, int first_integer, int first_real,
                 int first_string)
{
    v.integer_count = uint8_t((word >> 3) & 31);
    v.string_count = uint8_t((word >> 9) & 31);
    v.real_count = uint8_t((word & 7) * 4 + (word >> 14));
    for (int n = 0; n < v.integer_count; ++n) {
        const BoundSlot* s = a.slot(first_integer + n);
        v.integer_present[size_t(n)] = s != nullptr;
        v.integers[size_t(n)] = !s ? 0 : s->evaluation_kind == 0 ? s->value : truncate_to_integer(bound_real(e, first_integer + n));
    }
    for (int n = 0; n < v.real_count; ++n) {
        bool present = a.has(first_real + n);
        v.real_present[size_t(n)] = present;
        v.reals[size_t(n)] = present ? bound_real(e, first_real + n) : 0.0;
    }
    for (int n = 0; n < v.string_count; ++n) {
        bool present = a.has(first_string + n);
        v.string_present[size_t(n)] = present;
        if (present)
            v.strings[size_t(n)].assign(bound_text(e, first_string + n));
        else
            v.strings[size_t(n)].clear();
    }
}

}  // namespace

// Shared by several slots, so the command code comes from the instruction.
int cmd_bind_only(Engine& e)
{
    const TaskRecord& t = current_task(e);
    int command = t.script ? t.script->command_codes[size_t(e.vm.scheduler.current_instruction)] : -1;
    return bind_arguments(e, command) < 0 ? -1 : 0;
}

int cmd_no_operation(Engine& e)
{
    (void)e;
    return 0;
}

// ---- labels ----

int cmd_jump(Engine& e)
{
    TaskRecord& t = current_task(e);
    const LoadedScript& sc = *t.script;
    int32_t i = e.vm.scheduler.current_instruction;
    int label = -1;
    if (sc.argument_counts[size_t(i)] == 0) {
        label = label_by_name(e, "");
    } else {
        ArgumentRecordView r = sc.argument(i, 0);
        if (r.code_length() >= RESOLVED_JUMP_LABEL) {
            label = int(r.code_length() - RESOLVED_JUMP_LABEL);
        } else {
            std::string_view name = evaluate_string_view(e, sc.argument_expression(i, 0));
            if (e.vm.evaluator.failed)
                return -1;
            label = label_by_name(e, name);
        }
    }
    if (label < 0 || size_t(label) >= e.vm.labels.labels.size())
        return -1;
    return go_to_label(e, t, label, command_code("jump")) < 0 ? -1 : 0;
}

int cmd_call(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    if (t.call_depth >= MAX_NESTING)
        return fail_nesting(e, command_code("call"));
    const LoadedScript& sc = *t.script;
    int32_t i = e.vm.scheduler.current_instruction;

    // The label first: a missing label leaves the frames untouched.
    int label = 0;
    if (a.has(CALL_LABEL))
        label = sc.argument(i, a.slot_map[CALL_LABEL] - 1).call_label();
    if (label == 0) {
        // Resolved at load time it would be nonzero; read the name now. The
        // type byte holds the (unresolved) label, so the name is read as a
        // plain string expression.
        std::string_view code;
        if (const BoundSlot* s = a.slot(CALL_LABEL))
            code = s->raw;
        std::string_view name = evaluate_string_view(e, 3, code);
        if (e.vm.evaluator.failed)
            return -1;
        label = label_by_name(e, name);
        if (label < 0)
            return -1;
    }
    if (size_t(label) >= e.vm.labels.labels.size())
        return -1;

    copy_values(e, a, t.call_frame(t.call_depth + 1).parameters, sc.command_words[size_t(i)], CALL["int_1"],
                CALL["real_1"], CALL["str_1"]);
    CallFrame& caller = t.call_frame(t.call_depth);
    caller.return_index = i + 1;
    caller.return_script = t.script_number;
    caller.call_line = int32_t(sc.line(i));
    caller.block_depth = t.block_depth;
    caller.loop_depth = t.loop_depth;
    t.call_depth += 1;
    const LabelRecord& l = e.vm.labels.labels[size_t(label)];
    return go_to(e, t, l.script, int32_t(l.instruction)) < 0 ? -1 : 0;
}

int cmd_return(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    if (t.call_depth == 0) {
        if (t.system_task)
            return fail_unmatched(e, command_code("return"), command_code("call"));
        remove_task_node(e, e.vm.scheduler.current_node);
        return -1;
    }
    CallFrame& caller = t.call_frame(t.call_depth - 1);
    copy_values(e, a, caller.results, t.script->command_words[size_t(e.vm.scheduler.current_instruction)],
                RETURN["int_1"], RETURN["real_1"], RETURN["str_1"]);
    t.call_depth -= 1;
    // The caller's nesting comes back with it, so a return from inside a
    // block or loop of the callee does not leave them counted as open.
    t.block_depth = caller.block_depth;
    t.loop_depth = caller.loop_depth;
    return go_to(e, t, caller.return_script, caller.return_index) < 0 ? -1 : 0;
}

// ---- blocks ----

int cmd_block_open(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    if (t.block_depth >= MAX_NESTING)
        return fail_nesting(e, command_code("block_open"));
    BlockFrame& f = t.blocks[size_t(t.block_depth)];
    f.opening = e.vm.scheduler.current_instruction;
    f.loop_depth = t.loop_depth;
    f.end_target = record_target(e, 2);
    t.block_depth += 1;
    if (a.number_or(BLOCK_CONDITION, 0) != 0)
        return 0;
    int32_t next = record_target(e, 1);
    t.instruction = next != 0 ? next : f.end_target;
    return 0;
}

int cmd_block_test(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, command_code("block_test"), command_code("block_open"));
    if (a.count == 0 || a.number_or(TEST_CONDITION, 0) != 0)
        return 0;
    int32_t next = record_target(e, 1);
    t.instruction = next != 0 ? next : t.blocks[size_t(t.block_depth - 1)].end_target;
    return 0;
}

int cmd_block_leave(Engine& e, const BoundArguments&)
{
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, command_code("block_leave"), command_code("block_open"));
    const BlockFrame& f = t.blocks[size_t(t.block_depth - 1)];
    // Leaving from inside a counted loop of the block closes that loop too.
    t.loop_depth = f.loop_depth;
    t.instruction = f.end_target;
    return 0;
}

int cmd_block_break(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    int64_t n = a.number_or(LEVELS, 1);
    if (n <= 0)
        return 0;
    if (n > t.block_depth)
        return fail_unmatched(e, command_code("block_break"), command_code("block_open"));
    t.block_depth = int8_t(t.block_depth - n + 1);
    const BlockFrame& f = t.blocks[size_t(t.block_depth - 1)];
    t.loop_depth = f.loop_depth;
    t.instruction = f.end_target;
    return 0;
}

int cmd_block_again(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    int64_t n = a.number_or(LEVELS, 1);
    if (n <= 0)
        return 0;
    if (n > t.block_depth)
        return fail_unmatched(e, command_code("block_again"), command_code("block_open"));
    t.block_depth = int8_t(t.block_depth - n);
    const BlockFrame& f = t.blocks[size_t(t.block_depth)];
    t.loop_depth = f.loop_depth;
    t.instruction = f.opening;
    return 0;
}

int cmd_block_close(Engine& e, const BoundArguments&)
{
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, command_code("block_close"), command_code("block_open"));
    t.block_depth -= 1;
    t.blocks[size_t(t.block_depth)].end_target = 0;
    return 0;
}

// ---- counted loops ----

int cmd_count_loop_open(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    if (t.loop_depth >= MAX_NESTING)
        return fail_nesting(e, command_code("count_loop_open"));
    CountLoopFrame& f = t.loops[size_t(t.loop_depth)];
    f.body_start = e.vm.scheduler.current_instruction + 1;
    f.block_depth = t.block_depth;
    f.end_target = record_target(e, 1);
    f.iteration = 1;
    f.count = a.number_or(LOOP_COUNT, 0);
    t.loop_depth += 1;
    if (f.count == 0) {
        f.iteration = 0;
        t.instruction = f.end_target;
    }
    return 0;
}

int cmd_count_loop_close(Engine& e, const BoundArguments&)
{
    TaskRecord& t = current_task(e);
    if (t.loop_depth == 0) {
        report_script_error(e, ERROR_LOOP_CLOSE, true, {command_name(e, command_code("count_loop_close"))});
        return -1;
    }
    CountLoopFrame& f = t.loops[size_t(t.loop_depth - 1)];
    if (f.count != -1 && f.iteration >= f.count) {
        t.loop_depth -= 1;
        f.iteration = f.count = 0;
        f.body_start = 0;
        return 0;
    }
    f.iteration += 1;
    t.block_depth = f.block_depth;
    t.instruction = f.body_start;
    return 0;
}

namespace {

// Shared by break and next: the n-th innermost loop becomes the innermost
// and the task goes to its closing instruction.
int leave_loops(Engine& e, const BoundArguments& a, int command, bool clear_counters)
{
    TaskRecord& t = current_task(e);
    int64_t n = a.number_or(LEVELS, 1);
    if (n <= 0)
        return 0;
    if (n > t.loop_depth)
        return fail_unmatched(e, command, command_code("count_loop_open"));
    t.loop_depth = int8_t(t.loop_depth - n + 1);
    CountLoopFrame& f = t.loops[size_t(t.loop_depth - 1)];
    t.block_depth = f.block_depth;
    t.instruction = f.end_target;
    if (clear_counters)
        f.iteration = f.count = 0;
    return 0;
}

}  // namespace

int cmd_count_loop_break(Engine& e, const BoundArguments& a)
{
    return leave_loops(e, a, command_code("count_loop_break"), true);
}

int cmd_count_loop_next(Engine& e, const BoundArguments& a)
{
    return leave_loops(e, a, command_code("count_loop_next"), false);
}

// ---- waits and ends ----

int cmd_wait(Engine& e, const BoundArguments& a)
{
    TaskRecord& t = current_task(e);
    // Negative counts wait for nothing: as unsigned counters they would
    // park the task for weeks.
    int64_t frames = a.number_or(WAIT_FRAMES, 0);
    if (frames > 0) {
        t.frame_wait = int32_t(std::min<int64_t>(frames, INT32_MAX));
        return -1;
    }
    int64_t ms = a.number_or(WAIT_MILLISECONDS, 0);
    if (ms > 0) {
        // The scheduler compares a signed distance, so the longest wait is
        // half the clock's range; 0 is kept for "no wait".
        uint32_t target = e.now_ms() + uint32_t(std::min<int64_t>(ms, INT32_MAX));
        t.time_wait = target != 0 ? target : 1;
        return -1;
    }
    return 0;
}

int cmd_end_program(Engine& e, const BoundArguments& a)
{
    if (auto restart = a.number(END_RESTART))
        e.proc.restart_on_exit = uint8_t(*restart);
    e.set_quit_requested();
    return 0;
}

int cmd_end_task(Engine& e, const BoundArguments& a)
{
    Scheduler& s = e.vm.scheduler;
    ObjectNode* node = s.current_node;
    if (a.has(END_TASK_NAME)) {
        ObjectTree& tree = e.vm.trees.tasks;
        std::string& path = s.path_buffer;
        int kind = normalize_object_path(e, path, bound_text(e, END_TASK_NAME), tree.current_path, false);
        if (kind < 0)
            return -1;
        if (path == "SYSTEM") {
            report_script_error(e, ERROR_SYSTEM_TASK, true, {command_name(e, command_code("end_task"))});
            return -1;
        }
        node = find_object(e, tree.root, path, kind == 1 ? FindMode::Group : FindMode::Leaf);
        if (!node) {
            report_script_error(e, ERROR_NO_TASK, true, {command_name(e, command_code("end_task")), path});
            return -1;
        }
    }
    const TaskRecord* t = node ? node->payload_as<TaskRecord>() : nullptr;
    if (!node || (t && t->system_task)) {
        report_script_error(e, ERROR_SYSTEM_TASK, true, {command_name(e, command_code("end_task"))});
        return -1;
    }
    // Ending a group that holds the running task ends the running task too.
    bool self = false;
    for (const ObjectNode* n = s.current_node; n; n = n->parent)
        self = self || n == node;
    remove_task_node(e, node);
    return self ? -1 : 0;
}

}  // namespace zv
