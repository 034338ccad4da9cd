/*
 * Maps keys between three forms, a virtual-key code, a readable name and a USB usage number, and
 * names joystick buttons, all from fixed constant tables. The keyboard table is checked at compile
 * time and searched front to back by each lookup. Names are matched without regard to ASCII case,
 * and aliases are consulted only after the main table, so a main name always wins. pad_axis turns
 * digital d-pad presses or an analogue stick value into one axis value.
 */
#include "platform/keys.h"

namespace zv {

namespace {

// One entry per key: virtual-key code, name, USB usage. Entries with usage 0 can never be found by
// usage.
constexpr std::array<KeyInfo, KEYBOARD_KEY_COUNT> KEYS = {{
    {8, "Backspace", 42},
    {9, "Tab", 43},
    {13, "Return", 40},
    {16, "Shift", 0},
    {17, "Ctrl", 0},
    {18, "Alt", 0},
    {19, "Pause", 72},
    {27, "Escape", 41},
    {32, "Space", 44},
    {33, "PageUp", 75},
    {34, "PageDown", 78},
    {35, "End", 77},
    {36, "Home", 74},
    {37, "Left", 80},
    {38, "Up", 82},
    {39, "Right", 79},
    {40, "Down", 81},
    {44, "PrintScreen", 70},
    {45, "Insert", 73},
    {46, "Delete", 76},
    {47, "Help", 117},
    {48, "0", 39},
    {49, "1", 30},
    {50, "2", 31},
    {51, "3", 32},
    {52, "4", 33},
    {53, "5", 34},
    {54, "6", 35},
    {55, "7", 36},
    {56, "8", 37},
    {57, "9", 38},
    {65, "A", 4},
    {66, "B", 5},
    {67, "C", 6},
    {68, "D", 7},
    {69, "E", 8},
    {70, "F", 9},
    {71, "G", 10},
    {72, "H", 11},
    {73, "I", 12},
    {74, "J", 13},
    {75, "K", 14},
    {76, "L", 15},
    {77, "M", 16},
    {78, "N", 17},
    {79, "O", 18},
    {80, "P", 19},
    {81, "Q", 20},
    {82, "R", 21},
    {83, "S", 22},
    {84, "T", 23},
    {85, "U", 24},
    {86, "V", 25},
    {87, "W", 26},
    {88, "X", 27},
    {89, "Y", 28},
    {90, "Z", 29},
    {96, "Keypad 0", 98},
    {97, "Keypad 1", 89},
    {98, "Keypad 2", 90},
    {99, "Keypad 3", 91},
    {100, "Keypad 4", 92},
    {101, "Keypad 5", 93},
    {102, "Keypad 6", 94},
    {103, "Keypad 7", 95},
    {104, "Keypad 8", 96},
    {105, "Keypad 9", 97},
    {106, "Keypad *", 85},
    {107, "Keypad +", 87},
    {108, "Keypad ,", 133},
    {109, "Keypad -", 86},
    {110, "Keypad .", 99},
    {111, "Keypad /", 84},
    {112, "F1", 58},
    {113, "F2", 59},
    {114, "F3", 60},
    {115, "F4", 61},
    {116, "F5", 62},
    {117, "F6", 63},
    {118, "F7", 64},
    {119, "F8", 65},
    {120, "F9", 66},
    {121, "F10", 67},
    {122, "F11", 68},
    {123, "F12", 69},
    {124, "F13", 104},
    {125, "F14", 105},
    {126, "F15", 106},
    {127, "F16", 107},
    {128, "F17", 108},
    {129, "F18", 109},
    {130, "F19", 110},
    {131, "F20", 111},
    {132, "F21", 112},
    {133, "F22", 113},
    {134, "F23", 114},
    {135, "F24", 115},
    {144, "Numlock", 83},
    {145, "ScrollLock", 71},
    {160, "Left Shift", 225},
    {161, "Right Shift", 229},
    {162, "Left Ctrl", 224},
    {163, "Right Ctrl", 228},
    {164, "Left Alt", 226},
    {165, "Right Alt", 230},
    {186, ";", 51},
    {187, "=", 46},
    {188, ",", 54},
    {189, "-", 45},
    {190, ".", 55},
    {191, "/", 56},
    {192, "`", 53},
    {219, "[", 47},
    {220, "\\", 49},
    {221, "]", 48},
    {222, "'", 52},
    // The extra key of ISO keyboards left of Z; SDL gives it no name.
    {226, "NonUSBackslash", 100},
}};

// Strictly ascending order also rules out duplicate codes, so the first match a lookup finds is
// the only one.
constexpr bool keys_ascending()
{
    for (size_t i = 1; i < KEYS.size(); ++i)
        if (KEYS[i - 1].virtual_key >= KEYS[i].virtual_key)
            return false;
    return true;
}
static_assert(keys_ascending(), "the keys are listed in slot order");
// Pins both ends of the table, so a row added outside the range from 8 to 226 fails to compile.
static_assert(KEYS.front().virtual_key == 8 && KEYS.back().virtual_key == 226);

// Aliases add second names and usages for a key; key_by_virtual_key never returns them, so a code
// always maps back to its entry in KEYS.
constexpr KeyAlias ALIASES[] = {
    {"Keypad Enter", 88, 13},
};

// Joystick button bits follow the SDL button order with the d-pad left out.
constexpr PadButtonInfo PAD_BUTTONS[] = {
    {"a", PadControl::Button, 0},
    {"b", PadControl::Button, 1},
    {"x", PadControl::Button, 2},
    {"y", PadControl::Button, 3},
    {"back", PadControl::Button, 4},
    {"guide", PadControl::Button, 5},
    {"start", PadControl::Button, 6},
    {"leftstick", PadControl::Button, 7},
    {"rightstick", PadControl::Button, 8},
    {"leftshoulder", PadControl::Button, 9},
    {"rightshoulder", PadControl::Button, 10},
    {"misc1", PadControl::Button, 11},
    {"paddle1", PadControl::Button, 12},
    {"paddle2", PadControl::Button, 13},
    {"paddle3", PadControl::Button, 14},
    {"paddle4", PadControl::Button, 15},
    {"touchpad", PadControl::Button, 16},
    {"dpup", PadControl::DpadUp, 0},
    {"dpdown", PadControl::DpadDown, 0},
    {"dpleft", PadControl::DpadLeft, 0},
    {"dpright", PadControl::DpadRight, 0},
};

// Only A to Z are folded; other bytes, including non-ASCII ones, must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

}  // namespace

std::span<const KeyInfo, KEYBOARD_KEY_COUNT> keyboard_keys() { return KEYS; }

// Null for any code with no row, such as 0 or 200.
const KeyInfo* key_by_virtual_key(int virtual_key)
{
    for (const KeyInfo& k : KEYS)
        if (k.virtual_key == virtual_key)
            return &k;
    return nullptr;
}

// "keypad 0" finds the "Keypad 0" row; a name found in neither table gives no value.
std::optional<int> virtual_key_by_name(std::string_view name)
{
    for (const KeyInfo& k : KEYS)
        if (same_name(k.name, name))
            return k.virtual_key;
    for (const KeyAlias& a : ALIASES)
        if (same_name(a.name, name))
            return a.virtual_key;
    return std::nullopt;
}

std::optional<int> virtual_key_by_usb_usage(int usage)
{
    // Rejects 0 before the search, since Shift, Ctrl and Alt carry usage 0 and would otherwise
    // match.
    if (usage <= 0)
        return std::nullopt;
    for (const KeyInfo& k : KEYS)
        if (k.usb_usage == usage)
            return k.virtual_key;
    for (const KeyAlias& a : ALIASES)
        if (a.usb_usage == usage)
            return a.virtual_key;
    return std::nullopt;
}

std::span<const KeyAlias> key_aliases() { return ALIASES; }

std::span<const PadButtonInfo> pad_buttons() { return PAD_BUTTONS; }

// D-pad entries all carry index 0, so callers must tell them apart by their control kind.
const PadButtonInfo* pad_button_by_name(std::string_view name)
{
    for (const PadButtonInfo& b : PAD_BUTTONS)
        if (same_name(b.name, name))
            return &b;
    return nullptr;
}

uint32_t pad_axis(bool towards_min, bool towards_max, int stick)
{
    // Exactly one direction held gives that end of the axis, whatever the stick reads.
    if (towards_min != towards_max)
        return towards_min ? PAD_AXIS_MIN : PAD_AXIS_MAX;
    // Both directions held cancel to the centre.
    if (towards_min)
        return PAD_AXIS_CENTRE;
    // With neither held, a stick reading strictly inside the dead zone counts as centred.
    if (stick > -PAD_STICK_DEAD_ZONE && stick < PAD_STICK_DEAD_ZONE)
        return PAD_AXIS_CENTRE;
    // -32768..32767 onto 0..0xFFFF.
    int64_t v = int64_t(stick) + 32768;
    // The clamps keep readings outside the 16-bit range in bounds: 40000 gives 72768, which is cut
    // to PAD_AXIS_MAX, while -32768 gives 0.
    if (v < 0)
        v = 0;
    if (v > int64_t(PAD_AXIS_MAX))
        v = PAD_AXIS_MAX;
    return uint32_t(v);
}

}  // namespace zv
