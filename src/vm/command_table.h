// The default command table: the name and the argument list of every
// handler slot, as the script compiler emits them and as "zvbin\zvc.zbn"
// carries them. A handler reads argument k as the k-th entry of its list, so
// the order of each list is fixed by what the handlers expect, not by taste.
// Also the default C-library error texts and keymap of that file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

// How the binder evaluates an argument before the handler runs.
constexpr uint8_t EVAL_NUMERIC = 0;
// A string expression; the binder also keeps the variable that the
// expression named (variable number, element, whole-array flag), which is
// how result variables and source variables are passed to a command.
constexpr uint8_t EVAL_STRING = 1;
// Not evaluated by the binder: the handler evaluates the code itself (a
// declaration target, an assignment, a real-valued operand, a label that a
// jump resolves, a branch target kept in the record's length field).
constexpr uint8_t EVAL_RAW = 2;

// Range checks applied to a bound numeric value. "low" is its low 32 bits,
// compared unsigned; the others compare the signed 64-bit value.
enum CheckKind : uint8_t {
    CHECK_NONE = 0,
    CHECK_NON_NEGATIVE = 1,  // value >= 0
    CHECK_POSITIVE = 2,      // value >= 1
    CHECK_0_1 = 3,
    CHECK_0_2 = 4,
    CHECK_0_3 = 5,
    CHECK_1_3 = 6,
    CHECK_0_4 = 7,
    CHECK_0_8 = 8,
    CHECK_1_8 = 9,
    CHECK_0_15 = 10,
    CHECK_0_18 = 11,
    CHECK_0_256 = 12,
    CHECK_1_256 = 13,
    CHECK_0_512 = 14,
    CHECK_0_1024 = 15,
    CHECK_1_1024 = 16,
    CHECK_128_1024 = 17,
    CHECK_0_2048 = 18,
    CHECK_1_2048 = 19,
    CHECK_0_8192 = 20,
    CHECK_1_8192 = 21,
    CHECK_16_8192 = 22,
    CHECK_128_8192 = 23,
    CHECK_COLOR_OR_MINUS_ONE = 24,  // -1 .. 0xFFFFFF
    CHECK_COLOR = 25,               // 0 .. 0xFFFFFF
    CHECK_SCREEN_X = 26,            // 0 .. main window width - 1
    CHECK_SCREEN_Y = 27,            // 0 .. main window height - 1
    CHECK_0_3_SIGNED = 28,          // value in 0..3, negatives reported apart
};
constexpr int CHECK_KIND_COUNT = 29;

// The fixed range of a check kind, for the binder and for the compiler,
// which refuses a constant outside it. `low_word`: the low 32 bits are
// compared unsigned with the bounds (so a negative value is above any
// maximum); otherwise the signed 64-bit value is. Kinds 0, 26 and 27 (none,
// and the window's width and height) have no fixed range.
struct CheckRange {
    int64_t minimum;
    int64_t maximum;
    bool low_word;
};
constexpr bool check_range(uint8_t kind, CheckRange& out)
{
    constexpr CheckRange LOW_RANGES[] = {
        {0, 1, true},     {0, 2, true},      {0, 3, true},    {1, 3, true},      {0, 4, true},
        {0, 8, true},     {1, 8, true},      {0, 15, true},   {0, 18, true},     {0, 256, true},
        {1, 256, true},   {0, 512, true},    {0, 1024, true}, {1, 1024, true},   {128, 1024, true},
        {0, 2048, true},  {1, 2048, true},   {0, 8192, true}, {1, 8192, true},   {16, 8192, true},
        {128, 8192, true}, {-1, 16777215, true}, {0, 16777215, true}};
    if (kind == CHECK_NON_NEGATIVE || kind == CHECK_POSITIVE)
        out = {kind - 1, INT64_MAX, false};
    else if (kind >= CHECK_0_1 && kind <= CHECK_COLOR)
        out = LOW_RANGES[kind - CHECK_0_1];
    else if (kind == CHECK_0_3_SIGNED)
        out = {0, 3, false};
    else
        return false;
    return true;
}
// Whether `value` passes the range test of `r`.
constexpr bool in_check_range(int64_t value, const CheckRange& r)
{
    if (!r.low_word)
        return value >= r.minimum && value <= r.maximum;
    const uint32_t low = uint32_t(uint64_t(value));
    return uint32_t(low - uint32_t(r.minimum)) <= uint32_t(r.maximum - r.minimum);
}

