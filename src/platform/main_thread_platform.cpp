/*
 * Wraps another Platform so that its window, cursor, box and clipboard calls run on the thread
 * that built the wrapper. From another thread, a call is either posted or sent through on_main. A
 * posted call is a closure with its arguments copied in, queued and run later. on_main instead
 * queues a packaged task and blocks on its future until the main thread has run it. Both kinds
 * share one queue, so they run in the order they were made. The main thread drains the queue in
 * pump_events before pumping, or through run_queued_calls.
 */
#include "platform/main_thread_platform.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace zv {

MainThreadPlatform::MainThreadPlatform(Platform& inner)
    : inner_(inner), main_thread_(std::this_thread::get_id()), window_exists_(inner.has_main_window())
{
}

template <typename Call>
auto MainThreadPlatform::on_main(Call call) -> decltype(call())
{
    if (on_main_thread())
        return call();
    // The task runs on the main thread; its result, or an exception it throws, comes back through
    // the future.
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto answer = task.get_future();
    {
        std::lock_guard lock(lock_);
        // The task is captured by reference; it stays alive because this frame blocks in
        // answer.get() until the main thread has run it.
        queue_.push_back([&task] { task(); });
    }
    return answer.get();
}

void MainThreadPlatform::post(std::function<void()> call)
{
    // On the main thread the call runs at once, ahead of anything still in the queue.
    if (on_main_thread()) {
        call();
        return;
    }
    std::lock_guard lock(lock_);
    queue_.push_back(std::move(call));
}

