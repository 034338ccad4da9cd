// Input sampling: the window's events become raw bytes of the key slots,
// which are folded into the slot counters once per frame; the mouse is
// converted into each display's logical coordinates; the cursor hides while
// the keyboard is used.
#include "shell/input.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/keys.h"
#include "engine/engine.h"

namespace zv {

// Counters wrap instead of overflowing: a script may write any value.
void update_key_slot(KeySlot& s, uint8_t raw)
{
    const bool down = (raw & RAW_DOWN) != 0;
    if (s.state == 0) {
        if (down) {
            s.key_counter = 1;
            s.state = 2;
            s.press_count += 1;
        } else {
            s.key_counter = int64_t(uint64_t(s.key_counter) - 1);
        }
    } else if (down) {
        s.key_counter = int64_t(uint64_t(s.key_counter) + 1);
    } else {
        s.key_counter = -1;
        s.state = 0;
    }
}

void init_input(Engine& e)
{
    InputState& in = e.input;
    // Controllers come and go while the game runs, so all 16 joysticks are
    // always there; one that was never connected rests at the centre.
    in.joysticks_supported = true;
    in.joystick_count = JOYSTICK_COUNT;
    in.joystick_input = 1;
    in.pacing = FramePacing{};
}

uint64_t joystick_slot_bits(const JoystickRecord& r)
{
    uint64_t bits = uint64_t(r.buttons) << 4;
    if (r.y < PAD_AXIS_CENTRE)
        bits |= 1u << 0;
    if (r.y > PAD_AXIS_CENTRE)
        bits |= 1u << 1;
    if (r.x < PAD_AXIS_CENTRE)
        bits |= 1u << 2;
    if (r.x > PAD_AXIS_CENTRE)
        bits |= 1u << 3;
    return bits;
}

// ---- platform events ----

namespace {

// Shift, Ctrl and Alt are down while either key of their pair is.
void derive_pair_keys(InputState& in)
{
    for (int generic = 16; generic <= 18; ++generic) {
        const int left = 160 + 2 * (generic - 16);
        in.key_state[size_t(generic)] = (in.key_state[size_t(left)] | in.key_state[size_t(left + 1)]) & RAW_DOWN;
    }
}

}  // namespace

void input_key(Engine& e, int virtual_key, bool down)
{
    if (virtual_key <= 0 || virtual_key > 255)
        return;
    InputState& in = e.input;
    std::lock_guard lock(in.window_lock);
    in.key_state[size_t(virtual_key)] = down ? RAW_DOWN : 0;
    if (down)
        in.key_latch[size_t(virtual_key)] = RAW_DOWN;
    if (virtual_key >= 160 && virtual_key <= 165) {
        derive_pair_keys(in);
        if (down)
            in.key_latch[size_t(16 + (virtual_key - 160) / 2)] = RAW_DOWN;
    }
}

void window_key_event(Engine& e, int virtual_key, bool down)
{
    constexpr int ENTER = 13, ALT = 18;
    InputState& in = e.input;
    // An open menu or dialog, or the menu bar's Alt and F10, take the key.
    if (menus_key(e, virtual_key, down))
        return;
    if (virtual_key == ENTER) {
        std::lock_guard lock(in.window_lock);
        if (down && (in.key_state[ALT] & RAW_DOWN)) {
            in.full_screen_shortcut = true;
            in.enter_taken = true;
            return;
        }
        if (!down && in.enter_taken) {
            in.enter_taken = false;
            return;
        }
    }
    if (down)
        display_key_pressed(e, virtual_key);
    input_key(e, virtual_key, down);
}

void window_mouse_button(Engine& e, int button, bool down)
{
    int32_t x = 0, y = 0;
    {
        std::lock_guard lock(e.input.window_lock);
        x = e.input.client_x;
        y = e.input.client_y;
    }
    if (menus_mouse_button(e, button, down, x, y))
        return;
    if (down)
        display_mouse_button_pressed(e, button);
    input_mouse_button(e, button, down);
}

void window_mouse_move(Engine& e, int client_x, int client_y)
{
    menus_mouse_move(e, client_x, client_y);
    input_mouse_move(e, client_x, client_y);
}

bool take_full_screen_shortcut(Engine& e)
{
    std::lock_guard lock(e.input.window_lock);
    return std::exchange(e.input.full_screen_shortcut, false);
}

void input_mouse_move(Engine& e, int client_x, int client_y)
{
    std::lock_guard lock(e.input.window_lock);
    e.input.client_x = client_x;
    e.input.client_y = client_y;
    e.input.mouse_moved = RAW_DOWN;
}

void input_mouse_button(Engine& e, int button, bool down)
{
    if (button != 1 && button != 2 && button != 4)
        return;
    std::lock_guard lock(e.input.window_lock);
    e.input.key_state[size_t(button)] = down ? RAW_DOWN : 0;
    if (down)
        e.input.key_latch[size_t(button)] = RAW_DOWN;
}

void input_wheel(Engine& e, int notches)
{
    std::lock_guard lock(e.input.window_lock);
    const int64_t sum = int64_t(e.input.wheel_delta) + notches;
    e.input.wheel_delta = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void input_pad_state(Engine& e, int pad, uint32_t x, uint32_t y, uint32_t buttons)
{
    if (pad < 0 || pad >= JOYSTICK_COUNT)
        return;
    std::lock_guard lock(e.input.window_lock);
    const JoystickRecord r{x, y, buttons};
    e.input.joysticks[size_t(pad)] = r;
    e.input.pad_latch[size_t(pad)] |= joystick_slot_bits(r);
}

// ---- scripted input ----

namespace {

// Logical coordinates of the main display back to client pixels, rounded
// away from zero so that client_to_logical gives the same point again.
int32_t logical_to_client_axis(int32_t v, int32_t view, int32_t logical, int32_t displayed)
{
    if (displayed == 0 || logical <= 0)
        return int32_t(std::clamp<int64_t>(int64_t(v) + view, INT32_MIN, INT32_MAX));
    const int64_t num = int64_t(v) * displayed;
    int64_t c = num / logical;
    if (num % logical != 0)
        c += num > 0 ? 1 : -1;
    return int32_t(std::clamp<int64_t>(c + view, INT32_MIN, INT32_MAX));
}

void deliver_event(Engine& e, const InputEvent& ev)
{
    InputState& in = e.input;
    // The same calls the window's event sink makes.
    switch (ev.kind) {
    case InputEvent::Kind::Key:
        window_key_event(e, ev.code, ev.down);
        break;
    case InputEvent::Kind::MouseMove: {
        const DisplayState& d = e.display;
        const int32_t lw = int32_t(e.displays[0].width), lh = int32_t(e.displays[0].height);
        window_mouse_move(e, logical_to_client_axis(ev.x, d.view_x, lw, d.presentation_width),
                          logical_to_client_axis(ev.y, d.view_y, lh, d.presentation_height));
        break;
    }
    case InputEvent::Kind::MouseButton:
        window_mouse_button(e, ev.code, ev.down);
        break;
    case InputEvent::Kind::Text:
        menus_text(e, ev.text);
        break;
    case InputEvent::Kind::Menu:
        menus_choose(e, ev.id);
        break;
    case InputEvent::Kind::Dismiss:
        menus_dismiss(e);
        break;
    case InputEvent::Kind::Close:
        // Reaches the window's events at the next pump, as the close box.
        e.platform.post_close();
        break;
    case InputEvent::Kind::Wheel:
        input_wheel(e, ev.x);
        break;
    case InputEvent::Kind::PadButton:
    case InputEvent::Kind::PadAxis: {
        ScriptedPad& p = in.scripted_pads[size_t(ev.code)];
        if (ev.kind == InputEvent::Kind::PadAxis) {
            (ev.x == 0 ? p.x : p.y) = uint32_t(ev.y);
        } else {
            const PadButtonInfo& b = pad_buttons()[size_t(ev.x)];
            switch (b.control) {
            case PadControl::Button:
                p.buttons = ev.down ? p.buttons | (1u << b.bit) : p.buttons & ~(1u << b.bit);
                break;
            case PadControl::DpadUp:
                p.up = ev.down;
                break;
            case PadControl::DpadDown:
                p.down = ev.down;
                break;
            case PadControl::DpadLeft:
                p.left = ev.down;
                break;
            case PadControl::DpadRight:
                p.right = ev.down;
                break;
            }
        }
        // The d-pad wins over the axis value, as on a real controller.
        auto axis = [](bool low, bool high, uint32_t value) {
            return low != high ? (low ? PAD_AXIS_MIN : PAD_AXIS_MAX) : value;
        };
        input_pad_state(e, ev.code, axis(p.left, p.right, p.x), axis(p.up, p.down, p.y), p.buttons);
        break;
    }
    }
}

}  // namespace

// Events of frame N arrive just before run_frame of frame N.
void deliver_scripted_input(Engine& e)
{
    InputState& in = e.input;
    const int64_t frame = int64_t(e.proc.frame_counter) + 1;
    while (in.next_event < in.script.size() && in.script[in.next_event].frame <= frame)
        deliver_event(e, in.script[in.next_event++]);
}

// ---- sampling ----

void client_to_logical(int32_t& x, int32_t& y, int32_t view_x, int32_t view_y, int32_t logical_width,
                       int32_t logical_height, int32_t displayed_width, int32_t displayed_height)
{
    int64_t lx = int64_t(x) - view_x, ly = int64_t(y) - view_y;
    if (displayed_width != 0)
        lx = lx * logical_width / displayed_width;
    if (displayed_height != 0)
        ly = ly * logical_height / displayed_height;
    x = int32_t(std::clamp<int64_t>(lx, INT32_MIN, INT32_MAX));
    y = int32_t(std::clamp<int64_t>(ly, INT32_MIN, INT32_MAX));
}

void sample_input(Engine& e)
{
    deliver_scripted_input(e);
    InputState& in = e.input;
    // The sub-windows' places and the desktop cursor are asked for before
    // the lock: the main thread answers them, and its events take the lock.
    std::array<WindowInfo, 4> windows{};
    for (size_t d = 1; d < windows.size(); ++d)
        if (e.displays[d].window_state == 1)
            windows[d] = e.platform.window_info(int(d));
    int desktop_x = 0, desktop_y = 0;
    const bool real_cursor = e.platform.cursor_position(desktop_x, desktop_y);
    std::lock_guard lock(in.window_lock);
    if (!real_cursor) {
        desktop_x = in.client_x;
        desktop_y = in.client_y;
    }

    // The active display. A minimised window is never the active one.
    // Without an active window every key reads as released.
    in.displays[0].active =
        e.platform.has_main_window() && e.proc.main_window_active && !e.display.minimised;
    for (size_t d = 1; d < in.displays.size(); ++d) {
        in.displays[d].active = e.displays[d].active && windows[d].exists && !windows[d].minimised;
    }
    for (size_t d = 0; d < in.displays.size(); ++d)
        e.displays[d].active = in.displays[d].active;
    in.active_display = -1;
    for (int d = 0; d < 4; ++d)
        if (in.displays[size_t(d)].active) {
            in.active_display = d;
            break;
        }
    if (in.active_display < 0) {
        in.raw.fill(0);
        in.key_state.fill(0);
        in.key_latch.fill(0);
        return;
    }
    // A key that went down since the last sample reads as down, unless it
    // was down at the last sample already: a hold goes on as it was.
    for (size_t k = 0; k < in.key_state.size(); ++k)
        in.raw[k] = in.key_state[k] | (in.key_latch[k] & uint8_t(~in.raw[k]));
    in.key_latch.fill(0);

    // The cursor in each display's logical coordinates.
    const DisplayState& view = e.display;
    for (size_t d = 0; d < in.displays.size(); ++d) {
        DisplayInput& di = in.displays[d];
        const int32_t w = int32_t(e.displays[d].width), h = int32_t(e.displays[d].height);
        if (d != 0 && windows[d].exists) {
            // A sub-window shows its picture unscaled: the client point is
            // the logical point.
            di.mouse_x = desktop_x - windows[d].client_x;
            di.mouse_y = desktop_y - windows[d].client_y;
            di.outside_screen = di.mouse_x < 0 || di.mouse_y < 0 || di.mouse_x >= w || di.mouse_y >= h;
            di.outside_window = di.outside_screen;
            continue;
        }
        if (d != 0 || !e.platform.has_main_window()) {
            di.mouse_x = di.mouse_y = 0;
            di.outside_screen = di.outside_window = 1;
            continue;
        }
        int32_t x = in.client_x, y = in.client_y;
        client_to_logical(x, y, view.view_x, view.view_y, w, h, view.presentation_width, view.presentation_height);
        di.mouse_x = x;
        di.mouse_y = y;
        di.outside_screen = x < 0 || y < 0 || x >= w || y >= h;
        // The margins around the picture belong to the window.
        int32_t mx = view.view_x, my = view.view_y;
        client_to_logical(mx, my, 0, 0, w, h, view.presentation_width, view.presentation_height);
        di.outside_window = di.outside_screen && (x < -mx || y < -my || x >= w + mx || y >= h + my);
    }
}

// ---- the key slots ----

namespace {

void update_mouse_slots(InputState& in)
{
    if (in.active_display >= 0 && in.displays[size_t(in.active_display)].outside_window) {
        // A button held while the cursor leaves stays held; new presses,
        // the wheel and movement outside the window are not seen.
        for (int s : {SLOT_LEFT_BUTTON, SLOT_RIGHT_BUTTON, SLOT_MIDDLE_BUTTON, SLOT_WHEEL_FORWARD,
                      SLOT_WHEEL_BACKWARD, SLOT_MOUSE_MOVED})
            if (in.slots[size_t(s)].key_counter <= 0)
                in.raw[size_t(s)] = 0;
    } else {
        if (in.wheel_delta > 0)
            in.raw[SLOT_WHEEL_FORWARD] = RAW_DOWN;
        if (in.wheel_delta < 0)
            in.raw[SLOT_WHEEL_BACKWARD] = RAW_DOWN;
        in.raw[SLOT_MOUSE_MOVED] = in.mouse_moved;
    }
    for (int s = SLOT_LEFT_BUTTON; s <= SLOT_MOUSE_MOVED; ++s)
        update_key_slot(in.slots[size_t(s)], in.raw[size_t(s)]);
}

void update_keyboard_slots(InputState& in)
{
    uint8_t any = 0;
    for (const KeyInfo& k : keyboard_keys()) {
        const uint8_t raw = in.raw[k.virtual_key];
        update_key_slot(in.slots[k.virtual_key], raw);
        any |= raw & RAW_DOWN;
    }
    in.raw[SLOT_ANY_KEY] = any;
    update_key_slot(in.slots[SLOT_ANY_KEY], any);
}

// The joysticks are sampled here, from the state they last reported and
// what went down since the last sample, as the keys are in sample_input.
void update_joystick_slots(InputState& in)
{
    for (int j = 0; j < in.joystick_count; ++j) {
        const size_t pad = size_t(j);
        const uint64_t bits = joystick_slot_bits(in.joysticks[pad]) | (in.pad_latch[pad] & ~in.pad_sampled[pad]);
        in.pad_sampled[pad] = bits;
        in.pad_latch[pad] = 0;
        const size_t base = size_t(JOYSTICK_FIRST_SLOT + JOYSTICK_SLOTS * j);
        for (size_t s = 0; s < JOYSTICK_SLOTS; ++s) {
            in.raw[base + s] = (bits >> s) & 1u ? RAW_DOWN : 0;
            update_key_slot(in.slots[base + s], in.raw[base + s]);
        }
    }
}

bool held(const InputState& in, int slot) { return in.slots[size_t(slot)].key_counter > 0; }

// The cursor hides a while after the keyboard is used and comes back with
// the mouse.
void update_cursor(Engine& e)
{
    InputState& in = e.input;
    if (in.cursor_mode == 1 && !in.auto_hide_armed && held(in, SLOT_ANY_KEY)) {
        in.auto_hide_armed = 1;
        in.auto_hide_since = e.now_ms();
    }
    if (!in.auto_hide_armed)
        return;
    if (in.auto_hide_since + in.auto_hide_delay < in.pacing.frame_time && in.cursor_visible == 1) {
        in.cursor_request = 2;
        in.cursor_visible = 0;
    }
    if (in.cursor_mode != 1)
        return;
    const bool show = in.displays[0].outside_window || in.menu_bar_shown ||
                      (held(in, SLOT_MOUSE_MOVED) && in.show_on_move) ||
                      ((held(in, SLOT_LEFT_BUTTON) || held(in, SLOT_RIGHT_BUTTON) || held(in, SLOT_MIDDLE_BUTTON)) &&
                       in.show_on_click) ||
                      ((held(in, SLOT_WHEEL_FORWARD) || held(in, SLOT_WHEEL_BACKWARD)) && in.show_on_wheel);
    if (show) {
        in.auto_hide_armed = 0;
        show_cursor(e);
    }
}

}  // namespace

void show_cursor(Engine& e)
{
    InputState& in = e.input;
    if (in.cursor_visible == 0) {
        in.auto_hide_armed = 0;
        in.cursor_request = 1;
        in.cursor_visible = 1;
    }
}

void cursor_on_desktop(Engine& e, int& x, int& y)
{
    if (e.platform.cursor_position(x, y))
        return;
    std::lock_guard lock(e.input.window_lock);
    x = e.input.client_x;
    y = e.input.client_y;
}

void show_cursor_now(Engine& e)
{
    InputState& in = e.input;
    in.auto_hide_armed = 0;
    in.cursor_visible = 1;
    in.cursor_request = 0;
    e.platform.set_cursor_visible(true);
}

void update_input_states(Engine& e)
{
    InputState& in = e.input;
    {
        std::lock_guard lock(in.window_lock);
        if (in.mouse_input)
            update_mouse_slots(in);
        in.wheel_delta = 0;
        in.mouse_moved = 0;
        if (in.keyboard_input)
            update_keyboard_slots(in);
        if (in.joysticks_supported && in.joystick_input)
            update_joystick_slots(in);
        else
            in.pad_latch.fill(0);
    }

    update_cursor(e);
    if (in.cursor_request != 0) {
        e.platform.set_cursor_visible(in.cursor_request == 1);
        in.cursor_request = 0;
    }
}

}  // namespace zv
