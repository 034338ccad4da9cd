// The frame-rate, input-switch and cursor commands, and the system
// variables that read and write the key slots and the mouse positions.
#include <algorithm>
#include <climits>

#include "engine/engine.h"
#include "graphics/graphics.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The shapes of the cursor command's argument 7; any other value is the
// arrow.
SystemCursor system_cursor_shape(int64_t value)
{
    static constexpr SystemCursor SHAPES[] = {
        SystemCursor::Arrow,    SystemCursor::IBeam,  SystemCursor::Wait,     SystemCursor::Crosshair,
        SystemCursor::UpArrow,  SystemCursor::SizeNwse, SystemCursor::SizeNesw, SystemCursor::SizeWe,
        SystemCursor::SizeNs,   SystemCursor::SizeAll, SystemCursor::No,      SystemCursor::Hand,
        SystemCursor::AppStarting, SystemCursor::Help};
    return value >= 1 && value <= 13 ? SHAPES[value] : SystemCursor::Arrow;
}

}  // namespace

constexpr CommandArguments FRAME_RATE{"frame_rate"};
constexpr CommandArguments SWITCHES{"input_switches"};
constexpr CommandArguments CURSOR{"cursor_command"};

// Argument 1 sets the frame rate (and restarts the statistics), argument 2
// frame skipping; absent arguments leave them.
int cmd_frame_rate(Engine& e, const BoundArguments& a)
{
    if (auto fps = a.number(FRAME_RATE["fps"]))
        set_frame_rate(e, *fps);
    if (auto skip = a.number(FRAME_RATE["frame_skip"]))
        e.input.pacing.frame_skip = int32_t(*skip != 0);
    return 0;
}

// Arguments 1 to 3: keyboard, joystick and mouse input on or off. Turning
// the mouse off hides the cursor, turning it on shows it.
int cmd_input_switches(Engine& e, const BoundArguments& a)
{
    InputState& in = e.input;
    if (auto keyboard = a.number(SWITCHES["keyboard"]))
        in.keyboard_input = *keyboard != 0;
    if (auto joystick = a.number(SWITCHES["joystick"]))
        in.joystick_input = *joystick != 0;
    if (auto mouse = a.number(SWITCHES["mouse"])) {
        const uint8_t on = *mouse != 0;
        if (in.mouse_input && !on) {
            in.cursor_request = 2;
            in.cursor_visible = 0;
        } else if (!in.mouse_input && on) {
            in.cursor_request = 1;
            in.cursor_visible = 1;
        }
        in.mouse_input = on;
    }
    return 0;
}

