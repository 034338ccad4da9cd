// The SDL2 backend's platform object, shared by its three files: the
// window and presentation (sdl_window.cpp), the event pump with input and
// game controllers (sdl_events.cpp), and the boxes and set-up
// (sdl_platform.cpp).
#pragma once

#include "platform/sdl/sdl_api.h"

#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_tray.h"

namespace zv::sdl {

constexpr int MAX_PADS = 16;

// Colour depth of a pixel format as the engine counts it: 32 for the
// 8-bit-per-channel formats with a padding byte.
int format_depth(Uint32 format);

class SdlPlatform final : public Platform {
public:
    SdlPlatform();
    ~SdlPlatform() override;

    bool headless() const override { return false; }
    Clock& clock() override { return *clock_; }
    DesktopInfo desktop() override;

    bool create_main_window(const WindowOptions& window) override;
    bool has_main_window() const override { return window_ != nullptr; }
    void show_main_window() override;
    void raise_main_window() override;
    void destroy_main_window() override;
    void post_close() override { close_pending_ = true; }
    void pump_events(WindowEvents& sink) override;

    void client_size(int& width, int& height) override;
    void present(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y) override;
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
    void set_clipboard_text(std::string_view text) override;
    std::optional<std::string> clipboard_text() override;
    void set_system_cursor(SystemCursor shape) override;
    void set_text_input(bool on, int x, int y, int width, int height) override;
    void release_gl_context_here() override;
    void set_window_overlay(int top, const uint8_t* pixels, int width, int height, size_t pitch) override;
    bool set_picture_cursor(const uint8_t* pixels, int width, int height, size_t pitch, int hot_x, int hot_y) override;
    void move_cursor(int client_x, int client_y) override;
    void show_error_dialog(const ErrorDialogRequest& request) override;
    std::unique_ptr<AudioDevice> open_audio_device(std::string& why_not) override;

    bool open_sub_window(int index, const WindowOptions& options) override;
    void close_sub_window(int index) override;
    WindowInfo window_info(int index) override;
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

private:
    // A window of display objects 1 to 3, with its own renderer and the
    // texture of its last picture (sdl_sub_windows.cpp).
    struct SubWindow {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int texture_width = 0, texture_height = 0;
        bool picture = false;
        bool minimised = false;
    };
    // The window of display `index` (0 the main window), or null.
    SDL_Window* window_of(int index) const;
    // The display index of an SDL window id: 0 the main window, 1..3 a
    // sub-window, -1 none of them.
    int display_of(Uint32 window_id) const;
    void show_sub_picture(SubWindow& w);
    void destroy_sub_windows();
    // Handles an event of a sub-window; false when it belongs to none.
    bool handle_sub_window_event(const SDL_Event& ev, WindowEvents& sink);
    // Moves a window being dragged with the mouse; ends the drag when the
    // button is up.
    void follow_drag();

    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID instance = -1;
        uint32_t x = 0, y = 0, buttons = 0;  // last state sent
        bool sent = false;
    };

    // Window coordinates to drawable pixels, and back, for high-DPI windows.
    void drawable_scale(double& sx, double& sy);
    void report_window_state(WindowEvents& sink, bool moved);
    void handle_key(const SDL_KeyboardEvent& key, WindowEvents& sink);
    void open_pad(int device_index);
    void close_pad(SDL_JoystickID instance);
    void send_pad_state(int slot, WindowEvents& sink, int pressed = SDL_CONTROLLER_BUTTON_INVALID);
    void destroy_texture();
    // Uploads a picture and shows it; on the window's own thread only.
    void show_picture(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y);
    // Shows the last picture again (after the window was uncovered).
    void show_again();
    // True when a picture was waiting and is now shown.
    bool show_pending_picture();

    std::unique_ptr<Clock> clock_;
    SDL_Window* window_ = nullptr;
    // The cursor last set by the game (sdl_desktop.cpp); freed when replaced.
    SDL_Cursor* cursor_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0, texture_height_ = 0;
    SDL_Rect picture_place_{};  // where the texture was last shown
    bool picture_shown_ = false;
    // The engine's furniture: the strip above the game's area (drawable
    // pixels) and the picture over the whole client area.
    int top_ = 0;
    SDL_Texture* overlay_ = nullptr;
    int overlay_width_ = 0, overlay_height_ = 0;
    bool text_input_ = false;

    // The renderer belongs to the thread that made the window. A picture
    // presented from another thread (the engine thread) waits here until
    // that thread pumps events.
    std::thread::id window_thread_;
    std::mutex pending_lock_;
    std::vector<uint8_t> pending_pixels_;
    int pending_width_ = 0, pending_height_ = 0, pending_x_ = 0, pending_y_ = 0;
    bool pending_ = false;
    bool close_pending_ = false;
    bool full_screen_ = false;
    SDL_Rect windowed_{};  // the window's place before full screen

    // The window state last reported to the engine.
    int reported_width_ = 0, reported_height_ = 0;
    bool reported_minimised_ = false;
    bool reported_maximised_ = false;

    std::array<SubWindow, 4> subs_{};  // entries 1 to 3
    TrayItem tray_;
    // The window dragged by a layer: its display, and where the mouse and
    // the window were when the drag began (-1: no drag).
    int drag_index_ = -1;
    int drag_mouse_x_ = 0, drag_mouse_y_ = 0, drag_window_x_ = 0, drag_window_y_ = 0;

    std::array<Pad, MAX_PADS> pads_{};
    std::vector<std::string> drops_;
    bool dropping_ = false;
};

}  // namespace zv::sdl
