// The task command, which creates a task at a label, moves, parks, orders
// or restores it, and the task information command, which reads a task's
// position and state, including its state string.
#include <algorithm>
#include <limits>

#include "engine/engine.h"
#include "vm/command_table.h"
#include "engine/error_codes.h"
#include "vm/task_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments TASK_CONTROL{"task_control"};
constexpr CommandArguments TASK_INFO{"task_info"};

// Both commands name their task with argument 0.
constexpr int TC_TASK = TASK_CONTROL["task"];
static_assert(TASK_INFO["task"] == TC_TASK);
constexpr int TC_RUN_A = TASK_CONTROL["run_a"];
constexpr int TC_RUN_B = TASK_CONTROL["run_b"];
constexpr int TC_ORDER = TASK_CONTROL["order"];
constexpr int TC_FIRST_INTEGER = TASK_CONTROL["int_1"];  // integer parameters 1..10
constexpr int TC_FIRST_REAL = TASK_CONTROL["real_1"];    // real parameters 1..10
constexpr int TC_GIVEN_PARAMETERS = 10;
constexpr int TC_LABEL = TASK_CONTROL["label"];
constexpr int TC_STATE = TASK_CONTROL["state"];
constexpr int TC_RERUN = TASK_CONTROL["rerun"];

constexpr int TI_RESULT = TASK_INFO["result"];

TaskRecord* task_of(ObjectNode* node)
{
    return node ? node->payload_as<TaskRecord>() : nullptr;
}

// Resolves argument 0 to a leaf of the task tree. -1 when the name was
// refused (reported); otherwise 0 with `node` the task or none when it does
// not exist. Without argument 0 the target is the running task.
int find_target(Engine& e, const BoundArguments& a, int command, std::string& path, ObjectNode*& node)
{
    Scheduler& s = e.vm.scheduler;
    node = s.current_node;
    path.clear();
    if (!a.has(TC_TASK)) {
        if (node)
            path = node->name;
        return 0;
    }
    ObjectTree& tree = e.vm.trees.tasks;
    int kind = normalize_object_path(e, path, a.text(TC_TASK), tree.current_path, false);
    if (kind < 0)
        return -1;
    if (kind == 1) {
        report_script_error(e, ERROR_GROUP_PATH, true, {command_name(e, command), path});
        return -1;
    }
    node = tree.root ? find_object(e, tree.root, path, FindMode::Leaf) : nullptr;
    return 0;
}

// Combines an order key with an argument by its operator. Keys that a
// subtraction, product or quotient would bring to 0 or below become 1;
// dividing by 0 keeps the key. Sums and products wrap instead of
// overflowing.
int64_t combine_order_key(int64_t key, uint8_t op, int64_t value)
{
    auto at_least_one = [](int64_t v) { return v <= 0 ? int64_t(1) : v; };
    switch (op) {
    case 1:
        return int64_t(uint64_t(key) + uint64_t(value));
    case 2:
        return at_least_one(int64_t(uint64_t(key) - uint64_t(value)));
    case 3:
        return at_least_one(int64_t(uint64_t(key) * uint64_t(value)));
    case 4:
        if (value == 0)
            return key;
        if (value == -1)  // the one quotient that can overflow
            return at_least_one(int64_t(0 - uint64_t(key)));
        return at_least_one(key / value);
    default:
        // 0 sets; an operator byte this engine does not know sets as well.
        return value;
    }
}

int64_t combined_key(const BoundArguments& a, const ObjectNode* node)
{
    const BoundSlot* s = a.slot(TC_ORDER);
    return combine_order_key(node ? node->order_key : 1, s->op, s->value);
}

// Starts the task at a label as if it were new there: the nesting the label
// was written at, no active call and cleared parameters.
int start_at_label(Engine& e, const BoundArguments& a, TaskRecord& t, const LabelRecord& l)
{
    if (l.flag1 > MAX_NESTING || l.flag2 > MAX_NESTING) {
        report_script_error(e, ERROR_NESTING, true, {command_name(e, command_code("task_control")), int64_t(FRAME_SLOTS)});
        return -1;
    }
    t.block_depth = int8_t(l.flag1);
    t.loop_depth = int8_t(l.flag2);
    t.call_depth = 0;
    t.instruction = int32_t(l.instruction);
    if (!enter_script(e, t, l.script))
        return -1;

    t.integer_parameters.fill(0);
    t.real_parameters.fill(0.0);
    for (std::string& s : t.string_parameters)
        s.clear();
    // Parameter n is stored at entry n, where the system variables read it.
    // A real parameter is evaluated as a real, so 2.5 stays 2.5 rather than
    // becoming the bound integer 2.
    for (int n = 1; n <= TC_GIVEN_PARAMETERS; ++n) {
        if (auto v = a.number(TC_FIRST_INTEGER + n - 1))
            t.integer_parameters[size_t(n)] = *v;
        if (a.has(TC_FIRST_REAL + n - 1))
            t.real_parameters[size_t(n)] = bound_real(e, TC_FIRST_REAL + n - 1);
    }
    return 0;
}

