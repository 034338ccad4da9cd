// The task scheduler and the inactive-window pause.
#include "vm/scheduler.h"

#include <algorithm>
#include <cstring>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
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
    e.hooks.cursor_on_desktop(e, x, y);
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

    // The message text is revealed while the task waits for it; the
    // display clears the wait once the text is complete.
    if (t.text_wait && e.hooks.advance_message)
        e.hooks.advance_message(e, t);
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
        e.hooks.pump_window_events(e);
        if (!e.proc.app_running || e.quit_requested())
            return 1;
        e.platform.clock().sleep_ms(10);
    }
    const TaskRecord* task = e.vm.scheduler.current_task;
    const LoadedScript* sc = task ? task->script : nullptr;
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
