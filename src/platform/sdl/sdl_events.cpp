// The event pump: window events, keys as virtual-key codes, the mouse in
// drawable pixels, game controllers as joystick states, and dropped files.
#include <filesystem>
#include <system_error>

#include "platform/keys.h"
#include "platform/sdl/sdl_platform.h"

namespace zv::sdl {

namespace {

int button_code(Uint8 sdl_button)
{
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    }
    return 0;
}

// A dropped folder is passed on with a trailing '/'.
std::string dropped_path(const char* file)
{
    std::string path = file;
    std::error_code ec;
    if (!path.empty() && path.back() != '/' && std::filesystem::is_directory(path, ec))
        path += '/';
    return path;
}

}  // namespace

void SdlPlatform::handle_key(const SDL_KeyboardEvent& key, WindowEvents& sink)
{
    // Auto-repeat does not change what is held.
    if (key.repeat)
        return;
    const SDL_Scancode code = key.keysym.scancode;
    std::optional<int> vk = virtual_key_by_name(SDL_GetScancodeName(code));
    if (!vk)
        vk = virtual_key_by_usb_usage(int(code));
    if (vk)
        sink.on_key(*vk, key.state == SDL_PRESSED);
}

void SdlPlatform::open_pad(int device_index)
{
    if (!SDL_IsGameController(device_index))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (const Pad& pad : pads_)
        if (pad.controller && pad.instance == id)
            return;
    for (Pad& pad : pads_) {
        if (pad.controller)
            continue;
        pad.controller = SDL_GameControllerOpen(device_index);
        if (pad.controller) {
            pad.instance = id;
            pad.sent = false;
        }
        return;
    }
}

void SdlPlatform::close_pad(SDL_JoystickID instance)
{
    for (Pad& pad : pads_)
        if (pad.controller && pad.instance == instance) {
            SDL_GameControllerClose(pad.controller);
            pad.controller = nullptr;
            pad.instance = -1;
        }
}

// The controller's buttons, d-pad and left stick as one joystick state; a
// removed controller reads centred with nothing pressed. `pressed` (a
// button of a button-down event) counts as down whatever the controller
// says now: the state is read after the queue is drained, when a quick tap
// may already be over.
void SdlPlatform::send_pad_state(int slot, WindowEvents& sink, int pressed)
{
    Pad& pad = pads_[size_t(slot)];
    uint32_t buttons = 0;
    bool up = false, down = false, left = false, right = false;
    int stick_x = 0, stick_y = 0;
    if (pad.controller) {
        for (const PadButtonInfo& b : pad_buttons()) {
            const std::string name(b.name);
            const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
            if (button == SDL_CONTROLLER_BUTTON_INVALID ||
                (button != pressed && !SDL_GameControllerGetButton(pad.controller, button)))
                continue;
            switch (b.control) {
            case PadControl::Button:
                buttons |= 1u << b.bit;
                break;
            case PadControl::DpadUp:
                up = true;
                break;
            case PadControl::DpadDown:
                down = true;
                break;
            case PadControl::DpadLeft:
                left = true;
                break;
            case PadControl::DpadRight:
                right = true;
                break;
            }
        }
        stick_x = SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTX);
        stick_y = SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTY);
    }
    const uint32_t x = pad_axis(left, right, stick_x);
    const uint32_t y = pad_axis(up, down, stick_y);
    if (pad.sent && x == pad.x && y == pad.y && buttons == pad.buttons)
        return;
    pad.x = x;
    pad.y = y;
    pad.buttons = buttons;
    pad.sent = true;
    sink.on_pad_state(slot, x, y, buttons);
}