// The cursor command: display mode, auto-hide delay and the three show
// switches, and a cursor position in the main window.
int cmd_cursor(Engine& e, const BoundArguments& a)
{
    InputState& in = e.input;
    if (auto mode = a.number(CURSOR["mode"])) {
        if (*mode == 0) {
            if (in.cursor_visible) {
                in.cursor_request = 2;
                in.cursor_visible = 0;
            }
            in.auto_hide_armed = 0;
            in.cursor_mode = 0;
        } else if (*mode == 1) {
            if (!in.auto_hide_armed && !in.cursor_visible)
                show_cursor(e);
            in.cursor_mode = 1;
        } else if (*mode == 2) {
            show_cursor(e);
            in.auto_hide_armed = 0;
            in.cursor_mode = 2;
        }
    }
    if (auto delay = a.number(CURSOR["hide_delay"]))
        in.auto_hide_delay = uint32_t(std::clamp<int64_t>(*delay, 0, UINT32_MAX));
    if (auto on = a.number(CURSOR["show_on_move"]))
        in.show_on_move = *on != 0;
    if (auto on = a.number(CURSOR["show_on_click"]))
        in.show_on_click = *on != 0;
    if (auto on = a.number(CURSOR["show_on_wheel"]))
        in.show_on_wheel = *on != 0;
    // The position is in the main display's logical pixels, unscaled; the
    // window side sees it as a client point past the view margin.
    int32_t client_x, client_y;
    {
        std::lock_guard lock(in.window_lock);
        if (auto x = a.number(CURSOR["x"])) {
            in.displays[0].mouse_x = int32_t(std::clamp<int64_t>(*x, INT32_MIN / 2, INT32_MAX / 2));
            in.client_x = in.displays[0].mouse_x + e.display.view_x;
        }
        if (auto y = a.number(CURSOR["y"])) {
            in.displays[0].mouse_y = int32_t(std::clamp<int64_t>(*y, INT32_MIN / 2, INT32_MAX / 2));
            in.client_y = in.displays[0].mouse_y + e.display.view_y;
        }
        client_x = in.client_x;
        client_y = in.client_y;
    }
    // Outside the lock: the window's thread takes it while it moves the
    // pointer.
    if (a.has(CURSOR["x"]) || a.has(CURSOR["y"]))
        e.platform.move_cursor(client_x, client_y);
    if (auto shape = a.number(CURSOR["shape"]))
        e.platform.set_system_cursor(system_cursor_shape(*shape));
    if (a.has(CURSOR["layer"])) {
        std::string path;
        ObjectNode* node = find_named_layer(e, a.text(CURSOR["layer"]), path);
        SavedLayerAttributes layer;
        std::string pixels;
        if (!node || !saved_layer_of(node, layer, pixels) || pixels.empty())
            return 0;
        // A picture without an alpha channel is opaque whatever its fourth
        // bytes hold.
        if (!layer.has_alpha)
            for (size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = char(0xFF);
        // The hot spot must lie on the picture for the window system.
        const int hot_x = std::clamp(int(uint16_t(a.number_or(CURSOR["hot_x"], 0))), 0, layer.width - 1);
        const int hot_y = std::clamp(int(uint16_t(a.number_or(CURSOR["hot_y"], 0))), 0, layer.height - 1);
        if (!e.platform.set_picture_cursor(reinterpret_cast<const uint8_t*>(pixels.data()), layer.width, layer.height,
                                           size_t(layer.width) * 4, hot_x, hot_y))
            e.platform.message_box("", "CURSOR CreateIconIndirect \x83\x47\x83\x89\x81\x5B");  // エラー
    }
    return 0;
}

namespace {

// The key slot a system variable addresses, or -1 for none. Counters and
// press counts reach the keyboard and mouse through the project's keymap,
// the joysticks by the subscript.
int64_t addressed_slot(const Engine& e, uint32_t number, int64_t index, bool write)
{
    const auto& keymap = e.vm.commands.keymap;
    auto joystick_direction = [&](uint32_t first) {
        return index >= 0 && index < JOYSTICK_COUNT ? JOYSTICK_FIRST_SLOT + JOYSTICK_SLOTS * index + (number - first)
                                                    : -1;
    };
    auto joystick_button = [&] {
        return index >= 0 && index < 32 * JOYSTICK_COUNT
                   ? JOYSTICK_FIRST_SLOT + 4 + JOYSTICK_SLOTS * (index / 32) + index % 32
                   : -1;
    };
    if (number == 144)
        return index >= 1 && index < KEY_SLOT_COUNT ? index : write && index == 0 ? 0 : -1;
    if (number >= 147 && number <= 275)
        return keymap[number - 147];
    if (number >= 276 && number <= 279)
        return joystick_direction(276);
    if (number == 280)
        return joystick_button();
    // Reads of press counts stop at 408; writes reach 409.
    if (number >= 281 && number <= (write ? 409u : 408u))
        return keymap[number - 281];
    if (number >= 410 && number <= 413)
        return joystick_direction(410);
    if (number == 414)
        return joystick_button();
    return -1;
}

bool is_press_count(uint32_t number) { return number >= 281 && number <= 414; }

}  // namespace

std::optional<int64_t> read_input_variable(Engine& e, uint32_t number, int64_t index)
{
    const InputState& in = e.input;
    if (number >= 133 && number <= 142) {
        // 133 and 134 are display 0's x, 135..137 displays 1..3; the same
        // for y from 138.
        const bool y = number >= 138;
        const uint32_t k = number - (y ? 138 : 133);
        const DisplayInput& d = in.displays[k <= 1 ? 0 : k - 1];
        return y ? d.mouse_y : d.mouse_x;
    }
    if (number == 144 || (number >= 147 && number <= 414)) {
        const int64_t slot = addressed_slot(e, number, index, false);
        if (slot < 0)
            return 0;
        const KeySlot& s = in.slots[size_t(slot)];
        return is_press_count(number) ? int64_t(s.press_count) : s.key_counter;
    }
    return std::nullopt;
}

bool write_input_variable(Engine& e, uint32_t number, int64_t index, int op, int64_t value)
{
    if (number != 144 && !(number >= 147 && number <= 414))
        return false;
    const int64_t slot = addressed_slot(e, number, index, true);
    if (slot < 0)
        return true;
    KeySlot& s = e.input.slots[size_t(slot)];
    if (is_press_count(number)) {
        int64_t count = int64_t(s.press_count);
        apply_integer_operator(op, count, value);
        s.press_count = uint64_t(count);
    } else {
        apply_integer_operator(op, s.key_counter, value);
    }
    return true;
}

}  // namespace zv
