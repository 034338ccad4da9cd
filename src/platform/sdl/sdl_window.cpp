// The main window: creation, presentation through one streaming texture,
// full screen on the desktop mode or a changed display mode, monitors and
// sizes in drawable pixels.
#include <algorithm>

#include "common/sjis.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

bool SdlPlatform::create_main_window(const WindowOptions& window)
{
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= window.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (window.sizing_border)
        flags |= SDL_WINDOW_RESIZABLE;
    if (!window.framed)
        flags |= SDL_WINDOW_BORDERLESS;
    window_ = SDL_CreateWindow(sjis_to_utf8(window.title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               window.width, window.height, flags);
    if (!window_)
        return false;
    // Frame pacing is the engine's, so the renderer does not wait for the
    // vertical retrace. Without an accelerated renderer the software one
    // serves.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    window_thread_ = std::this_thread::get_id();
    picture_shown_ = false;
    reported_width_ = reported_height_ = 0;
    reported_minimised_ = reported_maximised_ = false;
    full_screen_ = false;
    return true;
}

void SdlPlatform::show_main_window()
{
    if (window_)
        SDL_ShowWindow(window_);
}

void SdlPlatform::raise_main_window()
{
    if (window_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED))
        SDL_RaiseWindow(window_);
}

void SdlPlatform::destroy_texture()
{
    if (texture_)
        SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    texture_width_ = texture_height_ = 0;
}

void SdlPlatform::destroy_main_window()
{
    destroy_texture();
    if (overlay_)
        SDL_DestroyTexture(overlay_);
    overlay_ = nullptr;
    overlay_width_ = overlay_height_ = 0;
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) {
        // A changed display mode goes back to the desktop's with the window.
        if (full_screen_)
            SDL_SetWindowFullscreen(window_, 0);
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    full_screen_ = false;
}

void SdlPlatform::drawable_scale(double& sx, double& sy)
{
    sx = sy = 1.0;
    if (!window_)
        return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetWindowSizeInPixels(window_, &dw, &dh);
    if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
        sx = double(dw) / ww;
        sy = double(dh) / wh;
    }
}

// The game's area: the client area without the strip of the engine's
// menu bar above it.
void SdlPlatform::client_size(int& width, int& height)
{
    width = height = 0;
    if (!(renderer_ && SDL_GetRendererOutputSize(renderer_, &width, &height) == 0) && window_)
        SDL_GetWindowSizeInPixels(window_, &width, &height);
    if (height > 0)
        height = std::max(0, height - (full_screen_ ? 0 : top_));
}

// SDL keeps the current context per thread; its renderers make their own
// current again before they draw.
void SdlPlatform::release_gl_context_here()
{
    if (SDL_GL_GetCurrentContext())
        SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}

void SdlPlatform::set_text_input(bool on, int x, int y, int width, int height)
{
    text_input_ = on;
    if (!on) {
        SDL_StopTextInput();
        return;
    }
    if (width > 0 && height > 0) {
        SDL_Rect area{x, y, width, height};
        SDL_SetTextInputRect(&area);
    }
    SDL_StartTextInput();
}

// The window grows or shrinks by the strip's change so that the game's
// area keeps its size; in full screen the furniture lies over the picture.
void SdlPlatform::set_window_overlay(int top, const uint8_t* pixels, int width, int height, size_t pitch)
{
    if (!window_ || !renderer_)
        return;
    if (top != top_) {
        int w = 0, h = 0;
        client_size(w, h);
        top_ = top;
        if (!full_screen_ && w > 0 && h > 0)
            set_client_size(w, h);
    }
    if (!pixels || width <= 0 || height <= 0) {
        if (overlay_)
            SDL_DestroyTexture(overlay_);
        overlay_ = nullptr;
        overlay_width_ = overlay_height_ = 0;
    } else {
        if (!overlay_ || overlay_width_ != width || overlay_height_ != height) {
            if (overlay_)
                SDL_DestroyTexture(overlay_);
            overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                         height);
            overlay_width_ = overlay_ ? width : 0;
            overlay_height_ = overlay_ ? height : 0;
            if (overlay_)
                SDL_SetTextureBlendMode(overlay_, SDL_BLENDMODE_BLEND);
        }
        if (overlay_)
            SDL_UpdateTexture(overlay_, nullptr, pixels, int(pitch));
    }
    show_again();
}

void SdlPlatform::set_client_size(int width, int height)
{
    if (!window_ || full_screen_ || width <= 0 || height <= 0)
        return;
    double sx, sy;
    drawable_scale(sx, sy);
    // The strip of the menu bar comes on top of the game's area.
    SDL_SetWindowSize(window_, std::max(1, int(width / sx + 0.5)), std::max(1, int((height + top_) / sy + 0.5)));
}

// Only the minimum is given to the window system: a maximum would also
// bound a maximised window, which is to fill the screen, and a plain window
// is already kept within the monitor when its size is snapped.
void SdlPlatform::set_size_limits(int min_width, int min_height, int, int)
{
    if (!window_ || min_width <= 0 || min_height <= 0)
        return;
    double sx, sy;
    drawable_scale(sx, sy);
    SDL_SetWindowMinimumSize(window_, std::max(1, int(min_width / sx)), std::max(1, int((min_height + top_) / sy)));
}

