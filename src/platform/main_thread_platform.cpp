#include "platform/main_thread_platform.h"

#include <future>
#include <vector>
#include <string>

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
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto answer = task.get_future();
    {
        std::lock_guard lock(lock_);
        queue_.push_back([&task] { task(); });
    }
    return answer.get();
}

void MainThreadPlatform::post(std::function<void()> call)
{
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
    on_main([this] {
        inner_.destroy_main_window();
        window_exists_ = inner_.has_main_window();
    });
}

std::unique_ptr<AudioDevice> MainThreadPlatform::open_audio_device(std::string& why_not)
{
    return inner_.open_audio_device(why_not);
}

void MainThreadPlatform::post_close()
{
    post([this] { inner_.post_close(); });
}

void MainThreadPlatform::pump_events(WindowEvents& sink)
{
    if (on_main_thread())
        run_queued_calls();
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
    return on_main([this, caption, text] { return inner_.ask_yes_no(caption, text); });
}

int MainThreadPlatform::show_message_box(const MessageBoxRequest& request)
{
    return on_main([this, &request] { return inner_.show_message_box(request); });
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

void MainThreadPlatform::set_text_input(bool on)
{
    post([this, on] { inner_.set_text_input(on); });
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
    on_main([this, caption, text] { inner_.message_box(caption, text); });
}

void MainThreadPlatform::show_error_dialog(const ErrorDialogRequest& request)
{
    on_main([this, &request] { inner_.show_error_dialog(request); });
}

}  // namespace zv
