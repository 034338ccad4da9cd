// The headless backend: no window, no device. Boxes and dialogs are written
// to stderr in UTF-8 and return as if their OK (or exit) button was pressed;
// questions are answered Yes. One 1920 x 1080 desktop with that one mode.
// Given a starting date, the local time runs from it on the backend's
// clock.
#include <array>
#include <cstdio>
#include <utility>

#include "common/sjis.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace zv {

namespace {

class HeadlessPlatform final : public Platform {
public:
    HeadlessPlatform(bool real_time, std::FILE* err, std::optional<LocalTime> date, ErrorDialogObserver on_error_dialog)
        : clock_(real_time ? create_real_clock() : create_virtual_clock()), err_(err ? err : stderr),
          on_error_dialog_(std::move(on_error_dialog)), date_(date), date_since_(clock_->now_ms())
    {
    }

    bool headless() const override { return true; }
    std::unique_ptr<AudioDevice> open_audio_device(std::string&) override { return create_virtual_audio_device(); }
    Clock& clock() override { return *clock_; }
    LocalTime local_time() override
    {
        return date_ ? advance_local_time(*date_, clock_->now_ms() - date_since_) : system_local_time();
    }
    DesktopInfo desktop() override { return {}; }

    bool create_main_window(const WindowOptions& window) override
    {
        window_ = true;
        width_ = window.width;
        height_ = window.height;
        return true;
    }
    bool has_main_window() const override { return window_; }
    void show_main_window() override {}
    void raise_main_window() override {}
    void destroy_main_window() override { window_ = false; }
    void post_close() override { close_pending_ = true; }
    void pump_events(WindowEvents& sink) override
    {
        if (resize_pending_) {
            resize_pending_ = false;
            sink.on_client_resized(width_, height_);
        }
        if (close_pending_) {
            close_pending_ = false;
            sink.on_close_requested();
        }
    }

    // The window is imaginary: sizes change at once and are reported at
    // the next pump like a window system would.
    void client_size(int& width, int& height) override
    {
        width = window_ ? width_ : 0;
        height = window_ ? height_ : 0;
    }
    void set_client_size(int width, int height) override { resize_to(width, height); }
    bool set_full_screen(bool on, bool change_resolution, int width, int height) override
    {
        if (!on) {
            if (full_screen_)
                resize_to(windowed_width_, windowed_height_);
            full_screen_ = false;
            return true;
        }
        // Called again in full screen, only the display mode changes.
        if (!full_screen_) {
            windowed_width_ = width_;
            windowed_height_ = height_;
        }
        full_screen_ = true;
        const DesktopInfo d = desktop();
        resize_to(change_resolution ? width : d.width, change_resolution ? height : d.height);
        return true;
    }
    bool ask_yes_no(std::string_view caption, std::string_view text) override
    {
        std::fprintf(err_, "[question %s]\n%s\n", sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str());
        std::fflush(err_);
        return true;
    }

    void message_box(std::string_view caption, std::string_view text) override
    {
        std::fprintf(err_, "[notice %s]\n%s\n", sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str());
        std::fflush(err_);
    }

    // Kept in UTF-8, as a desktop clipboard holds it, so that text goes
    // through the same conversions as with a real one.
    void set_clipboard_text(std::string_view text) override { clipboard_ = sjis_to_utf8(text); }
    std::optional<std::string> clipboard_text() override
    {
        if (!clipboard_)
            return std::nullopt;
        return utf8_to_sjis(*clipboard_);
    }

