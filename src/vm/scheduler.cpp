// The task scheduler, argument binding and the inactive-window pause.
#include "vm/scheduler.h"

#include <algorithm>
#include <cstring>

#include "common/sjis.h"
#include "shell/engine.h"
#include "shell/shell.h"
#include "vm/error_codes.h"
#include "vm/vm.h"

namespace zv {

// ---- records ----

TaskRecord::TaskRecord()
{
    calls_[0] = std::make_unique<CallFrame>();
}

CallFrame& TaskRecord::call_frame(int k)
{
    auto& f = calls_[size_t(std::clamp(k, 0, FRAME_SLOTS - 1))];
    if (!f)
        f = std::make_unique<CallFrame>();
    return *f;
}

const CallFrame* TaskRecord::call_frame_if_any(int k) const
{
    return k >= 0 && k < FRAME_SLOTS ? calls_[size_t(k)].get() : nullptr;
}

BoundArguments::BoundArguments() = default;

Scheduler::Scheduler() : random(0)
{
    command_switches.fill(1);
}

Scheduler::~Scheduler()
{
    for (ObjectNode* n : removed)
        free_object_subtree(n);
}

std::unique_ptr<TaskRecord> create_task_record()
{
    // Frame 0 of each stack exists from here on; both run switches are on.
    return std::make_unique<TaskRecord>();
}

// ---- names for reports ----

std::string_view command_name(const Engine& e, int command)
{
    const auto& commands = e.vm.commands.commands;
    return command >= 0 && size_t(command) < commands.size() ? commands[size_t(command)].name : std::string_view();
}

std::string_view argument_name(const Engine& e, int command, int id)
{
    const auto& commands = e.vm.commands.commands;
    if (command < 0 || size_t(command) >= commands.size())
        return {};
    const auto& args = commands[size_t(command)].arguments;
    return id >= 0 && size_t(id) < args.size() ? args[size_t(id)].name : std::string_view();
}

// ---- argument binding ----

namespace {

struct RangeCheck {
    int64_t minimum;
    int64_t maximum;
};

// Check kinds 3 to 23 test the low 32 bits against a fixed range.
constexpr RangeCheck RANGE_CHECKS[] = {
    {0, 1},    {0, 2},    {0, 3},     {1, 3},     {0, 4},    {0, 8},    {1, 8},
    {0, 15},   {0, 18},   {0, 256},   {1, 256},   {0, 512},  {0, 1024}, {1, 1024},
    {128, 1024}, {0, 2048}, {1, 2048}, {0, 8192}, {1, 8192}, {16, 8192}, {128, 8192},
};

// The range tests compare unsigned, so a negative low word is far above
// any maximum.
bool low_in_range(int64_t value, int64_t minimum, int64_t maximum)
{
    uint32_t low = uint32_t(uint64_t(value));
    return uint32_t(low - uint32_t(minimum)) <= uint32_t(maximum - minimum);
}

// 0, or the failure after its report.
int check_argument(Engine& e, int command, const BoundSlot& s, uint8_t check)
{
    int64_t v = s.value;
    auto names = [&] { return std::pair{command_name(e, command), argument_name(e, command, s.id)}; };
    auto range = [&](int64_t lo, int64_t hi) {
        if (low_in_range(v, lo, hi))
            return 0;
        auto [c, a] = names();
        report_script_error(e, ERROR_ARGUMENT_RANGE, true, {c, a, int64_t(v), lo, hi});
        return -1;
    };
    switch (check) {
    case 0:
        return 0;
    case 1:
    case 2:
        if (v >= check - 1)
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_MINIMUM, true, {c, a, int64_t(v), int64_t(check - 1)});
        }
        return -1;
    case 24:
        if (low_in_range(v, -1, 16777215))
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_COLOR_OR_NONE, true, {c, a, int64_t(v)});
        }
        return -1;
    case 25:
        if (low_in_range(v, 0, 16777215))
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_COLOR, true, {c, a, int64_t(v)});
        }
        return -1;
    case 26:
        return range(0, int64_t(e.displays[0].width) - 1);
    case 27:
        return range(0, int64_t(e.displays[0].height) - 1);
    case 28:
        if (v >= 0 && v <= 3)
            return 0;
        {
            auto [c, a] = names();
            if (v < 0)
                report_script_error(e, ERROR_ARGUMENT_NEGATIVE, true, {c, a, int64_t(v)});
            else
                report_script_error(e, ERROR_ARGUMENT_ABOVE_3, true, {c, a, int64_t(v), int64_t(3)});
        }
        return -1;
    default:
        if (check >= 3 && check <= 23)
            return range(RANGE_CHECKS[check - 3].minimum, RANGE_CHECKS[check - 3].maximum);
        // A check kind this engine does not know tests nothing.
        return 0;
    }
}

