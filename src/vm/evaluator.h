// The expression stack machine: evaluates the compiled postfix code of an
// argument into a 64-bit integer, a double or a Shift-JIS string, and leaves
// the variable it named in the reference registers. Included by vm/vm.h,
// which holds one Evaluator in the VmState; other rooms reach it through
// vm/vm.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error_codes.h"

namespace zv {

struct Engine;

constexpr size_t EVALUATOR_STACK_SLOTS = 1024;
// String buffers are numbered 1..1023; index 0 in a slot means "a number".
constexpr size_t EVALUATOR_STRING_BUFFERS = 1024;
constexpr size_t EVALUATOR_STRING_SIZE = 4096;  // bytes, terminator included
// A subscript context stores its stack position in 8 bits.
constexpr size_t EVALUATOR_SUBSCRIPT_SLOTS = 256;
// The declaration commands read at most this many sizes of a dimension list;
// longer lists keep their full count so that the caller can refuse them.
constexpr size_t DIMENSION_LIST_CAPACITY = 8;

// The evaluator raises the codes of engine/error_codes.h. Opcode and type
// errors of the compiled code are internal errors, not mistakes a script
// author can make: a truncated token, a missing operand, ")" without "V" or
// an unknown expression type is ERROR_DAMAGED_CODE; more than 1024 slots,
// more than 1023 strings, or a subscript opened with 256 or more slots in
// use is ERROR_EXPRESSION_TOO_LARGE.

// Packs a variable number and an element index into the one 64-bit value
// that commands receive for a reference argument.
constexpr uint64_t pack_variable_reference(uint32_t variable, int64_t element)
{
    uint64_t e = uint64_t(element);
    return ((uint64_t(variable) + (e >> 32)) << 32) + (e & 0xFFFFFFFFu);
}
constexpr uint32_t reference_variable(uint64_t reference) { return uint32_t(reference >> 32); }
constexpr int64_t reference_element(uint64_t reference) { return int64_t(reference & 0xFFFFFFFFu); }

// Truncation toward zero for every real-to-integer conversion of scripts.
// NaN gives 0 and values beyond the 64-bit range saturate, where a plain
// cast would be undefined.
constexpr int64_t truncate_to_integer(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(v);
}

// Written by every variable token; commands copy what they need before the
// next evaluation.
struct ReferenceRegisters {
    uint32_t variable = 0;
    int64_t element = 0;
    bool whole_array = false;
    uint8_t prefix = 0;  // 0 none, 1 for '`', 2 for '#'
    // The indirect system variable (50, 51, 52, 70) through which the
    // variable was named; 0 when it was named directly.
    uint32_t through = 0;
};

struct EvaluatorSlot {
    int64_t integer = 0;
    double real = 0;
    uint16_t string = 0;  // buffer number; 0 when the slot holds a number
};

struct SubscriptContext {
    uint8_t position = 0;  // stack position of the placeholder
    uint8_t prefix = 0;
    uint32_t variable = 0;
};

// One token of expression code with its operand already read: scripts are
// decoded once when they load, so that running an expression is one call
// per token with nothing left to parse or bounds-check.
struct DecodedToken;
using TokenHandler = bool (*)(Engine&, const DecodedToken&);
struct DecodedToken {
    TokenHandler run = nullptr;
    union {
        int64_t integer = 0;  // integer literal
        double real;          // real literal
        uint32_t variable;    // variable tokens
    };
    const char* text = nullptr;  // string literal operand
    uint16_t text_length = 0;
    uint8_t prefix = 0;  // variable tokens: 0 none, 1 for '`', 2 for '#'
};

// Appends the tokens of `code` to `out`. A token the code cannot hold (cut
// short, an operand too small for its opcode) becomes a token that reports
// the damage when it runs, so errors appear exactly where running the raw
// code would have met them, after the tokens before it have run.
void decode_expression(std::string_view code, std::vector<DecodedToken>& out);

// An argument's expression: its type and code, and its tokens when the code
// was decoded at load. Without tokens the code is decoded when it runs.
struct Expression {
    int type = 1;
    std::string_view code;
    const DecodedToken* tokens = nullptr;
    uint32_t token_count = 0;
};

// The reusable state of evaluations: allocated once, so that an evaluation
// allocates nothing except the first use of each string buffer.
struct Evaluator {
    Evaluator();

