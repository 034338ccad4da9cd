// The main loop and one frame.
#include <thread>

#include "platform/instance_guard.h"
#include "shell/shell.h"

namespace zv {

namespace {

// The window side of the main loop: closing the main window destroys it and
// ends the message loop, whoever asked for the close. Input and window
// changes go to the rooms that keep them.
class MainWindowEvents final : public WindowEvents {
public:
    explicit MainWindowEvents(Engine& e) : e_(e) {}
    void on_close_requested() override
    {
        // The close mode decides: only a signal, a question, or closing.
        if (!display_close_requested(e_, 0))
            return;
        e_.displays[0].window_state = -1;
        e_.platform.destroy_main_window();
        if (e_.displays[0].close_mode != CLOSE_WINDOW_ONLY)
            e_.proc.app_running = 0;
    }
    void on_active_changed(bool active) override
    {
        e_.proc.main_window_active = active;
        e_.displays[0].active = active;
    }
    void on_key(int vk, bool down) override { window_key_event(e_, vk, down); }
    void on_mouse_move(int x, int y) override { window_mouse_move(e_, x, y); }
    void on_mouse_button(int button, bool down) override { window_mouse_button(e_, button, down); }
    void on_text_input(std::string_view utf8) override { menus_text(e_, utf8); }
    void on_text_editing(std::string_view utf8) override { menus_composition(e_, utf8); }
    void on_wheel(int notches) override { input_wheel(e_, notches); }
    void on_pad_state(int pad, uint32_t x, uint32_t y, uint32_t buttons) override
    {
        input_pad_state(e_, pad, x, y, buttons);
    }
    void on_files_dropped(const std::vector<std::string>& paths) override { display_files_dropped(e_, paths); }
    void on_client_resized(int w, int h) override { display_client_resized(e_, w, h); }
    void on_minimised(bool minimised) override { display_minimised(e_, minimised); }
    void on_maximise_requested() override { display_maximise_requested(e_); }
    void on_restored() override { display_restored(e_); }
    void on_moved() override { display_window_moved(e_); }
    void on_sub_window_close_requested(int index) override { sub_window_close_requested(e_, index); }
    void on_sub_window_active_changed(int index, bool active) override
    {
        sub_window_active_changed(e_, index, active);
    }
    void on_sub_window_minimised(int index, bool minimised) override { sub_window_minimised(e_, index, minimised); }
    void on_sub_window_maximise_requested(int index) override { sub_window_maximise_requested(e_, index); }
    void on_window_left_click(int index, int x, int y) override { window_left_click(e_, index, x, y); }
    void on_tray_clicked(bool menu) override { tray_clicked(e_, menu); }

private:
    Engine& e_;
};

}  // namespace

void pump_window_events(Engine& e)
{
    // Only the main thread pumps: a task frozen on the engine thread waits
    // while the main loop goes on pumping.
    if (!e.main_thread_platform.on_main_thread())
        return;
    MainWindowEvents events(e);
    e.platform.pump_events(events);
    if (e.raise_channel && e.raise_channel->poll())
        e.platform.raise_main_window();
    take_termination_signal(e);
}

bool take_termination_signal(Engine& e)
{
    // A termination signal closes as the engine itself does, which never
    // asks the player.
    if (!e.termination_signals || e.proc.end_signal != 0)
        return false;
    const int signal_number = e.termination_signals->received();
    if (signal_number == 0)
        return false;
    e.proc.end_signal = signal_number;
    e.proc.exit_status = exit_status_for_signal(signal_number);
    e.proc.end_reason = std::string(signal_name(signal_number)) + " asked it to end";
    request_close(e);
    return true;
}

namespace {

void engine_thread(Engine& e)
{
    {
        std::lock_guard lock(e.proc.process_lock);
        e.proc.engine_thread_state = 0;
    }
    // The frame thread samples the input before each frame itself, so that
    // every frame sees one sample; the main thread only takes the events.
    while (sample_input(e), !run_frame(e)) {
    }
    request_close(e);
    std::lock_guard lock(e.proc.process_lock);
    e.proc.engine_thread_state = 1;
}

bool engine_thread_finished(Engine& e)
{
    std::lock_guard lock(e.proc.process_lock);
    return e.proc.engine_thread_state == 1;
}

}  // namespace

void request_close(Engine& e)
{
    e.set_quit_requested();
    e.displays[0].close_mode = CLOSE_REQUESTED;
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

    // Input, frame pacing and window housekeeping.
    update_input_states(e);
    apply_full_screen_shortcut(e);
    apply_screen_saver_switch(e);
    // The tray icon asked for its menu: it opens at the cursor.
    if (e.display.tray_menu_requested) {
        e.display.tray_menu_requested = false;
        if (!e.display.tray_menu.empty())
            open_tray_menu(e, e.display.tray_menu);
    }
    const int skip_next = pace_frame(e);
    reveal_menu_bar(e);
    // An E-mote player still animating redraws the screen.
    if (emote_any_active(e))
        e.graphics.redraw = true;
    // A chosen menu item or a closed dialog reaches the scripts now; while
    // a menu or dialog is open the game waits for it.
    const bool furniture_open = menus_frame_start(e);
    update_pause(e);
    sound_frame(e);
    // A movie that reached its end gives the window back this frame.
    movie_frame(e);

    // VM passes over the task tree; a command may ask for another pass in
    // the same frame.
    do {
        if (furniture_open)
            break;
        p.rerun_pass = 0;
        p.pass_counter += 1;
        run_tasks(e, e.vm.trees.tasks.root);
        if (e.quit_requested())
            return true;
    } while (p.rerun_pass != 0);

    // Pending layer attributes take effect together.
    apply_pending_attributes(e);

    // Each display object composes its root, unless the last frame was
    // late enough to skip drawing or a movie holds the window.
    const bool draw = !p.skip_drawing && !movie_holds_window(e);
    if (draw)
        for (int i = 0; i < 4; ++i)
            if (draw_display(e, i) != 0)
                return true;

    // The window appears on the first frame when the show mode asks for it.
    if (p.frame_counter == 1 && e.displays[0].show_mode == 1)
        e.platform.show_main_window();

    // Presentation, then every layer is clean again.
    if (draw) {
        for (int i = 0; i < 4; ++i)
            if (present_display(e, i) != 0)
                return true;
        present_window_furniture(e);
        count_drawn_frame(e);
        write_frame_screenshots(e);
        reset_frame_marks(e);
    } else if (const PixelImage* picture = movie_picture(e)) {
        // The movie's frame over the game's last picture, scaled like it;
        // the game's own picture is shown again when the movie ends.
        present_canvas(e, 0, *picture);
        e.display.repaint = true;
        write_frame_screenshots(e);
    }

    // A pop-up asked for in this frame opens now.
    menus_frame_end(e);

    // The skip decision holds for the next frame.
    p.skip_drawing = skip_next != 0;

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
        } else if (sample_input(e), run_frame(e)) {
            request_close(e);
        }
        pump_window_events(e);
    }
    // The engine thread's last frame may still wait for a call that only
    // this thread can run.
    if (worker.joinable()) {
        while (!engine_thread_finished(e)) {
            e.main_thread_platform.run_queued_calls();
            sleep_real_time(1);
        }
        worker.join();
        e.main_thread_platform.run_queued_calls();
    }
    return 0;
}

}  // namespace zv
