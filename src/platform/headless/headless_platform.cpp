// The headless backend: no window, no device. Boxes and dialogs are written
// to stderr in UTF-8 and return as if their OK (or exit) button was pressed.
#include <cstdio>

#include "common/sjis.h"
#include "platform/platform.h"

namespace zv {

namespace {

class HeadlessPlatform final : public Platform {
public:
    HeadlessPlatform(bool real_time, std::FILE* err)
        : clock_(real_time ? create_real_clock() : create_virtual_clock()), err_(err ? err : stderr)
    {
    }

    bool headless() const override { return true; }
    Clock& clock() override { return *clock_; }
    DesktopInfo desktop() override { return {}; }

    bool create_main_window(const WindowSpec&) override
    {
        window_ = true;
        return true;
    }
    bool has_main_window() const override { return window_; }
    void show_main_window() override {}
    void raise_main_window() override {}
    void destroy_main_window() override { window_ = false; }
    void post_close() override { close_pending_ = true; }
    void pump_events(WindowEvents& sink) override
    {
        if (close_pending_) {
            close_pending_ = false;
            sink.on_close_requested();
        }
    }

    void message_box(std::string_view caption, std::string_view text) override
    {
        std::fprintf(err_, "[notice %s]\n%s\n", sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str());
        std::fflush(err_);
    }

    void show_error_dialog(const ErrorDialogRequest& r) override
    {
        std::fprintf(err_, "[error %06d]\n%s\n", r.code, sjis_to_utf8(r.text).c_str());
        std::fflush(err_);
    }

private:
    std::unique_ptr<Clock> clock_;
    std::FILE* err_;
    bool window_ = false;
    bool close_pending_ = false;
};

}  // namespace

std::unique_ptr<Platform> create_headless_platform(bool real_time, std::FILE* err)
{
    return std::make_unique<HeadlessPlatform>(real_time, err);
}

}  // namespace zv
