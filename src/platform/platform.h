// The platform seam. The engine asks for a clock, a window, events, message
// boxes and the error dialog through this interface; the SDL backend gives
// the real ones, the headless backend deterministic stand-ins for tests and
// automation. Texts cross this seam as Shift-JIS bytes; backends convert.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

// Millisecond clock in the manner of a multimedia timer: wraps at 2^32.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t now_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    // Called once per frame with the frame period; a virtual clock advances
    // by exactly that much, a real clock ignores it.
    virtual void frame_elapsed(double period_ms) { (void)period_ms; }
    virtual bool is_virtual() const { return false; }
};

std::unique_ptr<Clock> create_real_clock();
std::unique_ptr<Clock> create_virtual_clock();

struct DesktopInfo {
    int width = 1920;
    int height = 1080;
    int bits_per_pixel = 32;
    int refresh = 60;  // below 60 is stored as -1 by the engine
};

struct WindowSpec {
    std::string title;  // Shift-JIS
    int width = 640;
    int height = 480;
    bool visible = true;
    bool sizing_border = false;
    bool framed = true;
};

// What the window side reports back to the engine while events are pumped.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // The player (or the engine through post_close) asked to close the window.
    virtual void on_close_requested() = 0;
    // The window's active state changed (focus gained or lost).
    virtual void on_active_changed(bool active) { (void)active; }
};

struct ErrorDialogRequest {
    int code = 0;
    std::string caption;  // Shift-JIS
    std::string text;     // Shift-JIS, line feeds as '\n'
    bool debug_mode = false;
    bool edit_enabled = false;          // debug mode with a script location
    std::function<void()> open_editor;  // the Edit button's action
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual bool headless() const = 0;
    virtual Clock& clock() = 0;
    virtual DesktopInfo desktop() = 0;

    virtual bool create_main_window(const WindowSpec& spec) = 0;
    virtual bool has_main_window() const = 0;
    virtual void show_main_window() = 0;
    // Brings the window to the front unless it is minimised.
    virtual void raise_main_window() = 0;
    virtual void destroy_main_window() = 0;
    // Queues a close request that reaches on_close_requested at the next pump,
    // the same path as the player closing the window.
    virtual void post_close() = 0;
    virtual void pump_events(WindowEvents& sink) = 0;

    // A system-modal box with an OK button. An empty caption is allowed.
    virtual void message_box(std::string_view caption, std::string_view text) = 0;
    // The engine's error dialog; returns when the player ends it.
    virtual void show_error_dialog(const ErrorDialogRequest& request) = 0;
};

// real_time: use the wall clock instead of the virtual frame clock.
// err: where boxes and dialogs are written (stderr by default).
std::unique_ptr<Platform> create_headless_platform(bool real_time, std::FILE* err = nullptr);

// The SDL2 backend. Returns null with a one-line reason when no display can
// be opened.
std::unique_ptr<Platform> create_sdl_platform(std::string& why_not);

}  // namespace zv