struct ArgumentDef {
    const char* name;
    uint8_t evaluation_kind;
    uint8_t check_kind;
};

// How the dispatcher runs a command.
enum class Handling : uint8_t {
    Missing,      // no handler yet: reports 900050 (undefined command)
    Bound,        // the dispatcher binds the arguments, then calls the handler with them
    Unbound,      // the handler reads its instruction itself (a jump resolved at load)
    BindOnly,     // the arguments are bound and checked; nothing else happens
    NoOperation,  // nothing happens, the arguments are not even evaluated
};

struct CommandDef {
    uint8_t slot;                            // the command code
    const char* name;
    std::span<const ArgumentDef> arguments;  // index = argument id
    Handling handling;
    const char* summary;                     // one line, for the reference
};

constexpr int DEFAULT_COMMAND_COUNT = 119;
constexpr int C_LIBRARY_ERROR_TEXT_COUNT = 37;

// 119 entries, index = command code (handler slot); defined in
// vm/command_definitions.h below.
std::span<const CommandDef> default_command_table();
// Entry n is the text of C-library error number n, 0..36.
std::span<const char* const> c_library_error_texts();
// Entry k is the key slot that the script's k-th key constant stands for.
const std::array<uint8_t, 256>& default_keymap();

// Command code by name, or -1.
int find_command(std::string_view name);
// Argument id by name within one command, or -1.
int find_argument(int command, std::string_view name);

// Argument ids of the parameters of `call` and the results of `return`:
// both commands use the same layout, so the i-th integer (1-based) is
// FIRST_INTEGER + i - 1, and likewise for reals and strings.
constexpr int CALL_MAX_VALUES = 31;
constexpr int CALL_FIRST_INTEGER = 1;
constexpr int CALL_FIRST_REAL = CALL_FIRST_INTEGER + CALL_MAX_VALUES;  // 32
constexpr int CALL_FIRST_STRING = CALL_FIRST_REAL + CALL_MAX_VALUES;   // 63
constexpr int CALL_ARGUMENT_COUNT = CALL_FIRST_STRING + CALL_MAX_VALUES;

// `set_command_switches`: argument id a sets the switch of command a - 1;
// its argument names are the command names.
constexpr int COMMAND_SWITCH_ARGUMENT_COUNT = DEFAULT_COMMAND_COUNT + 1;

}  // namespace zv

#include "vm/command_definitions.h"

namespace zv {

// Command codes and argument ids by name, resolved while compiling: a
// handler names what it reads, so renaming or moving an argument in the
// definitions either follows through or fails to compile ("not a constant
// expression" at the unknown name).
consteval int command_code(std::string_view name)
{
    for (const CommandDef& c : command_definitions::COMMANDS)
        if (name == c.name)
            return c.slot;
    throw "unknown command name";
}

consteval int argument_id(int command, std::string_view name)
{
    const auto arguments = command_definitions::COMMANDS[size_t(command)].arguments;
    for (size_t i = 0; i < arguments.size(); ++i)
        if (name == arguments[i].name)
            return int(i);
    throw "unknown argument name";
}

consteval int argument_id(std::string_view command, std::string_view name)
{
    return argument_id(command_code(command), name);
}

// The argument ids of one command: `constexpr CommandArguments LU{"layer_update"};`
// then `LU["visible"]` is the id of its `visible` argument.
struct CommandArguments {
    int command;
    consteval explicit CommandArguments(std::string_view name) : command(command_code(name)) {}
    consteval int operator[](std::string_view argument) const { return argument_id(command, argument); }
};

}  // namespace zv