    // Windows without a frame: the client area starts at the window's
    // corner. Each keeps the place last set and follows minimise and
    // restore at once; the main window's size changes are reported as
    // above.
    bool open_sub_window(int index, const WindowOptions& options) override
    {
        if (index < 1 || index > 3)
            return false;
        WindowInfo& w = windows_[size_t(index)];
        w = WindowInfo{};
        w.exists = true;
        w.client_width = options.width;
        w.client_height = options.height;
        w.visible = options.visible;
        return true;
    }
    void close_sub_window(int index) override
    {
        if (index >= 1 && index <= 3)
            windows_[size_t(index)] = WindowInfo{};
    }
    WindowInfo window_info(int index) override
    {
        if (index < 0 || index > 3)
            return {};
        WindowInfo w = windows_[size_t(index)];
        if (index == 0) {
            w.exists = window_;
            w.client_width = window_ ? width_ : 0;
            w.client_height = window_ ? height_ : 0;
            w.visible = window_;
        }
        if (!w.exists)
            return {};
        w.client_x = w.x;
        w.client_y = w.y;
        return w;
    }
    void set_window_visible(int index, bool visible) override
    {
        if (WindowInfo* w = window(index))
            w->visible = visible;
    }
    void move_window(int index, int x, int y) override
    {
        if (WindowInfo* w = window(index)) {
            w->x = x;
            w->y = y;
        }
    }
    void set_sub_window_client_size(int index, int width, int height) override
    {
        if (WindowInfo* w = window(index); w && index > 0 && width > 0 && height > 0) {
            w->client_width = width;
            w->client_height = height;
        }
    }
    bool set_window_opacity(int index, double) override { return window(index) != nullptr; }
    void minimise_window(int index) override
    {
        if (WindowInfo* w = window(index)) {
            w->minimised = true;
            w->maximised = false;
        }
    }
    void restore_window(int index) override
    {
        if (WindowInfo* w = window(index)) {
            w->minimised = w->maximised = false;
            w->visible = true;
        }
    }
    void maximise_window(int index) override
    {
        if (WindowInfo* w = window(index)) {
            w->minimised = false;
            w->maximised = true;
        }
    }
    bool flash_window(int index, int, int) override { return window(index) != nullptr; }
    // The imaginary window takes any shape.
    bool set_window_shape(const std::vector<ShapeRun>&, int, int) override { return window_; }

    void show_error_dialog(const ErrorDialogRequest& r) override
    {
        std::fprintf(err_, "[error %06d]\n%s\n", r.code, sjis_to_utf8(r.text).c_str());
        std::fflush(err_);
        if (on_error_dialog_)
            on_error_dialog_(r);
    }

private:
    std::unique_ptr<Clock> clock_;
    std::FILE* err_;
    ErrorDialogObserver on_error_dialog_;
    std::optional<LocalTime> date_;
    uint32_t date_since_;  // the clock's value when the date was given
    bool window_ = false;
    bool close_pending_ = false;
    int width_ = 0, height_ = 0;
    bool resize_pending_ = false;
    bool full_screen_ = false;
    int windowed_width_ = 0, windowed_height_ = 0;
    std::optional<std::string> clipboard_;
    // The windows' places and states; the main window's size is width_ x
    // height_.
    std::array<WindowInfo, 4> windows_{};

    WindowInfo* window(int index)
    {
        if (index < 0 || index > 3 || (index == 0 ? !window_ : !windows_[size_t(index)].exists))
            return nullptr;
        return &windows_[size_t(index)];
    }

    void resize_to(int width, int height)
    {
        if (width == width_ && height == height_)
            return;
        width_ = width;
        height_ = height;
        resize_pending_ = true;
    }
};

}  // namespace

// Without boxes of its own, a backend asks its Yes/No question for the Yes
// forms (Yes or No, never Cancel) and shows its notice for the OK forms.
int Platform::show_message_box(const MessageBoxRequest& r)
{
    if (r.buttons == MessageButtons::YesNo || r.buttons == MessageButtons::YesNoCancel)
        return ask_yes_no(r.caption, r.text) ? 1 : 2;
    message_box(r.caption, r.text);
    return 1;
}

std::unique_ptr<Platform> create_headless_platform(bool real_time, std::FILE* err, std::optional<LocalTime> date,
                                                   ErrorDialogObserver on_error_dialog)
{
    return std::make_unique<HeadlessPlatform>(real_time, err, date, std::move(on_error_dialog));
}

}  // namespace zv