void SdlPlatform::restore_main_window()
{
    if (window_)
        SDL_RestoreWindow(window_);
}

// The texture holds the picture in SDL's ARGB8888, which is the engine's
// blue, green, red, alpha byte order on a little-endian machine; alpha is
// ignored by copying without blending.
void SdlPlatform::show_picture(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y)
{
    if (!renderer_)
        return;
    picture_shown_ = false;
    if (pixels && width > 0 && height > 0) {
        if (!texture_ || texture_width_ != width || texture_height_ != height) {
            destroy_texture();
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                         height);
            if (texture_) {
                SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
                texture_width_ = width;
                texture_height_ = height;
            }
        }
        if (texture_ && SDL_UpdateTexture(texture_, nullptr, pixels, int(pitch)) == 0) {
            picture_place_ = {x, y, width, height};
            picture_shown_ = true;
        }
    }
    show_again();
}

void SdlPlatform::show_again()
{
    if (!renderer_)
        return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture_shown_ && texture_) {
        SDL_Rect place = picture_place_;
        place.y += full_screen_ ? 0 : top_;
        SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    }
    if (overlay_) {
        const SDL_Rect all{0, 0, overlay_width_, overlay_height_};
        SDL_RenderCopy(renderer_, overlay_, nullptr, &all);
    }
    SDL_RenderPresent(renderer_);
}

void SdlPlatform::present(const uint8_t* pixels, int width, int height, size_t pitch, int x, int y)
{
    if (std::this_thread::get_id() == window_thread_) {
        show_picture(pixels, width, height, pitch, x, y);
        return;
    }
    std::lock_guard lock(pending_lock_);
    pending_pixels_.clear();
    if (pixels && width > 0 && height > 0)
        for (int row = 0; row < height; ++row)
            pending_pixels_.insert(pending_pixels_.end(), pixels + size_t(row) * pitch,
                                   pixels + size_t(row) * pitch + size_t(width) * 4);
    pending_width_ = pending_pixels_.empty() ? 0 : width;
    pending_height_ = pending_pixels_.empty() ? 0 : height;
    pending_x_ = x;
    pending_y_ = y;
    pending_ = true;
}

bool SdlPlatform::show_pending_picture()
{
    std::lock_guard lock(pending_lock_);
    if (!pending_)
        return false;
    pending_ = false;
    show_picture(pending_pixels_.empty() ? nullptr : pending_pixels_.data(), pending_width_, pending_height_,
                 size_t(pending_width_) * 4, pending_x_, pending_y_);
    return true;
}

// Monitor sizes are compared with client sizes, which are drawable pixels:
// on a high-DPI window system the bounds are scaled like the window.
std::vector<MonitorRect> SdlPlatform::monitors()
{
    double sx, sy;
    drawable_scale(sx, sy);
    std::vector<MonitorRect> list;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0)
            r = {};
        list.push_back({r.x, r.y, int(r.w * sx + 0.5), int(r.h * sy + 0.5)});
    }
    return list;
}

int SdlPlatform::window_monitor()
{
    const int i = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    return i < 0 ? 0 : i;
}

std::vector<DisplayMode> SdlPlatform::display_modes(int index)
{
    std::vector<DisplayMode> modes;
    const int count = SDL_GetNumDisplayModes(index);
    for (int k = 0; k < count; ++k) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(index, k, &m) != 0)
            continue;
        // The same size at several refresh rates is one mode to the engine.
        const DisplayMode mode{m.w, m.h, format_depth(m.format)};
        if (std::find(modes.begin(), modes.end(), mode) == modes.end())
            modes.push_back(mode);
    }
    return modes;
}

bool SdlPlatform::set_full_screen(bool on, bool change_resolution, int width, int height)
{
    if (!window_)
        return false;
    if (!on) {
        if (!full_screen_)
            return true;
        SDL_SetWindowFullscreen(window_, 0);
        full_screen_ = false;
        // Not every window system gives the window its size back by itself.
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        // The cursor goes to the centre of the window's monitor.
        SDL_Rect r;
        if (SDL_GetDisplayBounds(window_monitor(), &r) == 0)
            SDL_WarpMouseGlobal(r.x + r.w / 2, r.y + r.h / 2);
        return true;
    }
    // Called again in full screen, only the display mode changes: the
    // windowed place stays the one to go back to.
    if (!full_screen_) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    }
    if (change_resolution) {
        // The mode of exactly that size at the desktop's depth; the list is
        // ordered best refresh rate first.
        const int display = window_monitor();
        SDL_DisplayMode desk{};
        SDL_GetDesktopDisplayMode(display, &desk);
        SDL_DisplayMode chosen{};
        bool found = false;
        const int count = SDL_GetNumDisplayModes(display);
        for (int k = 0; k < count && !found; ++k) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(display, k, &m) == 0 && m.w == width && m.h == height &&
                format_depth(m.format) == format_depth(desk.format)) {
                chosen = m;
                found = true;
            }
        }
        if (!found || SDL_SetWindowDisplayMode(window_, &chosen) != 0 ||
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_SetWindowFullscreen(window_, 0);
            return false;
        }
    } else if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return false;
    }
    full_screen_ = true;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_WarpMouseInWindow(window_, ww / 2, wh / 2);
    return true;
}

}  // namespace zv::sdl
