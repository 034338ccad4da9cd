// The sub-windows of display objects 1 to 3, and what the window commands
// change on any window: title, place, order, opacity, minimise and
// maximise, flashing, the drag by a layer and the screen saver.
#include <algorithm>

#include "common/sjis.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

// Maps a display index to its SDL window: 0 is the main window, 1 to 3 are the sub-window slots
// and give null while that slot is closed, and any other index gives null, so every window command
// below quietly does nothing for an unknown or closed display.
SDL_Window* SdlPlatform::window_of(int index) const
{
    if (index == 0)
        return window_;
    if (index < 1 || index > 3)
        return nullptr;
    return subs_[size_t(index)].window;
}

// Reverse lookup used by the event handler: 0 for the main window, 1 to 3 for an open sub-window,
// and -1 when the id matches none of them, for example a window that has already been closed.
int SdlPlatform::display_of(Uint32 window_id) const
{
    if (window_ && SDL_GetWindowID(window_) == window_id)
        return 0;
    for (int i = 1; i <= 3; ++i)
        if (subs_[size_t(i)].window && SDL_GetWindowID(subs_[size_t(i)].window) == window_id)
            return i;
    return -1;
}

bool SdlPlatform::open_sub_window(int index, const WindowOptions& options)
{
    if (index < 1 || index > 3)
        return false;
    // Reopening a slot first tears down whatever it held, so the new window replaces the old one
    // and a drag aimed at the old one is dropped.
    close_sub_window(index);
    SubWindow& w = subs_[size_t(index)];
    Uint32 flags = options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!options.framed)
        flags |= SDL_WINDOW_BORDERLESS;
    // The window is made at the desktop origin, and sizes below 1 are raised to 1, so a width of 0
    // gives a window 1 pixel wide.
    w.window = SDL_CreateWindow(sjis_to_utf8(options.title).c_str(), 0, 0, std::max(1, options.width),
                                std::max(1, options.height), flags);
    if (!w.window)
        return false;
    // The accelerated renderer is tried first and the software one is the fallback; only when both
    // fail is the window given up.
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (!w.renderer)
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
        SDL_DestroyWindow(w.window);
        // A default slot has a null window, so window_of and display_of treat the index as closed
        // again.
        w = SubWindow{};
        return false;
    }
    // The new window is cleared to black at once, since it has no picture yet.
    show_sub_picture(w);
    return true;
}

// Releases the texture, then the renderer, then the window, because each belongs to the next. A
// drag on this window is cancelled so follow_drag stops looking up this slot. Out-of-range indices
// are ignored.
void SdlPlatform::close_sub_window(int index)
{
    if (index < 1 || index > 3)
        return;
    SubWindow& w = subs_[size_t(index)];
    if (drag_index_ == index)
        drag_index_ = -1;
    if (w.texture)
        SDL_DestroyTexture(w.texture);
    if (w.renderer)
        SDL_DestroyRenderer(w.renderer);
    if (w.window)
        SDL_DestroyWindow(w.window);
    w = SubWindow{};
}

void SdlPlatform::destroy_sub_windows()
{
    for (int i = 1; i <= 3; ++i)
        close_sub_window(i);
}

// The outer position is the client position minus the borders: a client at (100, 130) with a left
// border of 5 and a top border of 30 gives x 95 and y 100.
WindowInfo SdlPlatform::window_info(int index)
{
    WindowInfo info;
    SDL_Window* window = window_of(index);
    if (!window)
        return info;
    info.exists = true;
    SDL_GetWindowPosition(window, &info.client_x, &info.client_y);
    int top = 0, left = 0, bottom = 0, right = 0;
    // When the borders are unknown, the outer position is taken to be the client position.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = 0;
    info.x = info.client_x - left;
    info.y = info.client_y - top;
    // The main window reports the game's area through client_size, which leaves out the menu
    // strip; a sub-window reports its whole drawable size.
    if (index == 0)
        client_size(info.client_width, info.client_height);
    else
        SDL_GetWindowSizeInPixels(window, &info.client_width, &info.client_height);
    const Uint32 flags = SDL_GetWindowFlags(window);
    info.minimised = flags & SDL_WINDOW_MINIMIZED;
    info.maximised = flags & SDL_WINDOW_MAXIMIZED;
    info.visible = flags & SDL_WINDOW_SHOWN;
    return info;
}