// The text of the state argument. An expression's text is cut at 4095
// bytes, which the deepest state strings exceed: when the cut text is the
// start of the string variable the argument names, that variable's whole
// text is the state.
std::string_view state_argument(Engine& e, const BoundArguments& a)
{
    std::string_view text = a.text(TC_STATE);
    if (text.size() + 1 < ARGUMENT_TEXT_SIZE)
        return text;
    const BoundSlot* s = a.slot(TC_STATE);
    const std::string* whole = get_string_element(e, s->reference.variable, s->reference.element);
    if (whole && whole->size() > text.size() && std::string_view(*whole).substr(0, text.size()) == text)
        return *whole;
    return text;
}

}  // namespace

int cmd_task_control(Engine& e, const BoundArguments& a)
{
    VmState& vm = e.vm;
    std::string& path = vm.scheduler.path_buffer;
    ObjectNode* node = nullptr;
    if (find_target(e, a, command_code("task_control"), path, node) < 0)
        return -1;

    std::optional<int64_t> key;
    if (a.has(TC_ORDER)) {
        key = combined_key(a, node);
        if (node)
            reorder_object(node, *key);
    }
    if (!node && !a.has(TC_LABEL)) {
        report_script_error(e, ERROR_NO_TASK, true, {command_name(e, command_code("task_control")), path});
        return -1;
    }

    if (a.has(TC_LABEL)) {
        std::string_view name = a.text(TC_LABEL);
        int label = find_label(vm.labels, name);
        if (label < 0 || size_t(label) >= vm.labels.labels.size()) {
            report_script_error(e, ERROR_NO_LABEL, true, {name});
            return -1;
        }
        if (!node) {
            // Only a named task can be created: outside a running task there
            // is no name to give it.
            if (!a.has(TC_TASK) || !vm.trees.tasks.root) {
                report_script_error(e, ERROR_NO_TASK, true, {command_name(e, command_code("task_control")), path});
                return -1;
            }
            node = create_object(e, vm.trees.tasks.root, path, false, key.value_or(1));
            if (!node)
                return -1;
            node->payload = create_task_record();
        }
        if (!node->payload)
            node->payload = create_task_record();
        TaskRecord* t = task_of(node);
        if (!t || start_at_label(e, a, *t, vm.labels.labels[size_t(label)]) < 0)
            return -1;
    }

    TaskRecord* t = task_of(node);
    if (!t)
        return -1;
    if (auto v = a.number(TC_RUN_A))
        t->run_switch_a = uint8_t(*v);
    if (auto v = a.number(TC_RUN_B))
        t->run_switch_b = uint8_t(*v);

    if (a.has(TC_STATE)) {
        // A refused string leaves the task as it was and ends the command.
        if (decode_task_state(e, state_argument(e, a), t) <= 0)
            return -1;
        if (!t->script && !enter_script(e, *t, t->script_number))
            return -1;
    }

    if (a.has(TC_RERUN)) {
        e.proc.rerun_pass = 1;
        if (a.has(TC_ORDER))
            reorder_object(node, combined_key(a, node));
    }
    return 0;
}

namespace {

// Where task_info stores its result.
struct ResultTarget {
    bool given = false;
    uint32_t variable = 0;
    int64_t element = 0;

