// Commands that steer a task: jumps and calls to labels, structured blocks,
// counted loops, waits and the ends of a task or of the program. Branch
// targets the compiler knows lie in the length fields of argument records,
// so no handler searches for its matching end at run time.
#include <algorithm>

#include "shell/engine.h"
#include "vm/command_table.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The values a return hands back use the same argument ids as the values
// a call passes (the return's id 0 is a placeholder).
constexpr int RETURN_FIRST_INTEGER = CALL_FIRST_INTEGER;
constexpr int RETURN_FIRST_REAL = CALL_FIRST_REAL;
constexpr int RETURN_FIRST_STRING = CALL_FIRST_STRING;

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
    report_script_error(e, 101600, true, {command_name(e, command), int64_t(FRAME_SLOTS)});
    return -1;
}

int fail_unmatched(Engine& e, int command, int opener)
{
    report_script_error(e, 101300, true, {command_name(e, command), command_name(e, opener)});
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
        report_script_error(e, 108180, true, {name});
    return label;
}

// Fills values from the argument ids first..first+count-1; absent ones are
// zero, empty and not present. Strings reuse their capacity.
void copy_values(Engine& e, CallValues& v, uint16_t word, int first_integer, int first_real, int first_string)
{
    const BoundArguments& a = e.vm.args;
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
            std::string_view name = evaluate_string_view(e, r.expression_type(), sc.argument_code(r));
            if (e.vm.evaluator.failed)
                return -1;
            label = label_by_name(e, name);
        }
    }
    if (label < 0 || size_t(label) >= e.vm.labels.labels.size())
        return -1;
    return go_to_label(e, t, label, CMD_JUMP) < 0 ? -1 : 0;
}

int cmd_call(Engine& e)
{
    if (bind_arguments(e, CMD_CALL) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.call_depth >= MAX_NESTING)
        return fail_nesting(e, CMD_CALL);
    const LoadedScript& sc = *t.script;
    int32_t i = e.vm.scheduler.current_instruction;

    // The label first: a missing label leaves the frames untouched.
    int label = 0;
    if (e.vm.args.has(0))
        label = sc.argument(i, e.vm.args.slot_map[0] - 1).call_label();
    if (label == 0) {
        // Resolved at load time it would be nonzero; read the name now. The
        // type byte holds the (unresolved) label, so the name is read as a
        // plain string expression.
        std::string_view code;
        if (const BoundSlot* s = e.vm.args.slot(0))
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

    copy_values(e, t.call_frame(t.call_depth + 1).parameters, sc.command_words[size_t(i)], CALL_FIRST_INTEGER,
                CALL_FIRST_REAL, CALL_FIRST_STRING);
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

int cmd_return(Engine& e)
{
    if (bind_arguments(e, CMD_RETURN) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.call_depth == 0) {
        if (t.system_task)
            return fail_unmatched(e, CMD_RETURN, CMD_CALL);
        remove_task_node(e, e.vm.scheduler.current_node);
        return -1;
    }
    CallFrame& caller = t.call_frame(t.call_depth - 1);
    copy_values(e, caller.results, t.script->command_words[size_t(e.vm.scheduler.current_instruction)],
                RETURN_FIRST_INTEGER, RETURN_FIRST_REAL, RETURN_FIRST_STRING);
    t.call_depth -= 1;
    // The caller's nesting comes back with it, so a return from inside a
    // block or loop of the callee does not leave them counted as open.
    t.block_depth = caller.block_depth;
    t.loop_depth = caller.loop_depth;
    return go_to(e, t, caller.return_script, caller.return_index) < 0 ? -1 : 0;
}

// ---- blocks ----

int cmd_block_open(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_OPEN) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.block_depth >= MAX_NESTING)
        return fail_nesting(e, CMD_BLOCK_OPEN);
    BlockFrame& f = t.blocks[size_t(t.block_depth)];
    f.opening = e.vm.scheduler.current_instruction;
    f.loop_depth = t.loop_depth;
    f.end_target = record_target(e, 2);
    t.block_depth += 1;
    if (e.vm.args.number_or(0, 0) != 0)
        return 0;
    int32_t next = record_target(e, 1);
    t.instruction = next != 0 ? next : f.end_target;
    return 0;
}

int cmd_block_test(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_TEST) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, CMD_BLOCK_TEST, CMD_BLOCK_OPEN);
    if (e.vm.args.count == 0 || e.vm.args.number_or(0, 0) != 0)
        return 0;
    int32_t next = record_target(e, 1);
    t.instruction = next != 0 ? next : t.blocks[size_t(t.block_depth - 1)].end_target;
    return 0;
}

int cmd_block_leave(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_LEAVE) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, CMD_BLOCK_LEAVE, CMD_BLOCK_OPEN);
    const BlockFrame& f = t.blocks[size_t(t.block_depth - 1)];
    // Leaving from inside a counted loop of the block closes that loop too.
    t.loop_depth = f.loop_depth;
    t.instruction = f.end_target;
    return 0;
}

int cmd_block_break(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_BREAK) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    int64_t n = e.vm.args.number_or(0, 1);
    if (n <= 0)
        return 0;
    if (n > t.block_depth)
        return fail_unmatched(e, CMD_BLOCK_BREAK, CMD_BLOCK_OPEN);
    t.block_depth = int8_t(t.block_depth - n + 1);
    const BlockFrame& f = t.blocks[size_t(t.block_depth - 1)];
    t.loop_depth = f.loop_depth;
    t.instruction = f.end_target;
    return 0;
}