const LoadedScript* current_script(const Engine& e)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    return t ? t->script : nullptr;
}

}  // namespace

int bind_arguments(Engine& e, int command)
{
    VmState& vm = e.vm;
    BoundArguments& a = vm.args;
    // Only the ids of the previous binding can be set in the map.
    for (int k = 1; k <= a.count; ++k)
        a.slot_map[a.slots[size_t(k)].id] = 0;
    a.count = 0;
    const LoadedScript* sc = current_script(e);
    int32_t i = vm.scheduler.current_instruction;
    if (!sc || i < 0 || i >= sc->instruction_count)
        return 0;

    const CommandInfo* info =
        command >= 0 && size_t(command) < vm.commands.commands.size() ? &vm.commands.commands[size_t(command)] : nullptr;
    const Evaluator& ev = vm.evaluator;
    int count = sc->argument_counts[size_t(i)];
    for (int k = 0; k < count; ++k) {
        ArgumentRecordView r = sc->argument(i, k);
        BoundSlot& s = a.slots[size_t(k) + 1];
        s.id = r.id();
        s.expression_type = r.expression_type();
        s.op = r.op();
        s.code_length = r.code_length();
        s.code_offset = r.code_offset();
        a.slot_map[s.id] = uint8_t(k + 1);
        a.count = uint8_t(k + 1);

        // An id beyond the command's argument list has no rule: it is
        // passed raw and never evaluated. The label of a call holds the
        // resolved label number where its expression type was, so it is
        // always raw as well.
        uint8_t kind = 2, check = 0;
        if (info && s.id < info->arguments.size()) {
            kind = info->arguments[s.id].evaluation_kind;
            check = info->arguments[s.id].check_kind;
        }
        if (command == command_code("call") && s.id == 0)
            kind = 2;
        s.evaluation_kind = kind;

        std::string_view code = sc->argument_code(r);
        if (kind == 0) {
            s.value = evaluate_integer(e, s.expression_type, code);
            s.reference = ev.reference;
        } else if (kind == 1) {
            if (!s.text)
                s.text = std::make_unique<char[]>(ARGUMENT_TEXT_SIZE);
            s.text_length = evaluate_string(e, s.expression_type, {s.text.get(), ARGUMENT_TEXT_SIZE}, code);
            s.reference = ev.reference;
        } else {
            s.raw = code;
        }
        // The evaluator has reported its failure; the command cannot go on
        // with a value that was never computed.
        if (kind != 2 && ev.failed)
            return -1;
        if (check_argument(e, command, s, check) < 0)
            return -1;
    }
    return 0;
}

ReferenceRegisters bound_reference(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return {};
    if (s->evaluation_kind != 2)
        return s->reference;
    evaluate_integer(e, s->expression_type, s->raw);
    return e.vm.evaluator.reference;
}

double bound_real(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return 0;
    const LoadedScript* sc = current_script(e);
    std::string_view code = s->raw;
    if (s->evaluation_kind != 2 && sc)
        code = std::string_view(sc->file).substr(sc->argument_data + s->code_offset, s->code_length);
    return evaluate_real(e, s->expression_type, code);
}

