// Window systems want their windows, cursor and boxes used from one thread:
// the main thread, which pumps the events. With the engine thread the frame
// runs elsewhere, so this platform carries every call made on another
// thread over to the main thread, which runs it when it next serves the
// queue (each turn of the main loop); a call with an answer, or a box the
// player must close, waits for it. Calls on the main thread go straight
// through, so an engine without the engine thread works as before.
//
// Three things are answered on any thread: the clock and the local time,
// which the frame reads all the time; whether the main window exists, as
// the main thread last saw it (it creates and destroys the window); and
// present, which a backend takes from any thread (the SDL backend keeps the
// picture until its own thread pumps).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace zv {

// Boxes drawn by the engine in its own window. When one is given to the
// platform below, the four box calls go to it, on the main thread, instead
// of to the backend.
class BoxPresenter {
public:
    virtual ~BoxPresenter() = default;
    virtual void message_box(std::string_view caption, std::string_view text) = 0;
    virtual bool ask_yes_no(std::string_view caption, std::string_view text) = 0;
    virtual int show_message_box(const MessageBoxRequest& request) = 0;
    virtual void show_error_dialog(const ErrorDialogRequest& request) = 0;
};

class MainThreadPlatform final : public Platform {
public:
    // The calling thread becomes the main thread.
    explicit MainThreadPlatform(Platform& inner);

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    // Runs the calls other threads have queued, in their order. On the main
    // thread only.
    void run_queued_calls();
    // Where boxes go from now on (null: the backend's own).
    void set_box_presenter(BoxPresenter* presenter) { boxes_ = presenter; }

    bool headless() const override { return inner_.headless(); }
    Clock& clock() override { return inner_.clock(); }
    LocalTime local_time() override { return inner_.local_time(); }
    DesktopInfo desktop() override;

    bool create_main_window(const WindowOptions& window) override;
    bool has_main_window() const override;
    void show_main_window() override;
    void raise_main_window() override;
    void destroy_main_window() override;
    void post_close() override;
    // From another thread the main thread pumps into `sink` and the caller
    // waits; the sink's handlers then run on the main thread.
    void pump_events(WindowEvents& sink) override;

    void client_size(int& width, int& height) override;
    void present(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y) override
    {
        inner_.present(pixels, width, height, pitch, x, y);
    }
    bool set_full_screen(bool on, bool change_resolution, int width, int height) override;
    std::vector<MonitorRect> monitors() override;
    int window_monitor() override;
    std::vector<DisplayMode> display_modes(int index) override;
    void set_client_size(int width, int height) override;
    void set_size_limits(int min_width, int min_height, int max_width, int max_height) override;
    void restore_main_window() override;
    void set_cursor_visible(bool visible) override;
    bool cursor_position(int& x, int& y) override;
    bool ask_yes_no(std::string_view caption, std::string_view text) override;

    void message_box(std::string_view caption, std::string_view text) override;
    int show_message_box(const MessageBoxRequest& request) override;
    void set_clipboard_text(std::string_view text) override;
    std::optional<std::string> clipboard_text() override;
    void set_system_cursor(SystemCursor shape) override;
    bool set_picture_cursor(const uint8_t* pixels, int width, int height, size_t pitch, int hot_x, int hot_y) override;
    void move_cursor(int client_x, int client_y) override;
    void set_text_input(bool on, int x, int y, int width, int height) override;
    // Thread-local: never posted to the main thread.
    void release_gl_context_here() override { inner_.release_gl_context_here(); }
    void set_window_overlay(int top, const uint8_t* pixels, int width, int height, size_t pitch) override;
    bool open_sub_window(int index, const WindowOptions& options) override;
    void close_sub_window(int index) override;
    WindowInfo window_info(int index) override;
    // From another thread the picture is copied and shown when the main
    // thread next serves the queue.
    void present_sub_window(int index, const uint8_t* pixels, int width, int height, size_t pitch) override;
    void set_window_title(int index, std::string_view title) override;
    void set_window_visible(int index, bool visible) override;
    void move_window(int index, int x, int y) override;
    void set_window_order(int index, WindowOrder order) override;
    void set_sub_window_client_size(int index, int width, int height) override;
    bool set_window_opacity(int index, double opacity) override;
    void minimise_window(int index) override;
    void restore_window(int index) override;
    void maximise_window(int index) override;
    void raise_window(int index) override;
    void set_window_resizable(int index, bool resizable) override;
    bool flash_window(int index, int count, int timeout_ms) override;
    bool set_window_shape(const std::vector<ShapeRun>& runs, int width, int height) override;
    void begin_window_drag(int index) override;
    void allow_screen_saver(bool allowed) override;
    void set_tray_icon(bool shown, std::string_view tooltip, const uint8_t* icon16) override;
    void show_error_dialog(const ErrorDialogRequest& request) override;
    // The device is opened on the calling thread; its buffers are safe to
    // use from any thread.
    std::unique_ptr<AudioDevice> open_audio_device(std::string& why_not) override;

private:
    // Runs `call` on the main thread and returns its result; from another
    // thread the caller waits until the main thread has run it.
    template <typename Call>
    auto on_main(Call call) -> decltype(call());
    // Runs `call` on the main thread without waiting for it: for calls
    // whose effect the caller does not read back.
    void post(std::function<void()> call);

    Platform& inner_;
    const std::thread::id main_thread_;
    // Whether the main window exists, as the main thread last saw it.
    mutable std::atomic<bool> window_exists_{false};
    std::atomic<BoxPresenter*> boxes_{nullptr};
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace zv
