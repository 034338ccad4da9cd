// The real backend: set-up, message boxes and the error dialog.
#include "platform/sdl/sdl_platform.h"

#include <string>

#include "common/sjis.h"
#include "platform/versions.h"

namespace zv {

namespace sdl {

namespace {

// "終了(&X)" shows as "終了(X)": SDL buttons have no mnemonics.
std::string button_text(std::string_view sjis)
{
    std::string s = sjis_to_utf8(sjis);
    std::string out;
    for (char c : s)
        if (c != '&')
            out.push_back(c);
    return out;
}

}  // namespace

int format_depth(Uint32 format)
{
    return int(SDL_BYTESPERPIXEL(format)) * 8;
}

SdlPlatform::SdlPlatform() : clock_(create_real_clock()) {}

SdlPlatform::~SdlPlatform()
{
    for (Pad& pad : pads_)
        if (pad.controller)
            SDL_GameControllerClose(pad.controller);
    destroy_sub_windows();
    destroy_main_window();
    if (cursor_)
        SDL_FreeCursor(cursor_);
    SDL_Quit();
}

DesktopInfo SdlPlatform::desktop()
{
    DesktopInfo d;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        d.width = mode.w;
        d.height = mode.h;
        d.bits_per_pixel = format_depth(mode.format);
        d.refresh = mode.refresh_rate;
    }
    return d;
}

void SdlPlatform::set_cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool SdlPlatform::cursor_position(int& x, int& y)
{
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

void SdlPlatform::message_box(std::string_view caption, std::string_view text)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str(),
                             nullptr);
}

bool SdlPlatform::ask_yes_no(std::string_view caption, std::string_view text)
{
    const std::string title = sjis_to_utf8(caption);
    const std::string body = sjis_to_utf8(text);
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "\xE3\x81\xAF\xE3\x81\x84"},  // はい
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88"},  // いいえ
    };
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, window_, title.c_str(), body.c_str(), 2, buttons,
                                 nullptr};
    int pressed = 0;
    // A box that cannot be shown answers No: the game keeps running.
    if (SDL_ShowMessageBox(&box, &pressed) != 0)
        return false;
    return pressed == 1;
}

void SdlPlatform::show_error_dialog(const ErrorDialogRequest& r)
{
    std::string caption = sjis_to_utf8(r.caption);
    std::string text = sjis_to_utf8(r.text);
    std::string edit = button_text("\x95\xd2\x8f\x57(&E)");  // 編集(&E)
    std::string exit = button_text("\x8f\x49\x97\xb9(&X)");  // 終了(&X)
    // Edit opens the editor and leaves the dialog open, so the box is
    // shown again until the player presses exit.
    for (;;) {
        SDL_MessageBoxButtonData buttons[2];
        int count = 0;
        if (r.debug_mode && r.edit_enabled)
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, edit.c_str()};
        buttons[count++] = {r.debug_mode && r.edit_enabled ? 0u : Uint32(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT), 2,
                            exit.c_str()};
        SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, window_, caption.c_str(), text.c_str(), count, buttons, nullptr};
        int pressed = 2;
        if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed != 1)
            return;
        if (r.open_editor)
            r.open_editor();
    }
}

}  // namespace sdl

std::string sdl_library_version()
{
    if (!load_sdl())
        return "(cannot be loaded)";
    SDL_version v;
    SDL_GetVersion(&v);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::unique_ptr<Platform> create_sdl_platform(std::string& why_not)
{
    if (!load_sdl()) {
        why_not = "SDL2 cannot be loaded";
        return nullptr;
    }
    // Closing the window is the engine's decision (it may ask first), so
    // SDL must not turn the last window's close into a quit of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Termination signals end the run without the close question; the
    // engine handles them itself (platform/signals.h), so SDL must not turn
    // them into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why_not = SDL_GetError();
        return nullptr;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        why_not = "no display";
        SDL_Quit();
        return nullptr;
    }
    // Game controllers are optional: without them the game has the keyboard.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // An input method would take the game's keys: text input is on only
    // while one of the engine's dialogs is open.
    SDL_StopTextInput();
    return std::make_unique<sdl::SdlPlatform>();
}

}  // namespace zv
