// The platform seam. The engine asks for a clock, a window, events, message
// boxes and the error dialog through this interface; the SDL backend gives
// the real ones, the headless backend deterministic stand-ins for tests and
// automation. Texts cross this seam as Shift-JIS bytes; backends convert.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class AudioDevice;  // platform/audio.h

// Millisecond clock in the manner of a multimedia timer: wraps at 2^32.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t now_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    // Called by the frame pacer with the time it waits for; a virtual clock
    // advances by exactly that much, a real clock ignores it (it slept).
    virtual void frame_elapsed(double period_ms) { (void)period_ms; }
    virtual bool is_virtual() const { return false; }
};

std::unique_ptr<Clock> create_real_clock();
std::unique_ptr<Clock> create_virtual_clock();

// Sleeps the calling thread in real time, whatever clock the engine runs
// on: for waits on other processes and threads, which a virtual clock
// cannot speed up.
void sleep_real_time(uint32_t ms);

// A calendar date and time of day.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int weekday = 4;  // 0 Sunday .. 6 Saturday
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const LocalTime&) const = default;
};

// The system's local time now.
LocalTime system_local_time();
// "YYYY-MM-DD HH:MM:SS", the weekday worked out; nothing for any other
// text or for a date or time that does not exist.
std::optional<LocalTime> parse_local_time(std::string_view text);
// `start` moved on by `ms` milliseconds, across days, months and years.
LocalTime advance_local_time(const LocalTime& start, uint64_t ms);

struct DesktopInfo {
    int width = 1920;
    int height = 1080;
    int bits_per_pixel = 32;
    int refresh = 60;  // below 60 is stored as -1 by the engine
};

// A monitor's rectangle on the desktop.
struct MonitorRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const MonitorRect&) const = default;
};

// A display mode a monitor offers.
struct DisplayMode {
    int width = 0, height = 0, bits_per_pixel = 32;
    bool operator==(const DisplayMode&) const = default;
};

struct WindowOptions {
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

    // Input, in the engine's terms: keys as Windows virtual-key codes (the
    // backend translates its own key codes), mouse positions in client
    // pixels of the main window (the drawable area, so high-DPI windows
    // report physical pixels), buttons 1 left, 2 right, 4 middle, wheel in
    // notches (forward positive).
    virtual void on_key(int virtual_key, bool down) { (void)virtual_key, (void)down; }
    virtual void on_mouse_move(int client_x, int client_y) { (void)client_x, (void)client_y; }
    virtual void on_mouse_button(int button, bool down) { (void)button, (void)down; }
    virtual void on_wheel(int notches) { (void)notches; }
    // Game controller `pad` (0..15): stick position in the joystick range
    // 0..0xFFFF (0x7FFF centre) and a 32-bit button mask, as one state.
    virtual void on_pad_state(int pad, uint32_t x, uint32_t y, uint32_t buttons)
    {
        (void)pad, (void)x, (void)y, (void)buttons;
    }
    // Files dropped on the window: native paths, folders ending in '/'.
    virtual void on_files_dropped(const std::vector<std::string>& paths) { (void)paths; }
    // The client area changed size (also on entering or leaving full
    // screen and on maximising), in drawable pixels.
    virtual void on_client_resized(int width, int height) { (void)width, (void)height; }
    // The window was minimised (true) or restored (false).
    virtual void on_minimised(bool minimised) { (void)minimised; }
    // The player asked to maximise the window (or double-clicked its title).
    virtual void on_maximise_requested() {}
    // The window came back from being maximised.
    virtual void on_restored() {}
    // The window moved (perhaps to another monitor).
    virtual void on_moved() {}
    // While text input is on: text an input method (or the keyboard)
    // committed, and the text it is composing (empty when it stopped), UTF-8.
    virtual void on_text_input(std::string_view utf8) { (void)utf8; }
    virtual void on_text_editing(std::string_view utf8) { (void)utf8; }

