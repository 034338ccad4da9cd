// The keys and game-controller buttons the engine knows, in terms every
// backend can share.
//
// Keyboard: scripts see the 117 keyboard keys by their Windows virtual-key
// code (the key slot number). Each key also has the name SDL gives its
// scancode (SDL_GetScancodeName) and its USB HID keyboard usage, which is
// the SDL_Scancode value, so a backend can translate either way without a
// table of its own. Names are matched without regard to ASCII case.
//
// Three codes have no physical key of their own: 16 Shift, 17 Ctrl and
// 18 Alt are down while either the left or the right key of the pair is
// down (as the system key state reports them). Their usage is 0; the input
// side derives them from 160..165.
//
// Game controllers: the buttons map onto bits of the joystick button mask
// (joystick button b + 1 is bit b). The d-pad and the left stick do not take
// button bits: together they drive the X and Y axes of the joystick range
// 0..0xFFFF, whose exact centre 0x7FFF means "no direction".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zv {

struct KeyInfo {
    uint8_t virtual_key;     // Windows virtual-key code = key slot
    std::string_view name;   // SDL scancode name
    uint16_t usb_usage;      // USB HID keyboard usage (SDL_Scancode); 0: none
};

constexpr size_t KEYBOARD_KEY_COUNT = 117;

// The keyboard keys in ascending virtual-key order: the order in which the
// key slots are updated each frame.
std::span<const KeyInfo, KEYBOARD_KEY_COUNT> keyboard_keys();

// Lookups; nullptr / nullopt when the key is not one of the 117.
const KeyInfo* key_by_virtual_key(int virtual_key);
// Case-insensitive; also accepts the extra names below.
std::optional<int> virtual_key_by_name(std::string_view name);
std::optional<int> virtual_key_by_usb_usage(int usage);

// Further SDL names that reach one of the keys: "Keypad Enter" is Return
// (Windows gives both the same code).
struct KeyAlias {
    std::string_view name;
    uint16_t usb_usage;
    uint8_t virtual_key;
};
std::span<const KeyAlias> key_aliases();

// ---- game controllers ----

enum class PadControl : uint8_t { Button, DpadUp, DpadDown, DpadLeft, DpadRight };

struct PadButtonInfo {
    std::string_view name;   // SDL game controller button name
    PadControl control;
    uint8_t bit;             // joystick button bit, for PadControl::Button
};

std::span<const PadButtonInfo> pad_buttons();
// Case-insensitive.
const PadButtonInfo* pad_button_by_name(std::string_view name);

constexpr uint32_t PAD_AXIS_MIN = 0;
constexpr uint32_t PAD_AXIS_CENTRE = 0x7FFF;
constexpr uint32_t PAD_AXIS_MAX = 0xFFFF;
// Stick values (-32768..32767) closer to the centre than this read as centre:
// a stick at rest never sits exactly at 0.
constexpr int PAD_STICK_DEAD_ZONE = 8000;

// One joystick axis from the d-pad pair pressed towards the low end
// (`towards_min`: up or left) or the high end, and the stick value. The
// d-pad wins over the stick; both d-pad directions at once cancel.
uint32_t pad_axis(bool towards_min, bool towards_max, int stick);

}  // namespace zv