std::string_view bound_text(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return {};
    if (s->evaluation_kind == 1)
        return e.vm.args.text(id);
    const LoadedScript* sc = current_script(e);
    std::string_view code = s->raw;
    if (s->evaluation_kind != 2 && sc)
        code = std::string_view(sc->file).substr(sc->argument_data + s->code_offset, s->code_length);
    return evaluate_string_view(e, s->expression_type, code);
}

// ---- scripts and tasks ----

bool enter_script(Engine& e, TaskRecord& task, int script)
{
    task.script_number = uint16_t(script);
    if (!load_script(e, script)) {
        task.script = nullptr;
        return false;
    }
    task.script = loaded_script(e, script);
    return task.script != nullptr;
}

void remove_task_node(Engine& e, ObjectNode* node)
{
    if (!node)
        return;
    Scheduler& s = e.vm.scheduler;
    unlink_object(node);
    if (s.visit_depth > 0) {
        s.removed.push_back(node);
        return;
    }
    if (s.current_node == node) {
        s.current_node = nullptr;
        s.current_task = nullptr;
    }
    free_object_subtree(node);
}

int start_system_task(Engine& e)
{
    VmState& vm = e.vm;
    ObjectTree& tree = vm.trees.tasks;
    if (!tree.root)
        return 0;
    vm.scheduler.random.seed(e.now_ms());

    // The root and the top group carry task records as well; they are
    // never run, only the leaves are.
    if (!tree.root->payload)
        tree.root->payload = create_task_record();
    if (ObjectNode* top = find_object(e, tree.root, "", FindMode::Group); top && !top->payload)
        top->payload = create_task_record();
    ObjectNode* system = find_object(e, tree.root, "SYSTEM", FindMode::Leaf);
    if (!system)
        return -1;
    auto record = create_task_record();
    record->system_task = 1;
    TaskRecord& t = *record;
    system->payload = std::move(record);

    // Without its start label the project cannot run at all.
    if (vm.start_label < 0 || size_t(vm.start_label) >= vm.labels.labels.size()) {
        report_error(e, ERROR_NO_LABEL, true, {"SYSTEM_START"});
        return -1;
    }
    const LabelRecord& label = vm.labels.labels[size_t(vm.start_label)];
    if (label.flag1 > MAX_NESTING || label.flag2 > MAX_NESTING) {
        report_error(e, ERROR_NESTING, true, {"SYSTEM_START", int64_t(FRAME_SLOTS)});
        return -1;
    }
    t.block_depth = int8_t(label.flag1);
    t.loop_depth = int8_t(label.flag2);
    t.instruction = int32_t(label.instruction);
    // The loader has reported a missing or damaged start script; the
    // engine cannot run without it.
    if (!enter_script(e, t, label.script))
        return 1;
    return 0;
}

// ---- the scheduler ----

namespace {

// A script that never yields keeps the window from closing; in debug mode
// the author ends it by visiting the four screen corners with the mouse.
void developer_escape(Engine& e)
{
    int x = 0, y = 0;
    cursor_on_desktop(e, x, y);
    const DesktopInfo& d = e.proc.desktop;
    if (!note_escape_corner(e.vm.scheduler, x, y, d.width, d.height))
        return;
    if (e.platform.ask_yes_no(utf8_to_sjis("[デバッグ機能]"),
                              utf8_to_sjis("マウスによる画面四隅への移動を検出しました。\n\n"
                                           "強制的に終了します。よろしいですか？")))
        e.set_quit_requested();
}

void run_task(Engine& e, ObjectNode* node, TaskRecord& t)
{
    VmState& vm = e.vm;
    Scheduler& s = vm.scheduler;
    if ((t.run_switch_a & t.run_switch_b) == 0)
        return;
    s.current_task = &t;
    s.current_node = node;
    if (t.last_pass == e.proc.pass_counter)
        return;
    t.last_pass = e.proc.pass_counter;

    // FIXME: message text display does not exist yet; once it does, it
    // advances here and clears the text wait when the text is complete.
    if (t.text_wait)
        return;

    if (t.frame_wait > 0)
        t.frame_wait -= 1;
    // Compared as a signed distance so that a wait spanning the clock's
    // wrap-around ends on time instead of at once.
    if (t.time_wait != 0 && int32_t(e.now_ms() - t.time_wait) >= 0)
        t.time_wait = 0;
    if (t.frame_wait != 0 || t.time_wait != 0)
        return;

    const bool debug = vm.config.debug_mode == 1;
    s.last_result = 0;
    while (s.last_result == 0 && !e.quit_requested()) {
        const LoadedScript* sc = t.script;
        int32_t i = t.instruction;
        // A task whose script is missing or that ran past its last
        // instruction has nothing to run: it stays parked.
        if (!sc || i < 0 || i >= sc->instruction_count)
            break;
        t.instruction = i + 1;
        s.current_instruction = i;
        vm.current_script = t.script_number;
        vm.current_line = sc->line(i);
        CommandHandler h = (s.pause.keep_running_inactive || !s.pause.paused) ? sc->handlers[size_t(i)] : pause_wrapper;
        s.last_result = h(e);
        if (++s.executed % ESCAPE_CHECK_INTERVAL == 0 && debug)
            developer_escape(e);
    }
    vm.current_script = -1;
    vm.current_line = 0;
}

}  // namespace