void MainThreadPlatform::run_queued_calls()
{
    for (;;) {
        // One call is taken per lock and run with the lock released, so a call that queues more
        // work does not wait on lock_. Calls queued during the drain run in the same pass.
        std::function<void()> call;
        {
            std::lock_guard lock(lock_);
            if (queue_.empty())
                return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
    }
}

bool MainThreadPlatform::has_main_window() const
{
    // Only the main thread refreshes the cache; other threads get the value from its last refresh.
    if (on_main_thread())
        window_exists_ = inner_.has_main_window();
    return window_exists_;
}

DesktopInfo MainThreadPlatform::desktop()
{
    return on_main([this] { return inner_.desktop(); });
}

bool MainThreadPlatform::create_main_window(const WindowOptions& window)
{
    return on_main([this, &window] {
        const bool made = inner_.create_main_window(window);
        // Refreshed on the main thread, so other threads see the new window as soon as this
        // returns.
        window_exists_ = inner_.has_main_window();
        return made;
    });
}

void MainThreadPlatform::show_main_window()
{
    post([this] { inner_.show_main_window(); });
}

void MainThreadPlatform::raise_main_window()
{
    post([this] { inner_.raise_main_window(); });
}

void MainThreadPlatform::destroy_main_window()
{
    // Waits, so once this returns the window is gone and window_exists_ already says so.
    on_main([this] {
        inner_.destroy_main_window();
        window_exists_ = inner_.has_main_window();
    });
}

std::unique_ptr<AudioDevice> MainThreadPlatform::open_audio_device(std::string& why_not)
{
    // Not carried to the main thread: the device is opened on the calling thread.
    return inner_.open_audio_device(why_not);
}

void MainThreadPlatform::post_close()
{
    post([this] { inner_.post_close(); });
}

void MainThreadPlatform::pump_events(WindowEvents& sink)
{
    // Queued calls run first, so window changes asked for before this pump take effect before its
    // events are read.
    if (on_main_thread())
        run_queued_calls();
    // From another thread this waits while the main thread pumps, so the sink's handlers run on
    // the main thread.
    on_main([this, &sink] { inner_.pump_events(sink); });
}

void MainThreadPlatform::client_size(int& width, int& height)
{
    on_main([this, &width, &height] { inner_.client_size(width, height); });
}

bool MainThreadPlatform::set_full_screen(bool on, bool change_resolution, int width, int height)
{
    return on_main([=, this] { return inner_.set_full_screen(on, change_resolution, width, height); });
}

std::vector<MonitorRect> MainThreadPlatform::monitors()
{
    return on_main([this] { return inner_.monitors(); });
}

int MainThreadPlatform::window_monitor()
{
    return on_main([this] { return inner_.window_monitor(); });
}

std::vector<DisplayMode> MainThreadPlatform::display_modes(int index)
{
    return on_main([this, index] { return inner_.display_modes(index); });
}

void MainThreadPlatform::set_client_size(int width, int height)
{
    post([this, width, height] { inner_.set_client_size(width, height); });
}

void MainThreadPlatform::set_size_limits(int min_width, int min_height, int max_width, int max_height)
{
    post([=, this] { inner_.set_size_limits(min_width, min_height, max_width, max_height); });
}

void MainThreadPlatform::restore_main_window()
{
    post([this] { inner_.restore_main_window(); });
}

void MainThreadPlatform::set_cursor_visible(bool visible)
{
    post([this, visible] { inner_.set_cursor_visible(visible); });
}

bool MainThreadPlatform::cursor_position(int& x, int& y)
{
    return on_main([this, &x, &y] { return inner_.cursor_position(x, y); });
}

bool MainThreadPlatform::ask_yes_no(std::string_view caption, std::string_view text)
{
    return on_main([this, caption, text] {
        // boxes_ is read once, so a presenter swapped meanwhile cannot split one call between two
        // presenters.
        BoxPresenter* boxes = boxes_;
        return boxes ? boxes->ask_yes_no(caption, text) : inner_.ask_yes_no(caption, text);
    });
}

int MainThreadPlatform::show_message_box(const MessageBoxRequest& request)
{
    return on_main([this, &request] {
        BoxPresenter* boxes = boxes_;
        return boxes ? boxes->show_message_box(request) : inner_.show_message_box(request);
    });
}

void MainThreadPlatform::set_clipboard_text(std::string_view text)
{
    on_main([this, text] { inner_.set_clipboard_text(text); });
}

std::optional<std::string> MainThreadPlatform::clipboard_text()
{
    return on_main([this] { return inner_.clipboard_text(); });
}

void MainThreadPlatform::set_system_cursor(SystemCursor shape)
{
    post([this, shape] { inner_.set_system_cursor(shape); });
}

// The picture is read by the caller's pointer, so the caller waits.
bool MainThreadPlatform::set_picture_cursor(const uint8_t* pixels, int width, int height, size_t pitch, int hot_x,
                                            int hot_y)
{
    return on_main([&] { return inner_.set_picture_cursor(pixels, width, height, pitch, hot_x, hot_y); });
}

void MainThreadPlatform::move_cursor(int client_x, int client_y)
{
    post([this, client_x, client_y] { inner_.move_cursor(client_x, client_y); });
}

void MainThreadPlatform::set_text_input(bool on, int x, int y, int width, int height)
{
    post([this, on, x, y, width, height] { inner_.set_text_input(on, x, y, width, height); });
}

// The pixels are copied: the caller's buffer may change before the main
// thread gets to them.
void MainThreadPlatform::set_window_overlay(int top, const uint8_t* pixels, int width, int height, size_t pitch)
{
    if (on_main_thread()) {
        inner_.set_window_overlay(top, pixels, width, height, pitch);
        return;
    }
    std::vector<uint8_t> copy;
    // A null picture stays null: the copy stays empty and the queued call passes nullptr.
    // Otherwise pitch * height bytes are copied, e.g. 64 rows of pitch 256 give 16384 bytes.
    if (pixels)
        copy.assign(pixels, pixels + pitch * size_t(height));
    post([this, top, copy = std::move(copy), width, height, pitch] {
        inner_.set_window_overlay(top, copy.empty() ? nullptr : copy.data(), width, height, pitch);
    });
}

// Boxes wait for the player even when they answer nothing: the game stands
// still while one is open.
void MainThreadPlatform::message_box(std::string_view caption, std::string_view text)
{
    on_main([this, caption, text] {
        if (BoxPresenter* boxes = boxes_)
            boxes->message_box(caption, text);
        else
            inner_.message_box(caption, text);
    });
}

void MainThreadPlatform::show_error_dialog(const ErrorDialogRequest& request)
{
    on_main([this, &request] {
        if (BoxPresenter* boxes = boxes_)
            boxes->show_error_dialog(request);
        else
            inner_.show_error_dialog(request);
    });
}

// ---- sub-windows and window properties ----

bool MainThreadPlatform::open_sub_window(int index, const WindowOptions& options)
{
    return on_main([this, index, &options] { return inner_.open_sub_window(index, options); });
}

void MainThreadPlatform::close_sub_window(int index)
{
    on_main([this, index] { inner_.close_sub_window(index); });
}

WindowInfo MainThreadPlatform::window_info(int index)
{
    return on_main([this, index] { return inner_.window_info(index); });
}

void MainThreadPlatform::present_sub_window(int index, const uint8_t* pixels, int width, int height, size_t pitch)
{
    // The main thread draws at once. From another thread, a missing or empty picture is still
    // posted as a call with no pixels, so it keeps its place in the queue.
    if (on_main_thread() || !pixels || width <= 0 || height <= 0) {
        if (on_main_thread())
            inner_.present_sub_window(index, pixels, width, height, pitch);
        else
            post([this, index] { inner_.present_sub_window(index, nullptr, 0, 0, 0); });
        return;
    }
    // Rows are copied without their padding, width * 4 bytes each, so the posted call passes a
    // pitch of width * 4. For example, width 100 with pitch 512 copies 400-byte rows.
    auto copy = std::make_shared<std::vector<uint8_t>>();
    copy->reserve(size_t(width) * 4 * size_t(height));
    for (int row = 0; row < height; ++row)
        copy->insert(copy->end(), pixels + size_t(row) * pitch, pixels + size_t(row) * pitch + size_t(width) * 4);
    post([this, index, copy, width, height] {
        inner_.present_sub_window(index, copy->data(), width, height, size_t(width) * 4);
    });
}

void MainThreadPlatform::set_window_title(int index, std::string_view title)
{
    // The title is copied into a std::string because the caller's view need not outlive this call.
    post([this, index, t = std::string(title)] { inner_.set_window_title(index, t); });
}

void MainThreadPlatform::set_window_visible(int index, bool visible)
{
    post([this, index, visible] { inner_.set_window_visible(index, visible); });
}

void MainThreadPlatform::move_window(int index, int x, int y)
{
    // Waits for the main thread, so the window has moved when this returns.
    on_main([this, index, x, y] { inner_.move_window(index, x, y); });
}

void MainThreadPlatform::set_window_order(int index, WindowOrder order)
{
    post([this, index, order] { inner_.set_window_order(index, order); });
}

void MainThreadPlatform::set_sub_window_client_size(int index, int width, int height)
{
    on_main([this, index, width, height] { inner_.set_sub_window_client_size(index, width, height); });
}

bool MainThreadPlatform::set_window_opacity(int index, double opacity)
{
    return on_main([this, index, opacity] { return inner_.set_window_opacity(index, opacity); });
}

void MainThreadPlatform::minimise_window(int index)
{
    on_main([this, index] { inner_.minimise_window(index); });
}

void MainThreadPlatform::restore_window(int index)
{
    on_main([this, index] { inner_.restore_window(index); });
}

void MainThreadPlatform::maximise_window(int index)
{
    on_main([this, index] { inner_.maximise_window(index); });
}

void MainThreadPlatform::raise_window(int index)
{
    post([this, index] { inner_.raise_window(index); });
}

void MainThreadPlatform::set_window_resizable(int index, bool resizable)
{
    post([this, index, resizable] { inner_.set_window_resizable(index, resizable); });
}

bool MainThreadPlatform::flash_window(int index, int count, int timeout_ms)
{
    return on_main([this, index, count, timeout_ms] { return inner_.flash_window(index, count, timeout_ms); });
}

bool MainThreadPlatform::set_window_shape(const std::vector<ShapeRun>& runs, int width, int height)
{
    // runs is captured by reference; the main thread reads the caller's vector while the caller
    // waits.
    return on_main([this, &runs, width, height] { return inner_.set_window_shape(runs, width, height); });
}

void MainThreadPlatform::begin_window_drag(int index)
{
    post([this, index] { inner_.begin_window_drag(index); });
}

void MainThreadPlatform::allow_screen_saver(bool allowed)
{
    post([this, allowed] { inner_.allow_screen_saver(allowed); });
}

void MainThreadPlatform::set_tray_icon(bool shown, std::string_view tooltip, const uint8_t* icon16)
{
    std::vector<uint8_t> icon;
    // The icon is 16 by 16 pixels of 4 bytes each, so 1024 bytes are copied; a null icon posts
    // nullptr.
    if (icon16)
        icon.assign(icon16, icon16 + 16 * 16 * 4);
    post([this, shown, t = std::string(tooltip), icon = std::move(icon)] {
        inner_.set_tray_icon(shown, t, icon.empty() ? nullptr : icon.data());
    });
}

}  // namespace zv
