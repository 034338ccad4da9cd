// The real backend: set-up, and the stand-ins for boxes.
#include "platform/sdl/sdl_platform.h"

#include <cstdio>
#include <string>

#include "common/sjis.h"
#include "platform/versions.h"

namespace zv {

namespace sdl {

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

// The engine draws its boxes in its own window (shell/boxes.cpp); these
// serve only an engine that has none to draw them in, and write the box to
// stderr like the headless backend, answering at once. A box of the window
// system's own is never used: it could not be read without the fonts of the
// old X core, would not answer the keyboard, and would outlive the engine.
void SdlPlatform::message_box(std::string_view caption, std::string_view text)
{
    std::fprintf(stderr, "[notice %s]\n%s\n", sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str());
}

bool SdlPlatform::ask_yes_no(std::string_view caption, std::string_view text)
{
    std::fprintf(stderr, "[question %s]\n%s\n", sjis_to_utf8(caption).c_str(), sjis_to_utf8(text).c_str());
    return true;
}

void SdlPlatform::show_error_dialog(const ErrorDialogRequest& r)
{
    std::fprintf(stderr, "[error %06d]\n%s\n", r.code, sjis_to_utf8(r.text).c_str());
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