    // The sub-windows (display objects 1 to 3). Their keys and buttons come
    // through on_key and on_mouse_button like the main window's; these are
    // what belongs to one window.
    virtual void on_sub_window_close_requested(int index) { (void)index; }
    virtual void on_sub_window_active_changed(int index, bool active) { (void)index, (void)active; }
    virtual void on_sub_window_minimised(int index, bool minimised) { (void)index, (void)minimised; }
    virtual void on_sub_window_maximise_requested(int index) { (void)index; }
    // A left click at a client point of window `index` (0 the main window),
    // before on_mouse_button: the engine may answer with begin_window_drag.
    virtual void on_window_left_click(int index, int client_x, int client_y)
    {
        (void)index, (void)client_x, (void)client_y;
    }
    // The tray icon was clicked (menu false) or its menu asked for (true).
    virtual void on_tray_clicked(bool menu) { (void)menu; }
};

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Question, Warning, Error };

struct MessageBoxRequest {
    std::string caption;  // Shift-JIS
    std::string text;     // Shift-JIS
    MessageButtons buttons = MessageButtons::Ok;
    int default_button = 1;  // 1..3 in the set's order
    MessageIcon icon = MessageIcon::None;
};

// The system's cursor shapes a script can choose.
enum class SystemCursor {
    Arrow, IBeam, Wait, Crosshair, UpArrow, SizeNwse, SizeNesw, SizeWe, SizeNs, SizeAll, No, Hand, AppStarting, Help
};

// Where a window stands, as the window system reports it.
struct WindowInfo {
    bool exists = false;
    int x = 0, y = 0;                // the outer window's left and top edge
    int client_x = 0, client_y = 0;  // the client area's top-left corner on the desktop
    int client_width = 0, client_height = 0;
    bool minimised = false;
    bool maximised = false;
    bool visible = false;
};

// Where a window goes among the others.
enum class WindowOrder { Top, Bottom, Topmost, NotTopmost, BehindMain };

// One row run of a window shape: pixels left..right-1 of row y.
struct ShapeRun {
    int y = 0, left = 0, right = 0;
    bool operator==(const ShapeRun&) const = default;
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
    // The date and time the game reads, the system's local time unless the
    // backend was given a starting date.
    virtual LocalTime local_time() { return system_local_time(); }
    virtual DesktopInfo desktop() = 0;

    virtual bool create_main_window(const WindowOptions& window) = 0;
    virtual bool has_main_window() const = 0;
    virtual void show_main_window() = 0;
    // Brings the window to the front unless it is minimised.
    virtual void raise_main_window() = 0;
    virtual void destroy_main_window() = 0;
    // Queues a close request that reaches on_close_requested at the next pump,
    // the same path as the player closing the window.
    virtual void post_close() = 0;
    virtual void pump_events(WindowEvents& sink) = 0;

    // Size of the main window's drawable area in pixels (0 x 0 without one).
    virtual void client_size(int& width, int& height) { width = height = 0; }
    // Shows a finished picture: `pixels` (blue, green, red, alpha bytes;
    // alpha ignored) of width x height with the given pitch, placed at
    // (x, y) of the drawable area, the rest of which is painted black.
    // Null pixels paint the whole area black.
    virtual void present(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y)
    {
        (void)pixels, (void)width, (void)height, (void)pitch, (void)x, (void)y;
    }
    // Switches the main window between windowed and full screen, on the
    // monitor that holds it. With change_resolution the monitor is switched
    // to its display mode of exactly width x height (one of display_modes);
    // otherwise the window covers the monitor at the desktop's mode. Leaving
    // full screen gives the window back its windowed size and place. Called
    // again while in full screen, it changes the display mode. False when
    // the platform cannot do it (the window then stays windowed).
    virtual bool set_full_screen(bool on, bool change_resolution, int width, int height)
    {
        (void)on, (void)change_resolution, (void)width, (void)height;
        return false;
    }
    // The monitors in the system's order (the first is the primary one).
    virtual std::vector<MonitorRect> monitors()
    {
        const DesktopInfo d = desktop();
        return {MonitorRect{0, 0, d.width, d.height}};
    }
    // Index in monitors() of the monitor that holds the main window.
    virtual int window_monitor() { return 0; }
    // The display modes monitor `index` offers.
    virtual std::vector<DisplayMode> display_modes(int index)
    {
        (void)index;
        const DesktopInfo d = desktop();
        return {DisplayMode{d.width, d.height, d.bits_per_pixel}};
    }
    // Resizes the main window's drawable area (windowed only).
    virtual void set_client_size(int width, int height) { (void)width, (void)height; }
    // Limits the size the player can drag the main window's drawable area
    // to; zeros remove the limits.
    virtual void set_size_limits(int min_width, int min_height, int max_width, int max_height)
    {
        (void)min_width, (void)min_height, (void)max_width, (void)max_height;
    }
    // Brings a maximised or minimised main window back to its normal size.
    virtual void restore_main_window() {}
    virtual void set_cursor_visible(bool visible) { (void)visible; }
    // Where the cursor is on the desktop, wherever it is; false when the
    // platform has no pointer of its own (headless).
    virtual bool cursor_position(int& x, int& y)
    {
        (void)x, (void)y;
        return false;
    }
    // Asks Yes or No; the headless backend answers Yes.
    virtual bool ask_yes_no(std::string_view caption, std::string_view text)
    {
        (void)caption, (void)text;
        return true;
    }

