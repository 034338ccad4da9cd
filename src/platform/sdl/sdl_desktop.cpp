// The desktop furniture a game reaches through its commands: script message
// boxes, the clipboard and the cursor's shape and position.
#include "common/sjis.h"
#include "platform/sdl/sdl_api.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

int SdlPlatform::show_message_box(const MessageBoxRequest& r)
{
    const std::string title = sjis_to_utf8(r.caption);
    const std::string body = sjis_to_utf8(r.text);
    static constexpr const char* OK = "OK";
    static constexpr const char* CANCEL = "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB";  // キャンセル
    static constexpr const char* YES = "\xE3\x81\xAF\xE3\x81\x84";                                    // はい
    static constexpr const char* NO = "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88";                         // いいえ
    const char* names[3] = {OK, nullptr, nullptr};
    int count = 1;
    switch (r.buttons) {
    case MessageButtons::Ok:
        break;
    case MessageButtons::OkCancel:
        names[1] = CANCEL, count = 2;
        break;
    case MessageButtons::YesNo:
        names[0] = YES, names[1] = NO, count = 2;
        break;
    case MessageButtons::YesNoCancel:
        names[0] = YES, names[1] = NO, names[2] = CANCEL, count = 3;
        break;
    }
    // Escape means Cancel where there is one, OK in a box with OK alone,
    // and nothing in a Yes/No box, which wants an answer.
    const bool has_cancel = r.buttons == MessageButtons::OkCancel || r.buttons == MessageButtons::YesNoCancel;
    const int escape = has_cancel ? count : r.buttons == MessageButtons::Ok ? 1 : 0;
    const int default_button = r.default_button >= 1 && r.default_button <= count ? r.default_button : 1;
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < count; ++i) {
        Uint32 flags = 0;
        if (i + 1 == default_button)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i + 1 == escape)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i] = {flags, i + 1, names[i]};
    }
    Uint32 flags = 0;
    switch (r.icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
    case MessageIcon::Question:  // SDL has no question mark
        flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    case MessageIcon::Warning:
        flags = SDL_MESSAGEBOX_WARNING;
        break;
    case MessageIcon::Error:
        flags = SDL_MESSAGEBOX_ERROR;
        break;
    }
    const SDL_MessageBoxData box{flags, window_, title.c_str(), body.c_str(), count, buttons, nullptr};
    int pressed = -1;
    // A box that cannot be shown, or one closed by its window frame, counts
    // as its escape button (or the first one): the game keeps running.
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 1)
        return escape > 0 ? escape : 1;
    return pressed;
}

void SdlPlatform::set_clipboard_text(std::string_view text) { SDL_SetClipboardText(sjis_to_utf8(text).c_str()); }

std::optional<std::string> SdlPlatform::clipboard_text()
{
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return std::nullopt;
    std::string text = utf8_to_sjis(utf8);
    SDL_free(utf8);
    return text;
}

namespace {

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
    if (!pixels || width <= 0 || height <= 0)
        return false;
    // Blue, green, red, alpha bytes are one little-endian ARGB word.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32,
                                                              int(pitch), SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    SDL_Cursor* c = SDL_CreateColorCursor(surface, hot_x, hot_y);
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
    if (!window_)
        return;
    double sx, sy;
    drawable_scale(sx, sy);
    SDL_WarpMouseInWindow(window_, int(client_x / sx), int(client_y / sy));
}

}  // namespace zv::sdl
