// The real backend: an SDL2 window, SDL events and SDL message boxes.
#include <SDL.h>

#include <string>

#include "common/sjis.h"
#include "platform/platform.h"

namespace zv {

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

class SdlPlatform final : public Platform {
public:
    SdlPlatform() : clock_(create_real_clock()) {}
    ~SdlPlatform() override
    {
        destroy_main_window();
        SDL_Quit();
    }

    bool headless() const override { return false; }
    Clock& clock() override { return *clock_; }

    DesktopInfo desktop() override
    {
        DesktopInfo d;
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            d.width = mode.w;
            d.height = mode.h;
            d.bits_per_pixel = int(SDL_BITSPERPIXEL(mode.format));
            if (d.bits_per_pixel < 24)
                d.bits_per_pixel = 32;
            d.refresh = mode.refresh_rate;
        }
        return d;
    }

    bool create_main_window(const WindowSpec& spec) override
    {
        Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
        flags |= spec.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if (spec.sizing_border)
            flags |= SDL_WINDOW_RESIZABLE;
        if (!spec.framed)
            flags |= SDL_WINDOW_BORDERLESS;
        window_ = SDL_CreateWindow(sjis_to_utf8(spec.title).c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, spec.width, spec.height, flags);
        return window_ != nullptr;
    }
    bool has_main_window() const override { return window_ != nullptr; }
    void show_main_window() override
    {
        if (window_)
            SDL_ShowWindow(window_);
    }
    void raise_main_window() override
    {
        if (window_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED))
            SDL_RaiseWindow(window_);
    }
    void destroy_main_window() override
    {
        if (window_)
            SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    void post_close() override { close_pending_ = true; }

    void pump_events(WindowEvents& sink) override
    {
        if (close_pending_) {
            close_pending_ = false;
            sink.on_close_requested();
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            switch (ev.type) {
            case SDL_QUIT:
                sink.on_close_requested();
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
                    sink.on_close_requested();
                else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                    sink.on_active_changed(true);
                else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    sink.on_active_changed(false);
                break;
            default:
                break;
            }
        }
    }

    void message_box(std::string_view caption, std::string_view text) override
    {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, sjis_to_utf8(caption).c_str(),
                                 sjis_to_utf8(text).c_str(), nullptr);
    }

    void show_error_dialog(const ErrorDialogRequest& r) override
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
            buttons[count++] = {r.debug_mode && r.edit_enabled ? 0u : Uint32(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT),
                                2, exit.c_str()};
            SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, window_, caption.c_str(), text.c_str(), count,
                                   buttons, nullptr};
            int pressed = 2;
            if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed != 1)
                return;
            if (r.open_editor)
                r.open_editor();
        }
    }

private:
    std::unique_ptr<Clock> clock_;
    SDL_Window* window_ = nullptr;
    bool close_pending_ = false;
};

}  // namespace

std::unique_ptr<Platform> create_sdl_platform(std::string& why_not)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why_not = SDL_GetError();
        return nullptr;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        why_not = "no display";
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<SdlPlatform>();
}

}  // namespace zv