int cmd_block_again(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_AGAIN) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    int64_t n = e.vm.args.number_or(0, 1);
    if (n <= 0)
        return 0;
    if (n > t.block_depth)
        return fail_unmatched(e, CMD_BLOCK_AGAIN, CMD_BLOCK_OPEN);
    t.block_depth = int8_t(t.block_depth - n);
    const BlockFrame& f = t.blocks[size_t(t.block_depth)];
    t.loop_depth = f.loop_depth;
    t.instruction = f.opening;
    return 0;
}

int cmd_block_close(Engine& e)
{
    if (bind_arguments(e, CMD_BLOCK_CLOSE) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.block_depth == 0)
        return fail_unmatched(e, CMD_BLOCK_CLOSE, CMD_BLOCK_OPEN);
    t.block_depth -= 1;
    t.blocks[size_t(t.block_depth)].end_target = 0;
    return 0;
}

// ---- counted loops ----

int cmd_count_loop_open(Engine& e)
{
    if (bind_arguments(e, CMD_COUNT_LOOP_OPEN) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.loop_depth >= MAX_NESTING)
        return fail_nesting(e, CMD_COUNT_LOOP_OPEN);
    CountLoopFrame& f = t.loops[size_t(t.loop_depth)];
    f.body_start = e.vm.scheduler.current_instruction + 1;
    f.block_depth = t.block_depth;
    f.end_target = record_target(e, 1);
    f.iteration = 1;
    f.count = e.vm.args.number_or(0, 0);
    t.loop_depth += 1;
    if (f.count == 0) {
        f.iteration = 0;
        t.instruction = f.end_target;
    }
    return 0;
}

int cmd_count_loop_close(Engine& e)
{
    if (bind_arguments(e, CMD_COUNT_LOOP_CLOSE) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    if (t.loop_depth == 0) {
        report_script_error(e, 108120, true, {command_name(e, CMD_COUNT_LOOP_CLOSE)});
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
int leave_loops(Engine& e, int command, bool clear_counters)
{
    if (bind_arguments(e, command) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    int64_t n = e.vm.args.number_or(0, 1);
    if (n <= 0)
        return 0;
    if (n > t.loop_depth)
        return fail_unmatched(e, command, CMD_COUNT_LOOP_OPEN);
    t.loop_depth = int8_t(t.loop_depth - n + 1);
    CountLoopFrame& f = t.loops[size_t(t.loop_depth - 1)];
    t.block_depth = f.block_depth;
    t.instruction = f.end_target;
    if (clear_counters)
        f.iteration = f.count = 0;
    return 0;
}

}  // namespace

int cmd_count_loop_break(Engine& e)
{
    return leave_loops(e, CMD_COUNT_LOOP_BREAK, true);
}

int cmd_count_loop_next(Engine& e)
{
    return leave_loops(e, CMD_COUNT_LOOP_NEXT, false);
}

// ---- waits and ends ----

int cmd_wait(Engine& e)
{
    if (bind_arguments(e, CMD_WAIT) < 0)
        return -1;
    TaskRecord& t = current_task(e);
    // Negative counts wait for nothing: as unsigned counters they would
    // park the task for weeks.
    int64_t frames = e.vm.args.number_or(0, 0);
    if (frames > 0) {
        t.frame_wait = int32_t(std::min<int64_t>(frames, INT32_MAX));
        return -1;
    }
    int64_t ms = e.vm.args.number_or(1, 0);
    if (ms > 0) {
        // The scheduler compares a signed distance, so the longest wait is
        // half the clock's range; 0 is kept for "no wait".
        uint32_t target = e.now_ms() + uint32_t(std::min<int64_t>(ms, INT32_MAX));
        t.time_wait = target != 0 ? target : 1;
        return -1;
    }
    return 0;
}

int cmd_end_program(Engine& e)
{
    if (bind_arguments(e, CMD_END_PROGRAM) < 0)
        return -1;
    if (auto restart = e.vm.args.number(0))
        e.proc.restart_on_exit = uint8_t(*restart);
    e.set_quit_requested();
    return 0;
}

int cmd_end_task(Engine& e)
{
    if (bind_arguments(e, CMD_END_TASK) < 0)
        return -1;
    Scheduler& s = e.vm.scheduler;
    ObjectNode* node = s.current_node;
    if (e.vm.args.has(0)) {
        ObjectTree& tree = e.vm.trees.tasks;
        std::string& path = s.path_buffer;
        int kind = normalize_object_path(e, path, bound_text(e, 0), tree.current_path, false);
        if (kind < 0)
            return -1;
        if (path == "SYSTEM") {
            report_script_error(e, 101420, true, {command_name(e, CMD_END_TASK)});
            return -1;
        }
        node = find_object(e, tree.root, path, kind == 1 ? FindMode::Group : FindMode::Leaf);
        if (!node) {
            report_script_error(e, 101400, true, {command_name(e, CMD_END_TASK), path});
            return -1;
        }
    }
    const TaskRecord* t = node ? node->payload_as<TaskRecord>() : nullptr;
    if (!node || (t && t->system_task)) {
        report_script_error(e, 101420, true, {command_name(e, CMD_END_TASK)});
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
