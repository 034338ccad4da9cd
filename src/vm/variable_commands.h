// Internal to the vm room: the helpers behind the declaration, assignment
// and array/string utility commands, split out so that tests can drive them
// without a running script.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

struct BoundSlot;
struct Engine;
struct BoundArguments;

// A string element never grows past this many bytes: its capacity is kept
// in 16 bits, and without a bound a text appended to itself in a loop
// would grow until memory runs out.
constexpr size_t MAX_STRING_ELEMENT = 65534;

// ---- handlers ----
int cmd_declare_integer(Engine& e, const BoundArguments& a);
int cmd_declare_real(Engine& e, const BoundArguments& a);
int cmd_declare_string(Engine& e, const BoundArguments& a);
int cmd_assign(Engine& e, const BoundArguments& a);
int cmd_array_info(Engine& e, const BoundArguments& a);
int cmd_array_utility(Engine& e, const BoundArguments& a);

// ---- Shift-JIS text (sjis_width.cpp) ----

// Characters, a two-byte character counting as one. A lead byte at the
// very end (a damaged text) counts as one character.
size_t sjis_char_count(std::string_view text);
// Byte offset of character position `position`; the text's size when the
// position is at or past its end.
size_t sjis_byte_offset(std::string_view text, size_t position);
// Cuts a text to at most `limit` bytes without splitting a character.
std::string_view sjis_truncate(std::string_view text, size_t limit);

// Half-width ASCII and katakana to their full-width pairs; a katakana
// followed by a voiced or semi-voiced mark becomes one voiced character.
std::string sjis_to_full_width(std::string_view text);
// The reverse: full-width pairs to half-width, voiced katakana to a base
// character and its mark. Characters without a pair stay as they are.
std::string sjis_to_half_width(std::string_view text);

// ASCII letters only; two-byte characters are stepped over untouched.
void sjis_upper_ascii(std::string& text);
void sjis_lower_ascii(std::string& text);
// Code page 932 case rules: ASCII letters and the full-width Latin letters.
void sjis_upper_932(std::string& text);
void sjis_lower_932(std::string& text);

// Characters [start, start + count) of a text; a missing count takes the
// rest. 0, 120010 when the start is outside the text, 120020 when the
// count runs past its end.
int sjis_substring(std::string_view text, int64_t start, std::optional<int64_t> count, std::string& out);
// Character position of the first occurrence of `needle` that starts at a
// character boundary within [start, end) and ends by `end`, or -1. A
// missing end is the text's end. 0, 120110 for a start outside 0..length,
// 120120 for an end outside start..length.
int sjis_search(std::string_view text, std::string_view needle, int64_t start, std::optional<int64_t> end,
                int64_t& found);

// ---- numbers and operators (assignment_operators.cpp) ----

// A text read as the "i" opcode reads it: "0x" hexadecimal, a decimal
// integer, or a real when it has a '.'. 0 or 108210.
struct NumberText {
    bool is_real = false;
    bool bad_hex = false;  // "0x" without 1 to 16 hexadecimal digits
    int64_t integer = 0;
    double real = 0;
};
int parse_number_text(std::string_view text, NumberText& out);

// Assignment operators 0..8 on an element. False for another operator.
bool apply_integer_operator(int op, int64_t& element, int64_t value);
bool apply_real_operator(int op, double& element, double value);

// ---- arrays (array_edit.cpp) ----

// The element edits of the utility command on a one-dimensional array.
// 0, -1 after the message box (not one-dimensional, bad size).
int resize_array(Engine& e, uint32_t variable, int64_t count);
int insert_array_element(Engine& e, uint32_t variable, int64_t position);
int delete_array_element(Engine& e, uint32_t variable, int64_t position);

// ---- system variable writes (system_variables.cpp) ----

// The system assignment: applies operator `op` to the current value and
// stores the result where the engine keeps that number's state. Numbers
// that cannot be written ignore it. 0, or -1 after a report.
int write_system_integer(Engine& e, uint32_t number, int64_t index, int op, int64_t value);
int write_system_string(Engine& e, uint32_t number, int64_t index, int op, std::string_view value);

}  // namespace zv