// Redraws a sub-window from its kept texture: clear to black, copy the texture unscaled at the top
// left, then present. Expose events call it too, so the last picture survives being covered.
void SdlPlatform::show_sub_picture(SubWindow& w)
{
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (w.picture && w.texture) {
        const SDL_Rect place{0, 0, w.texture_width, w.texture_height};
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &place);
    }
    SDL_RenderPresent(w.renderer);
}

// The texture is reused while the size stays the same and rebuilt when it changes. Null pixels or
// a size of zero leave picture false, so the window shows black, but the old texture is kept.
void SdlPlatform::present_sub_window(int index, const uint8_t* pixels, int width, int height, size_t pitch)
{
    if (index < 1 || index > 3 || !subs_[size_t(index)].renderer)
        return;
    SubWindow& w = subs_[size_t(index)];
    w.picture = false;
    if (pixels && width > 0 && height > 0) {
        if (!w.texture || w.texture_width != width || w.texture_height != height) {
            if (w.texture)
                SDL_DestroyTexture(w.texture);
            w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                          height);
            // Sizes drop to 0 when creation fails, so the next frame tries to create the texture
            // again.
            w.texture_width = w.texture ? width : 0;
            w.texture_height = w.texture ? height : 0;
            if (w.texture)
                SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);
        }
        w.picture = w.texture && SDL_UpdateTexture(w.texture, nullptr, pixels, int(pitch)) == 0;
    }
    show_sub_picture(w);
}

void SdlPlatform::set_window_title(int index, std::string_view title)
{
    if (SDL_Window* window = window_of(index))
        SDL_SetWindowTitle(window, sjis_to_utf8(title).c_str());
}

void SdlPlatform::set_window_visible(int index, bool visible)
{
    if (SDL_Window* window = window_of(index)) {
        if (visible)
            SDL_ShowWindow(window);
        else
            SDL_HideWindow(window);
    }
}

// SDL places a window by its client area; the engine by its outer edge.
void SdlPlatform::move_window(int index, int x, int y)
{
    // Example: move_window(1, 200, 100) on a window with a left border of 4 and a top border of 24
    // puts its client area at (204, 124).
    SDL_Window* window = window_of(index);
    if (!window)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = 0;
    SDL_SetWindowPosition(window, x + left, y + top);
}

// SDL knows only "always on top" and raising; putting a window at the
// bottom or behind another is left to the window manager.
void SdlPlatform::set_window_order(int index, WindowOrder order)
{
    SDL_Window* window = window_of(index);
    if (!window)
        return;
    switch (order) {
    case WindowOrder::Topmost:
        SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
        break;
    case WindowOrder::NotTopmost:
        SDL_SetWindowAlwaysOnTop(window, SDL_FALSE);
        break;
    case WindowOrder::Top:
        SDL_RaiseWindow(window);
        break;
    // These orders are accepted and ignored, so callers get no error for them.
    case WindowOrder::Bottom:
    case WindowOrder::BehindMain:
        break;
    }
}

// Only sub-windows are resized here; index 0 is refused, and zero or negative sizes are ignored.
void SdlPlatform::set_sub_window_client_size(int index, int width, int height)
{
    if (index >= 1 && index <= 3 && width > 0 && height > 0)
        if (SDL_Window* window = window_of(index))
            SDL_SetWindowSize(window, width, height);
}

bool SdlPlatform::set_window_opacity(int index, double opacity)
{
    SDL_Window* window = window_of(index);
    // Out-of-range opacity is clamped, so 1.5 becomes 1.0 and -0.2 becomes 0.0. Returns false when
    // there is no window or SDL refuses the value.
    return window && SDL_SetWindowOpacity(window, float(std::clamp(opacity, 0.0, 1.0))) == 0;
}

void SdlPlatform::minimise_window(int index)
{
    if (SDL_Window* window = window_of(index))
        SDL_MinimizeWindow(window);
}

void SdlPlatform::restore_window(int index)
{
    if (index == 0) {
        restore_main_window();
        return;
    }
    if (SDL_Window* window = window_of(index)) {
        // Showing before restoring also brings back a sub-window that was hidden, not just one
        // that was minimised.
        SDL_ShowWindow(window);
        SDL_RestoreWindow(window);
    }
}

void SdlPlatform::maximise_window(int index)
{
    if (SDL_Window* window = window_of(index))
        SDL_MaximizeWindow(window);
}

void SdlPlatform::raise_window(int index)
{
    if (SDL_Window* window = window_of(index))
        SDL_RaiseWindow(window);
}

void SdlPlatform::set_window_resizable(int index, bool resizable)
{
    if (SDL_Window* window = window_of(index))
        SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
}

