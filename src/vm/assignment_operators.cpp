// The assignment operators of scripts and the reading of number texts that
// the conversion of the array and string utility command shares with the
// "i" opcode.
#include <cstdlib>
#include <string>

#include "vm/evaluator.h"
#include "vm/variable_commands.h"

namespace zv {

namespace {

bool hex_digit(char c, unsigned& v)
{
    if (c >= '0' && c <= '9')
        v = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
        v = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        v = unsigned(c - 'A' + 10);
    else
        return false;
    return true;
}

// Integer operators on the bit patterns, so that overflow wraps instead of
// being undefined.
int64_t wrap(uint64_t v) { return int64_t(v); }

// The bitwise and remainder operators of real variables work on the
// truncated integers.
int64_t as_integer(double v) { return truncate_to_integer(v); }

}  // namespace

int parse_number_text(std::string_view text, NumberText& out)
{
    out = {};
    if (text.starts_with("0x")) {
        uint64_t v = 0;
        size_t digits = 0;
        unsigned d;
        for (size_t i = 2; i < text.size() && hex_digit(text[i], d); ++i, ++digits)
            v = v << 4 | d;
        if (digits < 1 || digits > 16) {
            out.bad_hex = true;
            return ERROR_NOT_A_NUMBER_TEXT;
        }
        out.integer = int64_t(v);
        return 0;
    }
    bool has_point = false;
    for (char c : text) {
        if (c == '.')
            has_point = true;
        else if (!(c >= '0' && c <= '9') && c != '-')
            return ERROR_NOT_A_NUMBER_TEXT;
    }
    if (has_point) {
        // Only digits, '.' and '-' reach strtod, so no locale or exponent
        // form changes what it reads.
        std::string copy(text);
        out.is_real = true;
        out.real = std::strtod(copy.c_str(), nullptr);
        return 0;
    }
    size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + uint64_t(text[i] - '0');
    out.integer = int64_t(negative ? 0 - v : v);
    return 0;
}

bool apply_integer_operator(int op, int64_t& element, int64_t value)
{
    uint64_t a = uint64_t(element), b = uint64_t(value);
    switch (op) {
    case 0:
        element = value;
        return true;
    case 1:
        element = wrap(a + b);
        return true;
    case 2:
        element = wrap(a - b);
        return true;
    case 3:
        element = wrap(a * b);
        return true;
    case 4:
        // The one quotient that does not fit wraps to itself.
        if (value == -1)
            element = wrap(0 - a);
        else if (value != 0)
            element /= value;
        return true;
    case 5:
        if (value == -1)
            element = 0;
        else if (value != 0)
            element %= value;
        return true;
    case 6:
        element &= value;
        return true;
    case 7:
        element |= value;
        return true;
    case 8:
        element ^= value;
        return true;
    default:
        return false;
    }
}

bool apply_real_operator(int op, double& element, double value)
{
    switch (op) {
    case 0:
        element = value;
        return true;
    case 1:
        element += value;
        return true;
    case 2:
        element -= value;
        return true;
    case 3:
        element *= value;
        return true;
    case 4:
        if (value != 0.0 && value == value)
            element /= value;
        return true;
    case 5:
    case 6:
    case 7:
    case 8: {
        int64_t a = as_integer(element), b = as_integer(value);
        if (op == 5 && b == 0)
            return true;
        if (!apply_integer_operator(op, a, b))
            return false;
        element = double(a);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace zv