    // A system-modal box with an OK button. An empty caption is allowed.
    virtual void message_box(std::string_view caption, std::string_view text) = 0;

    // A script's message box: one of the button sets, a default button and
    // an icon. Returns the button pressed, counted from 1 in the set's order
    // (OK, Cancel; Yes, No, Cancel). The headless backend answers 1.
    virtual int show_message_box(const MessageBoxRequest& request);

    // The clipboard's text, Shift-JIS both ways: the backend converts, and
    // characters Shift-JIS cannot hold arrive as '?'. Nothing when the
    // clipboard holds no text. The headless clipboard lives in the process
    // and starts empty.
    virtual void set_clipboard_text(std::string_view text) { (void)text; }
    virtual std::optional<std::string> clipboard_text() { return std::nullopt; }

    // The cursor's look in the main window: a system shape, or a picture
    // (blue, green, red, alpha bytes) with its hot spot; false when the
    // picture could not become a cursor. Moving the cursor takes a point in
    // client pixels of the main window.
    virtual void set_system_cursor(SystemCursor shape) { (void)shape; }
    virtual bool set_picture_cursor(const uint8_t* pixels, int width, int height, size_t pitch, int hot_x, int hot_y)
    {
        (void)pixels, (void)width, (void)height, (void)pitch, (void)hot_x, (void)hot_y;
        return true;
    }
    virtual void move_cursor(int client_x, int client_y) { (void)client_x, (void)client_y; }

    // Text input for the engine's own dialogs: while on, an input method
    // composes in place and the sink hears on_text_input and
    // on_text_editing. The area (client pixels) is where the text is
    // typed, so that the input method puts its candidate list beside it.
    // Lets go of an OpenGL context that the window's renderer holds current
    // on the calling thread, so that the GPU renderer's own context can be
    // made current there: a thread holds one current context across EGL
    // and GLX. The window's renderer takes its context back when it next
    // draws. Runs on the calling thread, whichever it is.
    virtual void release_gl_context_here() {}
    virtual void set_text_input(bool on, int x, int y, int width, int height)
    {
        (void)on, (void)x, (void)y, (void)width, (void)height;
    }
    // The engine's window furniture (its menu bar, open menus, dialogs).
    // The main window's client area grows by `top` pixels above the game's
    // drawable area; client_size, present and mouse positions stay the game
    // area's (rows of the strip above give negative y). `pixels` (blue,
    // green, red, alpha bytes) cover the whole client area and are shown
    // over the game's picture where alpha is not 0; null shows none.
    virtual void set_window_overlay(int top, const uint8_t* pixels, int width, int height, size_t pitch)
    {
        (void)top, (void)pixels, (void)width, (void)height, (void)pitch;
    }