// The window system decides how often and how long: a count asks it to
// flash until the player turns to the window, 0 stops it.
bool SdlPlatform::flash_window(int index, int count, int)
{
    SDL_Window* window = window_of(index);
    // Any count above 0 asks for flashing until focus, and 0 or a negative count cancels. The
    // third argument is unused.
    return window && SDL_FlashWindow(window, count > 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL) == 0;
}

// A window made by SDL_CreateWindow cannot take a shape afterwards; the
// main window stays whole.
bool SdlPlatform::set_window_shape(const std::vector<ShapeRun>&, int, int) { return false; }

// Records the desktop mouse position and the window's client position at the start of the drag;
// follow_drag moves the window relative to both.
void SdlPlatform::begin_window_drag(int index)
{
    SDL_Window* window = window_of(index);
    if (!window)
        return;
    drag_index_ = index;
    SDL_GetGlobalMouseState(&drag_mouse_x_, &drag_mouse_y_);
    SDL_GetWindowPosition(window, &drag_window_x_, &drag_window_y_);
}

// Each call puts the window at its start position plus how far the mouse has moved since
// begin_window_drag. If the drag started with the window at (300, 200) and the mouse at (350,
// 210), a mouse at (370, 260) gives (320, 250). Releasing the left button, or losing the window,
// ends the drag.
void SdlPlatform::follow_drag()
{
    if (drag_index_ < 0)
        return;
    SDL_Window* window = window_of(drag_index_);
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    if (!window || !(buttons & SDL_BUTTON_LMASK)) {
        drag_index_ = -1;
        return;
    }
    SDL_SetWindowPosition(window, drag_window_x_ + x - drag_mouse_x_, drag_window_y_ + y - drag_mouse_y_);
}

void SdlPlatform::allow_screen_saver(bool allowed)
{
    if (allowed)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void SdlPlatform::set_tray_icon(bool shown, std::string_view tooltip, const uint8_t* icon16)
{
    // The tooltip passes through sjis_to_utf8 before it reaches the tray, because TrayItem takes
    // UTF-8.
    if (shown)
        tray_.show(sjis_to_utf8(tooltip), icon16);
    else
        tray_.remove();
}

// Returns true when the event belongs to a sub-window and has been consumed here. Other event
// types, and events for the main window or unknown windows, return false and are left to the
// caller.
bool SdlPlatform::handle_sub_window_event(const SDL_Event& ev, WindowEvents& sink)
{
    Uint32 id = 0;
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        id = ev.window.windowID;
        break;
    case SDL_MOUSEMOTION:
        id = ev.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = ev.button.windowID;
        break;
    default:
        return false;
    }
    const int index = display_of(id);
    // This test rejects both the main window (0) and unknown ids (-1).
    if (index < 1)
        return false;
    SubWindow& w = subs_[size_t(index)];
    if (ev.type == SDL_MOUSEMOTION)
        return true;  // the sub-windows' mouse is sampled from the desktop
    if (ev.type != SDL_WINDOWEVENT) {
        // A left press is also reported as a click at its position inside that window, on top of
        // the plain button report below.
        if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT)
            sink.on_window_left_click(index, ev.button.x, ev.button.y);
        // Left, right and middle map to the bits 1, 2 and 4. Any other button is dropped, but its
        // event still counts as consumed.
        const int b = ev.button.button == SDL_BUTTON_LEFT    ? 1
                      : ev.button.button == SDL_BUTTON_RIGHT ? 2
                      : ev.button.button == SDL_BUTTON_MIDDLE ? 4
                                                               : 0;
        if (b)
            sink.on_mouse_button(b, ev.type == SDL_MOUSEBUTTONDOWN);
        return true;
    }
    switch (ev.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        sink.on_sub_window_close_requested(index);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        sink.on_sub_window_active_changed(index, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sink.on_sub_window_active_changed(index, false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        w.minimised = true;
        sink.on_sub_window_minimised(index, true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // RESTORED also arrives after leaving the maximised state; the flag makes sure "no longer
        // minimised" is sent only after a real minimise.
        if (w.minimised) {
            w.minimised = false;
            sink.on_sub_window_minimised(index, false);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Maximising is only passed on as a request; this handler does not change the window's
        // state.
        sink.on_sub_window_maximise_requested(index);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The event may come while the window is being closed.
        if (subs_[size_t(index)].renderer)
            show_sub_picture(subs_[size_t(index)]);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace zv::sdl
