// Input sampling: the 1024 key slots scripts read, the mouse position per
// display in logical coordinates, scripted input from --input, and the
// cursor's auto-hide. The frame clock is in shell/frame_pacing.h.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/frame_pacing.h"
#include "shell/input_script.h"

namespace zv {

struct Engine;
struct BoundArguments;

constexpr int KEY_SLOT_COUNT = 1024;
constexpr int JOYSTICK_COUNT = 16;
constexpr int JOYSTICK_FIRST_SLOT = 384;
constexpr int JOYSTICK_SLOTS = 36;  // up, down, left, right, 32 buttons

// Slots of the mouse.
constexpr int SLOT_ANY_KEY = 0;
constexpr int SLOT_LEFT_BUTTON = 1;
constexpr int SLOT_RIGHT_BUTTON = 2;
constexpr int SLOT_MIDDLE_BUTTON = 4;
constexpr int SLOT_WHEEL_FORWARD = 5;
constexpr int SLOT_WHEEL_BACKWARD = 6;
constexpr int SLOT_MOUSE_MOVED = 7;

constexpr uint8_t RAW_DOWN = 0x80;

struct KeySlot {
    int64_t key_counter = 0;   // frames held (> 0) or since release (< 0)
    uint64_t press_count = 0;
    uint8_t state = 0;         // 0 released, 2 held
};

// One update of a slot from this frame's raw byte (bit 7: down).
void update_key_slot(KeySlot& slot, uint8_t raw);

// The mouse as one display object sees it.
struct DisplayInput {
    bool active = false;  // its window is the active window
    int32_t mouse_x = 0, mouse_y = 0;
    uint8_t outside_screen = 1;
    uint8_t outside_window = 1;
};

// The last state a game controller reported (joystick range, button mask).
struct JoystickRecord {
    uint32_t x = 0x7FFF, y = 0x7FFF;
    uint32_t buttons = 0;
};

// The 36 joystick slots a state holds down: bit s for slot s of the
// joystick (up, down, left, right, then the 32 buttons).
uint64_t joystick_slot_bits(const JoystickRecord& r);

// What --input has pressed on a game controller so far.
struct ScriptedPad {
    uint32_t x = 0x7FFF, y = 0x7FFF;
    uint32_t buttons = 0;
    bool up = false, down = false, left = false, right = false;
};


struct InputState {
    std::array<KeySlot, KEY_SLOT_COUNT> slots{};
    std::array<uint8_t, KEY_SLOT_COUNT> raw{};

    // The system key state (virtual-key code → bit 7 down) kept from the
    // window's key and button events; entries 1, 2 and 4 are the mouse
    // buttons. Shift, Ctrl and Alt (16..18) are derived from their pairs.
    std::array<uint8_t, 256> key_state{};
    // Keys that went down since the last sample (bit 7). A press and its
    // release can both arrive between two samples (a tap, a quick click, a
    // click during a slow frame); the latch makes such a key read as down
    // for one sample, so that the press still counts.
    std::array<uint8_t, 256> key_latch{};
    // The window side of the mouse: wheel notches since the last frame,
    // moved since the last frame, and the cursor in client pixels of the
    // main window.
    int32_t wheel_delta = 0;
    uint8_t mouse_moved = 0;
    int32_t client_x = 0, client_y = 0;
    // Guards the window-side fields (key_state, wheel_delta, mouse_moved,
    // client_x, client_y, joysticks): with the engine thread, events arrive
    // on the main thread while the frame reads them.
    std::mutex window_lock;

    std::array<DisplayInput, 4> displays{};
    int active_display = -1;

    std::array<JoystickRecord, JOYSTICK_COUNT> joysticks{};
    // The same latch for the 36 slots of each joystick (bit s for slot
    // s of the joystick), and the slots that were down at the last update.
    std::array<uint64_t, JOYSTICK_COUNT> pad_latch{};
    std::array<uint64_t, JOYSTICK_COUNT> pad_sampled{};
    int joystick_count = 0;
    bool joysticks_supported = false;