    // ---- sub-windows and window properties ----
    // Windows of display objects 1 to 3 (`index`), each showing its own
    // picture at client size. The calls below that take an index take 0
    // for the main window too, unless they say otherwise.
    // Opens window `index` (1..3) with a client area of options.width x
    // options.height at the desktop's top-left corner; false when it cannot.
    virtual bool open_sub_window(int index, const WindowOptions& options)
    {
        (void)index, (void)options;
        return false;
    }
    // Closes window `index` (1..3) if it is open.
    virtual void close_sub_window(int index) { (void)index; }
    virtual WindowInfo window_info(int index)
    {
        (void)index;
        return {};
    }
    // Shows a picture in sub-window `index` (1..3), as present does for the
    // main window; null pixels paint it black.
    virtual void present_sub_window(int index, const uint8_t* pixels, int width, int height, size_t pitch)
    {
        (void)index, (void)pixels, (void)width, (void)height, (void)pitch;
    }
    virtual void set_window_title(int index, std::string_view title) { (void)index, (void)title; }
    virtual void set_window_visible(int index, bool visible) { (void)index, (void)visible; }
    // Moves the outer window's left and top edge to (x, y).
    virtual void move_window(int index, int x, int y) { (void)index, (void)x, (void)y; }
    virtual void set_window_order(int index, WindowOrder order) { (void)index, (void)order; }
    // Sub-windows (1..3) only; the main window has set_client_size.
    virtual void set_sub_window_client_size(int index, int width, int height)
    {
        (void)index, (void)width, (void)height;
    }
    // 0.0 transparent .. 1.0 opaque; false where the window system has no
    // window opacity.
    virtual bool set_window_opacity(int index, double opacity)
    {
        (void)index, (void)opacity;
        return false;
    }
    virtual void minimise_window(int index) { (void)index; }
    // Back from minimised or maximised, shown.
    virtual void restore_window(int index) { (void)index; }
    virtual void maximise_window(int index) { (void)index; }
    // Brings the window to the front and gives it the focus.
    virtual void raise_window(int index) { (void)index; }
    virtual void set_window_resizable(int index, bool resizable) { (void)index, (void)resizable; }
    // Draws the player's attention to the window in the task bar; false when
    // the window system cannot.
    virtual bool flash_window(int index, int count, int timeout_ms)
    {
        (void)index, (void)count, (void)timeout_ms;
        return false;
    }
    // Cuts the main window to the runs of a width x height shape; false
    // when the window system cannot shape windows (the window stays whole).
    virtual bool set_window_shape(const std::vector<ShapeRun>& runs, int width, int height)
    {
        (void)runs, (void)width, (void)height;
        return false;
    }
    // The player drags the window with the button that is down now, as if
    // the title bar had been clicked.
    virtual void begin_window_drag(int index) { (void)index; }
    // Whether the desktop's screen saver may start while the game runs.
    virtual void allow_screen_saver(bool allowed) { (void)allowed; }
    // The game's icon in the desktop's tray (status notifier area) with its
    // tooltip (Shift-JIS) and a 16 x 16 picture (blue, green, red, alpha
    // bytes; null: the program's own icon); shown false removes it. Where
    // the desktop has no tray nothing is shown.
    virtual void set_tray_icon(bool shown, std::string_view tooltip, const uint8_t* icon16)
    {
        (void)shown, (void)tooltip, (void)icon16;
    }

    // The engine's error dialog; returns when the player ends it.
    virtual void show_error_dialog(const ErrorDialogRequest& request) = 0;

    // The sound output (platform/audio.h); null with a reason when there is
    // none. The headless backend opens the virtual device.
    virtual std::unique_ptr<AudioDevice> open_audio_device(std::string& why_not);
};

// Told of each error dialog the headless backend shows, after its text is
// written; a program driving the engine reads the codes from here instead of
// parsing the text.
using ErrorDialogObserver = std::function<void(const ErrorDialogRequest&)>;

// real_time: use the wall clock instead of the virtual frame clock.
// err: where boxes and dialogs are written (stderr by default).
// date: the local time at start, which then runs on with the backend's
// clock, so that a run reads the same dates every time; nothing: the
// system's local time. on_error_dialog is told of each error dialog shown.
std::unique_ptr<Platform> create_headless_platform(bool real_time, std::FILE* err = nullptr,
                                                   std::optional<LocalTime> date = std::nullopt,
                                                   ErrorDialogObserver on_error_dialog = {});

// The SDL2 backend. Returns null with a one-line reason when no display can
// be opened.
std::unique_ptr<Platform> create_sdl_platform(std::string& why_not);

}  // namespace zv