int run_tasks(Engine& e, ObjectNode* group)
{
    if (!group)
        return 0;
    Scheduler& s = e.vm.scheduler;
    s.visit_depth += 1;
    // Last to first: higher order keys run first. Children are fetched by
    // position each time, so a task removed meanwhile is simply not found.
    for (int64_t k = group->child_count; k >= 1 && !e.quit_requested(); --k) {
        ObjectNode* child = child_at(group, k);
        if (!child)
            continue;
        if (child->is_group)
            run_tasks(e, child);
        else if (auto* t = child->payload_as<TaskRecord>())
            run_task(e, child, *t);
    }
    if (--s.visit_depth == 0 && !s.removed.empty()) {
        for (ObjectNode* n : s.removed) {
            if (s.current_node == n) {
                s.current_node = nullptr;
                s.current_task = nullptr;
            }
            free_object_subtree(n);
        }
        s.removed.clear();
    }
    return 0;
}

// ---- pause ----

void update_pause(Engine& e)
{
    PauseState& p = e.vm.scheduler.pause;
    if (p.keep_running_inactive) {
        p.paused = 0;
        return;
    }
    bool active = e.proc.main_window_active;
    if (!active && !p.paused) {
        p.paused = 1;
        p.paused_since = e.now_ms();
    } else if (active && p.paused) {
        uint32_t d = e.now_ms() - p.paused_since;
        for (size_t k = 0; k < p.timer_running.size(); ++k)
            if (p.timer_running[k])
                e.proc.start_times[k] += d;
        p.paused = 0;
        p.paused_since = 0;
    }
}

int pause_wrapper(Engine& e)
{
    Scheduler& s = e.vm.scheduler;
    // The frame does not advance while a task is frozen here: the wrapper
    // runs inside the VM pass and keeps the window alive itself.
    while (s.pause.paused == 1) {
        update_pause(e);
        pump_window_events(e);
        if (!e.proc.app_running || e.quit_requested())
            return 1;
        e.platform.clock().sleep_ms(10);
    }
    const LoadedScript* sc = current_script(e);
    int32_t i = s.current_instruction;
    if (!sc || i < 0 || i >= sc->instruction_count)
        return 1;
    return sc->handlers[size_t(i)](e);
}

bool note_escape_corner(Scheduler& s, int x, int y, int desktop_width, int desktop_height)
{
    if (x <= 8 && y <= 8)
        s.escape_corners |= 1;
    if (x <= 8 && y >= desktop_height - 9)
        s.escape_corners |= 2;
    if (x >= desktop_width - 9 && y <= 8)
        s.escape_corners |= 4;
    if (x >= desktop_width - 9 && y >= desktop_height - 9)
        s.escape_corners |= 8;
    if (s.escape_corners != 15)
        return false;
    s.escape_corners = 0;
    return true;
}

}  // namespace zv