    // Alt+Enter went down and waits for the frame to switch full screen;
    // its Enter is the engine's until it goes up again.
    bool full_screen_shortcut = false;
    bool enter_taken = false;

    // Input switches of the input command.
    uint8_t keyboard_input = 1, mouse_input = 1, joystick_input = 0;

    // The cursor. The auto-hide fields belong to the main display.
    uint8_t cursor_visible = 1;
    uint8_t cursor_request = 0;  // 0 none, 1 show, 2 hide
    uint8_t cursor_mode = 1;     // 0 always hidden, 1 hidden while typing, 2 always shown
    uint32_t auto_hide_delay = 2500;
    uint8_t auto_hide_armed = 0;
    uint32_t auto_hide_since = 0;
    uint8_t show_on_move = 1, show_on_click = 1, show_on_wheel = 1;
    bool menu_bar_shown = false;

    FramePacing pacing;

    // Scripted input (--input), sorted by frame; `next_event` is the first
    // not yet delivered.
    std::vector<InputEvent> script;
    size_t next_event = 0;
    std::array<ScriptedPad, JOYSTICK_COUNT> scripted_pads{};
};

// Start-up: joysticks and the frame timer.
void init_input(Engine& e);
// Main loop, before every frame: the window-side state of this turn.
void sample_input(Engine& e);
// The --input events of the coming frame (the frame counter + 1); a box
// that holds the frame delivers them itself.
void deliver_scripted_input(Engine& e);
// First input step of a frame: the key slots and the cursor.
void update_input_states(Engine& e);

// Shows the cursor if it is hidden (and disarms the auto-hide).
void show_cursor(Engine& e);
// Shows the cursor at once, for a modal box about to open that the player
// answers with the mouse: the auto-hide is cancelled and nothing is left
// for the next frame to apply.
void show_cursor_now(Engine& e);

// The cursor on the desktop: the platform's pointer, or, on a platform
// without one, the last point the main window was given, the window
// standing at the desktop's top-left corner.
void cursor_on_desktop(Engine& e, int& x, int& y);

// Client pixels of the main window to logical coordinates: the view margins
// removed, then scaled from the displayed size to the logical size.
void client_to_logical(int32_t& x, int32_t& y, int32_t view_x, int32_t view_y, int32_t logical_width,
                       int32_t logical_height, int32_t displayed_width, int32_t displayed_height);

// A key of the main window, from the window's events or --input. Alt+Enter
// is the engine's: it asks for the full-screen switch and reaches neither
// the key slots nor the last-key signal. Every other key goes to both.
void window_key_event(Engine& e, int virtual_key, bool down);
// A mouse button or move of the main window, from the window's events or
// --input: an open menu or dialog, or the menu bar, sees it first.
void window_mouse_button(Engine& e, int button, bool down);
void window_mouse_move(Engine& e, int client_x, int client_y);
// Whether Alt+Enter was pressed since the last call.
bool take_full_screen_shortcut(Engine& e);

// Platform events, in the engine's terms (see WindowEvents).
void input_key(Engine& e, int virtual_key, bool down);
void input_mouse_move(Engine& e, int client_x, int client_y);
void input_mouse_button(Engine& e, int button, bool down);
void input_wheel(Engine& e, int notches);
void input_pad_state(Engine& e, int pad, uint32_t x, uint32_t y, uint32_t buttons);

// Commands: frame rate (29), input switches (50) and the cursor (70).
int cmd_frame_rate(Engine& e, const BoundArguments& a);
int cmd_input_switches(Engine& e, const BoundArguments& a);
int cmd_cursor(Engine& e, const BoundArguments& a);

// System variables of the input state: the mouse positions (133..142), key
// counters (144, 147..280) and press counts (281..414). Reads give nullopt
// for other numbers; writes return false for them.
std::optional<int64_t> read_input_variable(Engine& e, uint32_t number, int64_t index);
bool write_input_variable(Engine& e, uint32_t number, int64_t index, int op, int64_t value);

}  // namespace zv