// Window state is reported after the queue is drained, in a fixed order:
// minimised, maximised or restored, then the size, so the engine knows the
// window's mode before it sees the size that comes with it. The size is the
// one the drawable has now, not one from an older event.
void SdlPlatform::report_window_state(WindowEvents& sink, bool moved)
{
    if (!window_)
        return;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    const bool minimised = flags & SDL_WINDOW_MINIMIZED;
    if (minimised != reported_minimised_) {
        reported_minimised_ = minimised;
        sink.on_minimised(minimised);
    }
    // In full screen the window system's maximised flag means nothing.
    const bool maximised = flags & SDL_WINDOW_MAXIMIZED;
    if (!full_screen_ && !minimised && maximised != reported_maximised_) {
        reported_maximised_ = maximised;
        if (maximised)
            sink.on_maximise_requested();
        else
            sink.on_restored();
    }
    if (!minimised && window_) {
        int w = 0, h = 0;
        client_size(w, h);
        if (w > 0 && h > 0 && (w != reported_width_ || h != reported_height_)) {
            reported_width_ = w;
            reported_height_ = h;
            sink.on_client_resized(w, h);
        }
    }
    if (moved && window_)
        sink.on_moved();
}

void SdlPlatform::pump_events(WindowEvents& sink)
{
    if (close_pending_) {
        close_pending_ = false;
        sink.on_close_requested();
    }
    bool moved = false;
    bool exposed = false;
    bool pads_changed = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (handle_sub_window_event(ev, sink))
            continue;
        switch (ev.type) {
        // SDL_QUIT comes only from a signal (the last window's close is not
        // a quit): the same request as the close box.
        case SDL_QUIT:
            sink.on_close_requested();
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                sink.on_close_requested();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                sink.on_active_changed(true);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                sink.on_active_changed(false);
                break;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                moved = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                exposed = true;
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handle_key(ev.key, sink);
            break;
        case SDL_MOUSEMOTION: {
            double sx, sy;
            drawable_scale(sx, sy);
            sink.on_mouse_move(int(ev.motion.x * sx), int(ev.motion.y * sy) - (full_screen_ ? 0 : top_));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
                double sx, sy;
                drawable_scale(sx, sy);
                sink.on_window_left_click(0, int(ev.button.x * sx), int(ev.button.y * sy));
            }
            if (int b = button_code(ev.button.button))
                sink.on_mouse_button(b, ev.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_TEXTINPUT:
            if (text_input_)
                sink.on_text_input(ev.text.text);
            break;
        case SDL_TEXTEDITING:
            if (text_input_)
                sink.on_text_editing(ev.edit.text);
            break;
        case SDL_MOUSEWHEEL: {
            int notches = ev.wheel.y;
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            if (notches != 0)
                sink.on_wheel(notches);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            open_pad(ev.cdevice.which);
            pads_changed = true;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            // Each press is reported at once, so that a press released
            // before the end of the queue still reaches the engine.
            for (int slot = 0; slot < MAX_PADS; ++slot)
                if (pads_[size_t(slot)].controller && pads_[size_t(slot)].instance == ev.cbutton.which)
                    send_pad_state(slot, sink, ev.cbutton.button);
            pads_changed = true;
            break;
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            pads_changed = true;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (int slot = 0; slot < MAX_PADS; ++slot)
                if (pads_[size_t(slot)].controller && pads_[size_t(slot)].instance == ev.cdevice.which) {
                    close_pad(ev.cdevice.which);
                    send_pad_state(slot, sink);
                }
            break;
        case SDL_DROPBEGIN:
            dropping_ = true;
            drops_.clear();
            break;
        case SDL_DROPFILE:
            if (ev.drop.file) {
                drops_.push_back(dropped_path(ev.drop.file));
                SDL_free(ev.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE:
            dropping_ = false;
            if (!drops_.empty())
                sink.on_files_dropped(drops_);
            drops_.clear();
            break;
        default:
            break;
        }
    }
    // Files dropped without the begin and complete events form one drop.
    if (!dropping_ && !drops_.empty()) {
        sink.on_files_dropped(drops_);
        drops_.clear();
    }
    if (pads_changed)
        for (int slot = 0; slot < MAX_PADS; ++slot)
            if (pads_[size_t(slot)].controller)
                send_pad_state(slot, sink);
    follow_drag();
    tray_.process();
    if (const int click = tray_.take_click())
        sink.on_tray_clicked(click == 2);
    report_window_state(sink, moved);
    // Pictures of the engine thread are shown here; an uncovered window
    // shows its last picture again until the next one comes.
    if (!show_pending_picture() && exposed)
        show_again();
}

}  // namespace zv::sdl