    std::unique_ptr<EvaluatorSlot[]> stack;
    size_t top = 0;
    int mode = 1;  // 1 integer, 2 real, 3 string over integers, 4 string over reals
    std::array<std::unique_ptr<char[]>, EVALUATOR_STRING_BUFFERS> strings;
    std::array<uint16_t, EVALUATOR_STRING_BUFFERS> string_lengths{};
    size_t next_string = 1;
    std::array<SubscriptContext, EVALUATOR_SUBSCRIPT_SLOTS> contexts{};
    size_t depth = 0;

    ReferenceRegisters reference;
    size_t dimension_count = 0;
    std::array<int64_t, DIMENSION_LIST_CAPACITY> dimension_list{};

    bool declaration_mode = false;
    bool load_mode = false;
    bool not_constant = false;  // load mode met a variable token

    // The outcome of the last evaluation: failed, and the code it reported
    // (0 when the failure had no message: load mode or a bad "0x" text).
    bool failed = false;
    int error_code = 0;

    // Tokens of code evaluated without a decoded form, reused so that
    // evaluating allocates nothing once warm.
    std::vector<DecodedToken> scratch;
    bool scratch_in_use = false;
};

// Expression types 1 to 4 as byte 2 of an argument record gives them. A
// failed evaluation returns what the stack bottom holds and leaves
// `evaluator.failed` set; the error has been reported.
int64_t evaluate_integer(Engine& e, int type, std::string_view code);
double evaluate_real(Engine& e, int type, std::string_view code);
// Writes the text and a terminator into `out` (normally 4096 bytes) and
// returns its length; a numeric result writes nothing and returns 0.
size_t evaluate_string(Engine& e, int type, std::span<char> out, std::string_view code);
// The same without a copy: a view into the evaluator's string pool, valid
// until the next evaluation.
std::string_view evaluate_string_view(Engine& e, int type, std::string_view code);
// An integer evaluation with declaration mode on: the variable token leaves
// the declared variable in the registers and its subscripts in the
// dimension list.
int64_t evaluate_for_declaration(Engine& e, int type, std::string_view code);
// The same over an expression, using its decoded tokens when it has them.
int64_t evaluate_integer(Engine& e, const Expression& x);
double evaluate_real(Engine& e, const Expression& x);
size_t evaluate_string(Engine& e, const Expression& x, std::span<char> out);
std::string_view evaluate_string_view(Engine& e, const Expression& x);
int64_t evaluate_for_declaration(Engine& e, const Expression& x);
// Evaluates an expression for the variable it names, as an assignment
// target: the reference registers are set as by evaluate_integer, but a
// lone script variable is not read, so naming a long string costs nothing.
void evaluate_target(Engine& e, const Expression& x);

void set_load_mode(Engine& e, bool on);
void set_declaration_mode(Engine& e, bool on);
const ReferenceRegisters& reference_registers(const Engine& e);
std::span<const int64_t> dimension_list(const Engine& e);
size_t dimension_list_count(const Engine& e);

// ---- element access (vm/variables.cpp) ----
// Indices outside 0..count-1 read as 0 or no string and writes to them are
// ignored. Writes of the wrong kind report 101140 and return -1.
int64_t get_integer_element(const Engine& e, uint32_t variable, int64_t index);
double get_real_element(const Engine& e, uint32_t variable, int64_t index);
// nullptr when the variable is not a string or the index is outside.
const std::string* get_string_element(const Engine& e, uint32_t variable, int64_t index);
int set_numeric_element(Engine& e, uint32_t variable, int64_t index, int64_t value);
int set_numeric_element(Engine& e, uint32_t variable, int64_t index, double value);
int set_string_element(Engine& e, uint32_t variable, int64_t index, std::string_view text);

// ---- system variables 0..999 (vm/system_variables.cpp) ----
int64_t read_system_integer(Engine& e, uint32_t number, int64_t index);
double read_system_real(Engine& e, uint32_t number, int64_t index);
// Writes the text and a terminator into `out` and returns its length.
size_t read_system_string(Engine& e, uint32_t number, int64_t index, std::span<char> out);

}  // namespace zv
