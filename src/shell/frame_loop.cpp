// The main loop and one frame.
#include <thread>

#include "platform/instance_guard.h"
#include "shell/shell.h"

namespace zv {

namespace {

// The frame period until frame pacing with its configurable rate exists.
constexpr double FRAME_PERIOD_MS = 1000.0 / 60.0;

// The window side of the main loop: closing the main window destroys it and
// ends the message loop, whoever asked for the close.
class MainWindowEvents final : public WindowEvents {
public:
    explicit MainWindowEvents(Engine& e) : e_(e) {}
    void on_close_requested() override
    {
        e_.set_quit_requested();
        e_.displays[0].close_state = 2;
        e_.platform.destroy_main_window();
        e_.proc.app_running = 0;
    }
    void on_active_changed(bool active) override { e_.proc.main_window_active = active; }

private:
    Engine& e_;
};

}  // namespace

void pump_window_events(Engine& e)
{
    MainWindowEvents events(e);
    e.platform.pump_events(events);
    if (e.raise_channel && e.raise_channel->poll())
        e.platform.raise_main_window();
}

namespace {

// Keeps frames at the frame period on a real clock; a virtual clock simply
// advances by one period per frame.
void pace_frame(Engine& e, double& next_deadline)
{
    Clock& clock = e.platform.clock();
    clock.frame_elapsed(FRAME_PERIOD_MS);
    if (clock.is_virtual())
        return;
    double now = clock.now_ms();
    if (next_deadline == 0 || now - next_deadline > 100)
        next_deadline = now;
    next_deadline += FRAME_PERIOD_MS;
    if (next_deadline > now)
        clock.sleep_ms(uint32_t(next_deadline - now));
}

void engine_thread(Engine& e)
{
    {
        std::lock_guard lock(e.proc.process_lock);
        e.proc.engine_thread_state = 0;
    }
    while (!run_frame(e)) {
    }
    request_close(e);
    std::lock_guard lock(e.proc.process_lock);
    e.proc.engine_thread_state = 1;
}

}  // namespace

void request_close(Engine& e)
{
    e.set_quit_requested();
    e.displays[0].close_state = 2;
    e.platform.post_close();
}

bool run_frame(Engine& e)
{
    ProcessState& p = e.proc;
    p.frame_counter += 1;
    if (p.suspend_frames)
        return false;
    if (e.quit_requested())
        return true;

    // 4. Frame pacing and window housekeeping.
    pace_frame(e, p.next_frame_deadline);
    update_pause(e);

    // 5. VM passes over the task tree.
    do {
        p.rerun_pass = 0;
        p.pass_counter += 1;
        run_tasks(e, e.vm.trees.tasks.root);
        if (e.quit_requested())
            return true;
    } while (p.rerun_pass != 0);

    // 6-7. Layer update and drawing of the four display objects.

    // 8. The window appears on the first frame when the show mode asks for it.
    if (p.frame_counter == 1 && e.displays[0].show_mode == 1)
        e.platform.show_main_window();

    // A run limited by --frames closes like a player closing the window.
    if (e.options.frames >= 0 && int64_t(p.frame_counter) >= e.options.frames)
        return true;
    return e.quit_requested();
}

int main_loop(Engine& e)
{
    std::thread worker;
    if (e.proc.engine_thread_mode)
        worker = std::thread(engine_thread, std::ref(e));
    pump_window_events(e);
    while (e.proc.app_running) {
        if (e.quit_requested() || e.proc.engine_thread_mode) {
            e.platform.clock().sleep_ms(1);
            if (e.platform.clock().is_virtual())
                std::this_thread::yield();
        } else if (run_frame(e)) {
            request_close(e);
        }
        pump_window_events(e);
    }
    if (worker.joinable())
        worker.join();
    return 0;
}

}  // namespace zv
