// The default command table's out-of-line parts: the argument list of
// set_command_switches (one argument per command, so it is computed from the
// table's names), the C-library error texts and the default keymap.
#include "vm/command_table.h"

#include <utility>

namespace zv {
namespace command_definitions {

// Argument id a (from 1) names the switch of command a - 1; the handler
// reads ids from 2 on, so the switch of command 0 is named but never set.
constexpr std::array<ArgumentDef, COMMAND_SWITCH_ARGUMENT_COUNT> command_switch_arguments()
{
    std::array<ArgumentDef, COMMAND_SWITCH_ARGUMENT_COUNT> a{};
    a[0] = num("unused_0");
    for (int i = 0; i < DEFAULT_COMMAND_COUNT; ++i)
        a[i + 1] = num(COMMANDS[i].name, CHECK_0_1);
    return a;
}
// The table refers to this array before its contents are computed from the
// table's names; only its address is needed there.
constexpr std::array<ArgumentDef, COMMAND_SWITCH_ARGUMENT_COUNT> COMMAND_SWITCH_ARGS = command_switch_arguments();

}  // namespace command_definitions

namespace {

constexpr const char* C_ERROR_TEXTS[C_LIBRARY_ERROR_TEXT_COUNT] = {
    "No error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function call",
    "Input/output error",
    "No such device or address",
    "Arg list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Not enough space",
    "Permission denied",
    "Bad address",
    "Unknown error",
    "Resource device",
    "File exists",
    "Improper link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Unknown error",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Domain error",
    "Result too large",
    "Unknown error",
    "Resource deadlock avoided",
};

}  // namespace

std::span<const CommandDef> default_command_table() { return command_definitions::COMMANDS; }

std::span<const char* const> c_library_error_texts() { return C_ERROR_TEXTS; }

namespace {

// The key constants of scripts, in order: the eight mouse and "any key"
// slots 0..7 (any key, left, right, system entry 3, middle, wheel forward,
// wheel backward, mouse moved), then the 117 keyboard keys in ascending
// virtual-key order (8 backspace ... 226 OEM 102). That is 125 constants,
// all within the 129 that the key system variables reach, so every key slot
// below 256 has exactly one constant; the joysticks have system variables of
// their own. The entries beyond them name slot 255, which no key updates, so
// an unassigned constant reads as a key never pressed.
constexpr std::array<uint8_t, 256> make_default_keymap()
{
    std::array<uint8_t, 256> map{};
    for (auto& entry : map)
        entry = 255;
    size_t k = 0;
    for (int slot = 0; slot < 8; ++slot)
        map[k++] = uint8_t(slot);
    constexpr std::pair<int, int> keyboard_ranges[] = {
        {8, 9},     {13, 13},   {16, 19},   {27, 27},   {32, 40},   {44, 57},   {65, 90},
        {96, 135},  {144, 145}, {160, 165}, {186, 192}, {219, 222}, {226, 226}};
    for (auto [first, last] : keyboard_ranges)
        for (int vk = first; vk <= last; ++vk)
            map[k++] = uint8_t(vk);
    return map;
}

constexpr std::array<uint8_t, 256> DEFAULT_KEYMAP = make_default_keymap();
static_assert(DEFAULT_KEYMAP[124] == 226 && DEFAULT_KEYMAP[125] == 255, "117 keyboard keys after slots 0..7");

}  // namespace

const std::array<uint8_t, 256>& default_keymap() { return DEFAULT_KEYMAP; }

int find_command(std::string_view name)
{
    for (int i = 0; i < DEFAULT_COMMAND_COUNT; ++i)
        if (name == command_definitions::COMMANDS[i].name)
            return i;
    return -1;
}

int find_argument(int command, std::string_view name)
{
    if (command < 0 || command >= DEFAULT_COMMAND_COUNT)
        return -1;
    auto arguments = command_definitions::COMMANDS[command].arguments;
    for (size_t i = 0; i < arguments.size(); ++i)
        if (name == arguments[i].name)
            return int(i);
    return -1;
}

}  // namespace zv