    int type(const Engine& e) const
    {
        return given && variable < e.vm.variables.size() ? e.vm.variables[variable].type : 0;
    }
};

int store_number(Engine& e, const ResultTarget& r, int64_t value)
{
    if (!r.given)
        return 0;
    return set_numeric_element(e, r.variable, r.element, value) < 0 ? -1 : 0;
}

// Texts go only into string variables; aimed elsewhere they store nothing.
int store_text(Engine& e, const ResultTarget& r, std::string_view text)
{
    if (r.type(e) != VARIABLE_STRING)
        return 0;
    return set_string_element(e, r.variable, r.element, text) < 0 ? -1 : 0;
}

std::string_view script_name(const Engine& e, int script)
{
    const auto& names = e.vm.scripts.names;
    return script >= 0 && size_t(script) < names.size() ? std::string_view(names[size_t(script)]) : std::string_view();
}

uint32_t line_of(const TaskRecord& t, int32_t instruction)
{
    const LoadedScript* sc = t.script;
    return sc && instruction >= 0 && instruction < sc->instruction_count ? sc->line(instruction) : 0;
}

// The script the task's outermost call was made from, or its own.
int outermost_script(const TaskRecord& t)
{
    const CallFrame* f = t.call_depth > 0 ? t.call_frame_if_any(0) : nullptr;
    return f ? f->return_script : t.script_number;
}

// Argument ids of task_info in the order they are tested, with what each
// selects.
enum class Info { Exists, RunA, RunB, Order, ScriptName, CallerScriptName, Line, OuterLine, StateWord, TaskValue,
                  BlockDepth, CallDepth, LoopDepth, Script, CallerScript, State };
constexpr std::pair<int, Info> INFO_SELECTORS[] = {
    {TASK_INFO["exists"], Info::Exists},
    {TASK_INFO["run_a"], Info::RunA},
    {TASK_INFO["run_b"], Info::RunB},
    {TASK_INFO["order"], Info::Order},
    {TASK_INFO["script_name"], Info::ScriptName},
    {TASK_INFO["caller_script_name"], Info::CallerScriptName},
    {TASK_INFO["line"], Info::Line},
    {TASK_INFO["outer_line"], Info::OuterLine},
    {TASK_INFO["state_word"], Info::StateWord},
    {TASK_INFO["task_value"], Info::TaskValue},
    {TASK_INFO["block_depth"], Info::BlockDepth},
    {TASK_INFO["call_depth"], Info::CallDepth},
    {TASK_INFO["loop_depth"], Info::LoopDepth},
    {TASK_INFO["script"], Info::Script},
    {TASK_INFO["caller_script"], Info::CallerScript},
    {TASK_INFO["state"], Info::State},
};

int report_task(Engine& e, const ResultTarget& r, Info what, const ObjectNode& node, const TaskRecord& t)
{
    const Scheduler& s = e.vm.scheduler;
    // The instruction being executed for the running task; for any other,
    // the one before its next.
    int32_t current = &node == s.current_node ? s.current_instruction : t.instruction - 1;
    switch (what) {
    case Info::Exists:
        return store_number(e, r, 1);
    case Info::RunA:
        return store_number(e, r, t.run_switch_a);
    case Info::RunB:
        return store_number(e, r, t.run_switch_b);
    case Info::Order:
        return store_number(e, r, node.order_key);
    case Info::ScriptName:
        return store_text(e, r, script_name(e, t.script_number));
    case Info::CallerScriptName:
        return store_text(e, r, script_name(e, outermost_script(t)));
    case Info::Line:
        return store_number(e, r, int64_t(line_of(t, current)));
    case Info::OuterLine: {
        const CallFrame* f = t.call_depth > 0 ? t.call_frame_if_any(0) : nullptr;
        return store_number(e, r, f ? int64_t(f->call_line) : int64_t(line_of(t, current)));
    }
    case Info::StateWord:
        return store_number(e, r, int64_t(t.state_word));
    case Info::TaskValue:
        return store_number(e, r, int64_t(t.extra_word));
    case Info::BlockDepth:
        return store_number(e, r, t.block_depth);
    case Info::CallDepth:
        return store_number(e, r, t.call_depth);
    case Info::LoopDepth:
        return store_number(e, r, t.loop_depth);
    case Info::Script:
        return store_number(e, r, t.script_number);
    case Info::CallerScript:
        return store_number(e, r, outermost_script(t));
    case Info::State: {
        std::string text;
        encode_task_state(e, &t, text);
        return store_text(e, r, text);
    }
    }
    return 0;
}

}  // namespace

int cmd_task_info(Engine& e, const BoundArguments& a)
{
    ResultTarget r;
    if (a.has(TI_RESULT)) {
        ReferenceRegisters ref = bound_reference(e, TI_RESULT);
        r = {true, ref.variable, ref.element};
    }
    ObjectNode* node = nullptr;
    if (find_target(e, a, command_code("task_info"), e.vm.scheduler.path_buffer, node) < 0)
        return -1;
    const TaskRecord* t = task_of(node);
    if (!t) {
        switch (r.type(e)) {
        case VARIABLE_INTEGER:
            return store_number(e, r, 0);
        case VARIABLE_REAL:
            return set_numeric_element(e, r.variable, r.element, 0.0) < 0 ? -1 : 0;
        case VARIABLE_STRING:
            return store_text(e, r, "");
        }
        return 0;
    }
    for (auto [id, what] : INFO_SELECTORS)
        if (a.has(id))
            return report_task(e, r, what, *node, *t);
    return 0;
}

}  // namespace zv
