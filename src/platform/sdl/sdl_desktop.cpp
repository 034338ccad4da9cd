// The desktop furniture a game reaches through its commands: the clipboard
// and the cursor's shape and position.
#include "common/sjis.h"
#include "platform/sdl/sdl_api.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

// The game's text is Shift-JIS and SDL's clipboard holds UTF-8, so the text is converted on the
// way in here and back in clipboard_text.
void SdlPlatform::set_clipboard_text(std::string_view text) { SDL_SetClipboardText(sjis_to_utf8(text).c_str()); }

std::optional<std::string> SdlPlatform::clipboard_text()
{
    // An empty clipboard and a failed read both give nullopt, so callers cannot tell them apart.
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return std::nullopt;
    std::string text = utf8_to_sjis(utf8);
    // SDL's buffer is freed only after utf8_to_sjis has built its own string from it.
    SDL_free(utf8);
    return text;
}

namespace {

// Maps the engine's shapes onto SDL's; UpArrow, Help and any value outside the switch fall back to
// the plain arrow.
SDL_SystemCursor sdl_shape(SystemCursor shape)
{
    switch (shape) {
    case SystemCursor::Arrow: return SDL_SYSTEM_CURSOR_ARROW;
    case SystemCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case SystemCursor::UpArrow: return SDL_SYSTEM_CURSOR_ARROW;  // SDL has no up arrow
    case SystemCursor::SizeNwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case SystemCursor::SizeNesw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case SystemCursor::SizeWe: return SDL_SYSTEM_CURSOR_SIZEWE;
    case SystemCursor::SizeNs: return SDL_SYSTEM_CURSOR_SIZENS;
    case SystemCursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case SystemCursor::No: return SDL_SYSTEM_CURSOR_NO;
    case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case SystemCursor::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    case SystemCursor::Help: return SDL_SYSTEM_CURSOR_ARROW;  // nor a help arrow
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

// A shape SDL cannot make leaves the cursor as it was.
void SdlPlatform::set_system_cursor(SystemCursor shape)
{
    // The new cursor is set before the old one is freed; when creation fails, cursor_ and the
    // shown cursor stay as they were.
    SDL_Cursor* c = SDL_CreateSystemCursor(sdl_shape(shape));
    if (!c)
        return;
    SDL_SetCursor(c);
    if (cursor_)
        SDL_FreeCursor(cursor_);
    cursor_ = c;
}

bool SdlPlatform::set_picture_cursor(const uint8_t* pixels, int width, int height, size_t pitch, int hot_x, int hot_y)
{
    // Null pixels or a size of zero or less leave the current cursor untouched.
    if (!pixels || width <= 0 || height <= 0)
        return false;
    // Blue, green, red, alpha bytes are one little-endian ARGB word.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32,
                                                              int(pitch), SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    SDL_Cursor* c = SDL_CreateColorCursor(surface, hot_x, hot_y);
    // The surface is freed whether or not the cursor was made.
    SDL_FreeSurface(surface);
    if (!c)
        return false;
    SDL_SetCursor(c);
    if (cursor_)
        SDL_FreeCursor(cursor_);
    cursor_ = c;
    return true;
}

void SdlPlatform::move_cursor(int client_x, int client_y)
{
    // Without a main window there is nothing to warp within.
    if (!window_)
        return;
    double sx, sy;
    drawable_scale(sx, sy);
    // client_x and client_y are drawable pixels, so dividing by the scale gives window
    // coordinates: at scale 2, (300, 100) warps to (150, 50).
    SDL_WarpMouseInWindow(window_, int(client_x / sx), int(client_y / sy));
}

}  // namespace zv::sdl
