/*
 * Exercises the VM expression evaluator by feeding it byte code built from writer tokens and
 * checking integer, real and string results against an engine whose Fixture declares and fills a
 * handful of variables. Code is postfix: the helpers append operands before the operator that
 * consumes them, and variable tokens carry a prefix byte plus a two-byte number. Besides the
 * returned value, tests inspect the evaluator's failed flag, error_code and the reference it
 * records for the last variable touched. Cases that end the engine build a fresh Fixture each
 * time, since a reported error leaves quit_requested set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "support/engine_fixture.h"
#include "vm/vm.h"
#include "zvwriter/writer.h"

namespace zv {
// Used by the project loader for the initial values of string declarations.
std::string evaluate_declaration_string(Engine& e, std::string_view code);
}  // namespace zv

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Each number indexes e.vm.variables, which the Fixture resizes to 1100 records; the trailing
// comments give what the Fixture stores there.
constexpr uint32_t INT_VAR = 1000;     // 5
constexpr uint32_t REAL_VAR = 1001;    // 2.5
constexpr uint32_t STRING_VAR = 1002;  // "hey"
constexpr uint32_t GRID = 1003;        // integer [3][4], element k holds k
constexpr uint32_t NAMES = 1004;       // string [2]: "n0", "n1"
constexpr uint32_t EMPTY_VAR = 1010;   // declared by the compiler, never created
constexpr uint32_t SYS_TEXT = 12;      // a string system variable [9]
constexpr uint32_t SYS_NUMBER = 8;     // an integer system variable that always reads 0

// An engine with a few variables; its error reports are captured.
struct Fixture : EngineFixture {
    Fixture()
    {
        // 1100 records cover every number used here up to 1010, while the test for 60000 relies on
        // that number lying past the table.
        e.vm.variables.resize(1100);
        declare(INT_VAR, VARIABLE_INTEGER, {});
        fill_integer_variable(e, INT_VAR, 5);
        declare(REAL_VAR, VARIABLE_REAL, {});
        fill_real_variable(e, REAL_VAR, 2.5);
        declare(STRING_VAR, VARIABLE_STRING, {});
        fill_string_variable(e, STRING_VAR, "hey");
        // declare only writes the record's type and sizes; the fill call that follows is what
        // gives the variable its elements, and EMPTY_VAR never gets either.
        declare(GRID, VARIABLE_INTEGER, {3, 4});
        fill_integer_variable(e, GRID, 0);
        // Elements are stored row by row, so element k of GRID is [k / 4][k % 4]; for example
        // GRID[2][3] sits at 2 * 4 + 3 = 11 and holds 11.
        for (int64_t k = 0; k < 12; ++k)
            set_numeric_element(e, GRID, k, k);
        declare(NAMES, VARIABLE_STRING, {2});
        fill_string_variable(e, NAMES, "");
        set_string_element(e, NAMES, 0, "n0");
        set_string_element(e, NAMES, 1, "n1");
        // Filling all nine elements with "old" lets a test see that a getter read rewrote only the
        // element it named.
        declare(SYS_TEXT, VARIABLE_STRING, {9});
        fill_string_variable(e, SYS_TEXT, "old");
        declare(SYS_NUMBER, VARIABLE_INTEGER, {});
        fill_integer_variable(e, SYS_NUMBER, 0);
    }

    // Sets type and dimension sizes on an existing record without creating element storage;
    // callers follow it with a fill_* call when the variable should hold values, or leave it bare,
    // as the indirect test does with 50 and 70.
    void declare(uint32_t v, int type, std::initializer_list<uint32_t> dims)
    {
        VariableRecord& r = e.vm.variables[v];
        r.type = uint8_t(type);
        r.dimension_count = uint8_t(dims.size());
        size_t k = 0;
        for (uint32_t d : dims)
            r.dimensions[k++] = d;
    }

    const Evaluator& ev() const { return e.vm.evaluator; }
    // Read after a failing evaluation; some failures, such as refused hexadecimal texts, leave it
    // at 0.
    int error() const { return e.vm.evaluator.error_code; }
};

Bytes lit(int64_t v) { return w::integer_literal(v); }
Bytes real(double v) { return w::real_literal(v); }
Bytes str(std::string_view s) { return w::string_literal(s); }
Bytes op(char c) { return w::token(c); }
// The three-byte operand is the prefix byte followed by the variable number, low byte first, so
// only the low 16 bits of number reach the code; prefix 0 means a plain read.
Bytes variable(char opcode, uint32_t number, char prefix = 0)
{
    char operand[3] = {prefix, char(number & 0xFF), char(number >> 8)};
    return w::token(opcode, std::string_view(operand, 3));
}
// 'H' reads a variable without subscripts; 'V' opens a subscript list that close() ends, with the
// indices evaluated in between.
Bytes plain(uint32_t n, char prefix = 0) { return variable('H', n, prefix); }
Bytes open(uint32_t n, char prefix = 0) { return variable('V', n, prefix); }
Bytes close() { return op(')'); }

// Appends the parts in order; because operators follow their operands, code(lit(7), lit(0),
// op('/')) is 7 / 0.
template <typename... T>
Bytes code(const T&... parts)
{
    Bytes b;
    (b.append(parts), ...);
    return b;
}

}  // namespace

// For integer type 1 these cases pin down that division and remainder by zero give 0 without
// failing, that division truncates toward zero (-7 / 2 = -3, remainder -1), that overflow wraps in
// two's complement, and that comparisons and the logical '&' and '|' give 0 or 1. 'S' and 'Z' are
// <= and >=, 'A', 'O' and '^' are bitwise, 'R' negates and ',' leaves the last value.
TEST(Evaluator, IntegerArithmeticEdges)
{
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        Bytes code;
        int64_t want;
    };
    Fixture f;
    // One Fixture serves all cases, which works only because none of them is expected to fail.
    for (const auto& c : std::initializer_list<Case>{
             {"7 / 0", code(lit(7), lit(0), op('/')), 0},
             {"7 % 0", code(lit(7), lit(0), op('%')), 0},
             {"-7 / 2", code(lit(-7), lit(2), op('/')), -3},
             {"-7 % 2", code(lit(-7), lit(2), op('%')), -1},
             {"MIN / -1 wraps", code(lit(MIN), lit(-1), op('/')), MIN},
             {"MIN % -1", code(lit(MIN), lit(-1), op('%')), 0},
             {"MAX + 1 wraps", code(lit(MAX), lit(1), op('+')), MIN},
             {"MIN - 1 wraps", code(lit(MIN), lit(1), op('-')), MAX},
             {"-MIN wraps", code(lit(MIN), op('R')), MIN},
             {"300 * 40000", code(lit(300), lit(40000), op('*')), 12000000},
             {"12 & 10", code(lit(12), lit(10), op('A')), 8},
             {"12 | 10", code(lit(12), lit(10), op('O')), 14},
             {"12 ^ 10", code(lit(12), lit(10), op('^')), 6},
             {"2 && 0", code(lit(2), lit(0), op('&')), 0},
             {"2 || 0", code(lit(2), lit(0), op('|')), 1},
             {"3 < 4", code(lit(3), lit(4), op('<')), 1},
             {"3 > 4", code(lit(3), lit(4), op('>')), 0},
             {"4 <= 4", code(lit(4), lit(4), op('S')), 1},
             {"3 >= 4", code(lit(3), lit(4), op('Z')), 0},
             {"-1 < 1 signed", code(lit(-1), lit(1), op('<')), 1},
             {"5 == 5", code(lit(5), lit(5), op('=')), 1},
             {"5 != 5", code(lit(5), lit(5), op('!')), 0},
             {"separator", code(lit(9), op(',')), 9},
             {"empty code", Bytes(), 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate_integer(f.e, 1, c.code), c.want);
        EXPECT_FALSE(f.ev().failed);
    }
}

// Real type 2 promotes integer operands, so 1 / 4 gives 0.25, while '%' and 'A' return their left
// operand untouched. With NaN on the left, <, <= and == yield 1 while >, >= and != yield 0, and
// NaN counts as false for '&'.
TEST(Evaluator, RealArithmetic)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Bytes code;
        double want;
    };
    Fixture f;
    for (const auto& c : std::initializer_list<Case>{
             {"7.0 / 0", code(real(7), lit(0), op('/')), 0.0},
             {"1.5 + 2.25", code(real(1.5), real(2.25), op('+')), 3.75},
             {"1 / 4 in reals", code(lit(1), lit(4), op('/')), 0.25},
             {"% keeps the left operand", code(real(7.5), lit(2), op('%')), 7.5},
             {"A keeps the left operand", code(real(7.5), lit(2), op('A')), 7.5},
             {"2.5 < 3", code(real(2.5), lit(3), op('<')), 1.0},
             {"NaN <", code(real(nan), lit(3), op('<')), 1.0},
             {"NaN <=", code(real(nan), lit(3), op('S')), 1.0},
             {"NaN ==", code(real(nan), lit(3), op('=')), 1.0},
             {"NaN >", code(real(nan), lit(3), op('>')), 0.0},
             {"NaN >=", code(real(nan), lit(3), op('Z')), 0.0},
             {"NaN !=", code(real(nan), lit(3), op('!')), 0.0},
             {"NaN && 1 is false", code(real(nan), lit(1), op('&')), 0.0},
             {"0.5 || 0", code(real(0.5), lit(0), op('|')), 1.0},
             {"-(2.5)", code(real(2.5), op('R')), -2.5},
         }) {
        SCOPED_TRACE(c.name);
        // Exact equality is fine since every expected value, such as 3.75, is representable in a
        // double.
        EXPECT_EQ(evaluate_real(f.e, 2, c.code), c.want);
    }
}

// Results are converted to the requested kind: types 2 and 4 read as integers truncate toward zero
// and 1e300 saturates to the int64 maximum, type 1 read as real divides as integers (7 / 2 = 3,
// then 3.0), and type 7 is refused with ERROR_DAMAGED_CODE and yields 0.
TEST(Evaluator, ExpressionTypesConvertResults)
{
    Fixture f;
    EXPECT_EQ(evaluate_integer(f.e, 2, real(2.9)), 2);
    EXPECT_EQ(evaluate_integer(f.e, 2, real(-2.9)), -2);
    EXPECT_EQ(evaluate_integer(f.e, 4, real(2.9)), 2);
    EXPECT_EQ(evaluate_integer(f.e, 2, real(1e300)), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(evaluate_real(f.e, 1, code(lit(7), lit(2), op('/'))), 3.0);
    EXPECT_EQ(evaluate_real(f.e, 3, lit(-4)), -4.0);
    // A real literal in integer code is truncated where it is read.
    EXPECT_EQ(evaluate_integer(f.e, 1, code(real(2.9), real(2.9), op('+'))), 4);
    EXPECT_EQ(evaluate_integer(f.e, 3, code(real(-2.9))), -2);
    EXPECT_EQ(evaluate_integer(f.e, 7, lit(1)), 0);
    EXPECT_EQ(f.error(), ERROR_DAMAGED_CODE);
}

// '+' joins strings and '=' and '!' compare the whole text, so "ab" against "abc" differs by
// length. Mixing a string with a number fails with ERROR_STRING_WHERE_NUMBER, ends the engine and
// reports 160010, yet still returns the left string "ab".
TEST(Evaluator, StringsConcatenateAndCompare)
{
    Fixture f;
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(str("ab"), str("cd"), op('+'))), "abcd");
    EXPECT_EQ(evaluate_integer(f.e, 1, code(str("ab"), str("ab"), op('='))), 1);
    EXPECT_EQ(evaluate_integer(f.e, 1, code(str("ab"), str("ac"), op('='))), 0);
    EXPECT_EQ(evaluate_integer(f.e, 1, code(str("ab"), str("ac"), op('!'))), 1);
    EXPECT_EQ(evaluate_integer(f.e, 1, code(str("ab"), str("abc"), op('='))), 0);
    // Ordering comparisons look at the numeric parts only.
    EXPECT_EQ(evaluate_integer(f.e, 1, code(str("b"), str("a"), op('>'))), 0);

    EXPECT_EQ(evaluate_string_view(f.e, 1, code(str("ab"), lit(1), op('+'))), "ab");
    EXPECT_TRUE(f.ev().failed);
    EXPECT_EQ(f.error(), ERROR_STRING_WHERE_NUMBER);
    EXPECT_TRUE(f.e.quit_requested());
    EXPECT_TRUE(f.reported(160010)) << f.reports();

    // A new Fixture is needed because f has already ended the engine; this checks that a number on
    // the left of a string is refused too.
    Fixture g;
    evaluate_integer(g.e, 1, code(lit(1), str("ab"), op('=')));
    EXPECT_EQ(g.error(), ERROR_STRING_WHERE_NUMBER);
}

TEST(Evaluator, ConcatenationStopsAtTheBufferSize)
{
    Fixture f;
    // 3000 + 3000 bytes exceed the evaluator's string size, so the result is cut to one byte less
    // than EVALUATOR_STRING_SIZE, and the cut is not a failure.
    std::string half(3000, 'x');
    std::string_view r = evaluate_string_view(f.e, 1, code(str(half), str(half), op('+')));
    EXPECT_EQ(r.size(), EVALUATOR_STRING_SIZE - 1);
    EXPECT_FALSE(f.ev().failed);
}

// evaluate_string copies the text and a terminator into a caller buffer of EVALUATOR_STRING_SIZE
// bytes and returns the length, 4 for "text"; a numeric result returns 0 and writes nothing, which
// the '#' fill shows.
TEST(Evaluator, StringResultIntoCallerBuffer)
{
    Fixture f;
    char buf[EVALUATOR_STRING_SIZE];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(evaluate_string(f.e, 1, buf, str("text")), 4u);
    EXPECT_STREQ(buf, "text");
    // A numeric result leaves the buffer as it was.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(evaluate_string(f.e, 4, buf, real(1.5)), 0u);
    EXPECT_EQ(buf[0], '#');
}

// 's' turns the top number into text: integers in decimal with their sign, reals with six
// decimals, as "1.500000" shows. In the last case "n" + 7 becomes "n7" because 's' runs before
// '+'.
TEST(Evaluator, NumbersBecomeText)
{
    Fixture f;
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(lit(42), op('s'))), "42");
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(lit(-30000), op('s'))), "-30000");
    EXPECT_EQ(evaluate_string_view(f.e, 4, code(real(1.5), op('s'))), "1.500000");
    // Type 2 in a string context runs over integers.
    EXPECT_EQ(evaluate_string_view(f.e, 2, code(real(2.9), op('s'))), "2");
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(str("n"), lit(7), op('s'), op('+'))), "n7");
}

// 'i' parses text as a number: "0x" starts hexadecimal that stops at the first non-hex byte
// ("0x1fz" gives 31) and wraps at 64 bits (sixteen F digits give -1), decimal takes a sign, a
// fraction is truncated in integer code (-3.5 to -3), empty text is 0 and "1-2" stops at '-',
// giving 1.
TEST(Evaluator, TextBecomesNumber)
{
    struct Case {
        const char* text;
        int64_t want;
    };
    Fixture f;
    for (auto [text, want] : std::initializer_list<Case>{
             {"0x1F", 31}, {"0x1fz", 31}, {"0xFFFFFFFFFFFFFFFF", -1}, {"-12", -12}, {"-3.5", -3},
             {"123", 123}, {"", 0}, {"1-2", 1}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(evaluate_integer(f.e, 1, code(str(text), op('i'))), want);
        EXPECT_FALSE(f.ev().failed);
    }
    // In real code the fraction survives, and hexadecimal still parses, "0x10" giving 16.0.
    EXPECT_EQ(evaluate_real(f.e, 2, code(str("-3.5"), op('i'))), -3.5);
    EXPECT_EQ(evaluate_real(f.e, 2, code(str("0x10"), op('i'))), 16.0);

    // Refused hexadecimal texts fail without a message.
    for (const char* bad : {"0x", "0xg", "0x11111111111111111"}) {
        // The three refusals are a prefix with no digits, a non-hex digit, and seventeen digits,
        // one more than 64 bits hold.
        SCOPED_TRACE(bad);
        evaluate_integer(f.e, 1, code(str(bad), op('i')));
        EXPECT_TRUE(f.ev().failed);
        EXPECT_EQ(f.error(), 0);
    }
    // None of the silent refusals ended the engine.
    EXPECT_FALSE(f.e.quit_requested());

    // Unlike "1-2", trailing letters after digits are reported as ERROR_NOT_A_NUMBER_TEXT.
    evaluate_integer(f.e, 1, code(str("12a"), op('i')));
    EXPECT_EQ(f.error(), ERROR_NOT_A_NUMBER_TEXT);
}

// A 'M' operand starts with its delimiter, either quote, and the text runs to the next delimiter
// or the operand's end. Backslash escapes give \\, \n and \t, any other escaped byte stands for
// itself ("\q" gives "q"), and a two-byte character is copied whole, so its second byte is taken
// neither as backslash nor as delimiter.
TEST(Evaluator, StringLiteralEscapes)
{
    struct Case {
        std::string operand;  // delimiter, text, delimiter
        std::string want;
    };
    Fixture f;
    for (const auto& c : std::initializer_list<Case>{
             {"\"a\\\\b\"", "a\\b"},
             {"\"a\\nb\"", "a\nb"},
             {"\"a\\tb\"", "a\tb"},
             {"\"a\\qb\"", "aqb"},
             {"\"a\\\"b\"", "a"},  // the escaped delimiter still ends the text
             {"'x\"y'", "x\"y"},
             {"\"\x95\\\"", "\x95\\"},  // a trail byte 0x5C is no backslash
             {"\"\x82\"\"", "\x82\""},  // nor is a trail byte equal to the delimiter
             {"\"ab", "ab"},             // an unclosed text ends with its operand
             {"\"\"", ""},
         }) {
        SCOPED_TRACE(c.operand);
        EXPECT_EQ(evaluate_string_view(f.e, 1, w::token('M', c.operand)), c.want);
        EXPECT_FALSE(f.ev().failed);
    }
}

// 'H' reads a value and records the variable in reference.variable; a real variable read as
// integer truncates (2.5 to 2), an integer read as real widens (5 to 5.0), and a string variable
// is copied into an evaluator buffer before joining.
TEST(Evaluator, PlainVariables)
{
    Fixture f;
    EXPECT_EQ(evaluate_integer(f.e, 1, code(plain(INT_VAR), lit(2), op('*'))), 10);
    EXPECT_EQ(f.ev().reference.variable, INT_VAR);
    EXPECT_EQ(evaluate_integer(f.e, 1, plain(REAL_VAR)), 2);
    EXPECT_EQ(evaluate_real(f.e, 2, plain(REAL_VAR)), 2.5);
    EXPECT_EQ(evaluate_real(f.e, 2, plain(INT_VAR)), 5.0);
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(plain(STRING_VAR), str("!"), op('+'))), "hey!");
    // The variable's own text is untouched by the concatenation.
    EXPECT_EQ(*get_string_element(f.e, STRING_VAR, 0), "hey");
}

// A '`' or '#' prefix makes the token yield a reference instead of the value, packed as variable
// number << 32 plus flat element, with reference.prefix set to 1 or 2, so GRID[2,3] gives (1003 <<
// 32) + 11. pack_variable_reference adds the element to the shifted number, so an element of 2^32
// + 5 on 1000 carries into 1001. Opcode 'v' names a whole array, yields 0 and sets
// reference.whole_array until the next plain read clears it.
TEST(Evaluator, ReferencesPackVariableAndElement)
{
    Fixture f;
    EXPECT_EQ(uint64_t(evaluate_integer(f.e, 1, plain(INT_VAR, '`'))), uint64_t(INT_VAR) << 32);
    EXPECT_EQ(f.ev().reference.prefix, 1);
    EXPECT_EQ(uint64_t(evaluate_integer(f.e, 1, plain(STRING_VAR, '#'))), uint64_t(STRING_VAR) << 32);
    EXPECT_EQ(f.ev().reference.prefix, 2);

    uint64_t r = uint64_t(evaluate_integer(f.e, 1, code(open(GRID, '`'), lit(2), op(','), lit(3), close())));
    EXPECT_EQ(r, (uint64_t(GRID) << 32) + 11);
    EXPECT_EQ(reference_variable(r), GRID);
    EXPECT_EQ(reference_element(r), 11);
    EXPECT_EQ(f.ev().reference.element, 11);

    // The high half of the element index lands in the variable part.
    EXPECT_EQ(pack_variable_reference(1000, (int64_t(1) << 32) + 5), (uint64_t(1001) << 32) + 5);

    EXPECT_EQ(evaluate_integer(f.e, 1, variable('v', GRID)), 0);
    EXPECT_TRUE(f.ev().reference.whole_array);
    EXPECT_EQ(f.ev().reference.variable, GRID);
    evaluate_integer(f.e, 1, plain(INT_VAR));
    EXPECT_FALSE(f.ev().reference.whole_array);
}

// The flat index is row * 4 + column for GRID, and a missing trailing index counts as 0, so
// grid[2] is element 8. The ',' between indices may be left out, subscripts may nest (grid[0,1] is
// 1, so the outer access is grid[1,2] = 6), and reference.element holds the last element read,
// which is why the "+ 1" case expecting 7 checks element 6.
TEST(Evaluator, SubscriptsUseTheFlatIndex)
{
    struct Case {
        const char* name;
        Bytes code;
        int64_t want;
    };
    Fixture f;
    for (const auto& c : std::initializer_list<Case>{
             {"grid[1,2]", code(open(GRID), lit(1), op(','), lit(2), close()), 6},
             {"grid[2,3]", code(open(GRID), lit(2), op(','), lit(3), close()), 11},
             {"grid[2] strides a row", code(open(GRID), lit(2), close()), 8},
             {"grid[grid[0,1], 2]",
              code(open(GRID), open(GRID), lit(0), op(','), lit(1), close(), op(','), lit(2), close()), 6},
             {"grid[1,2] + 1", code(open(GRID), lit(1), lit(2), close(), lit(1), op('+')), 7},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate_integer(f.e, 1, c.code), c.want);
        EXPECT_FALSE(f.ev().failed);
        EXPECT_EQ(f.ev().reference.variable, GRID);
        EXPECT_EQ(f.ev().reference.element, c.want == 7 ? 6 : c.want);
    }
    // Subscripts run over integers inside a real expression.
    EXPECT_EQ(evaluate_real(f.e, 2, code(open(GRID), real(1.9), lit(2), close(), real(0.5), op('+'))), 6.5);
    // A string array is subscripted the same way, and dimension_list keeps the indices of the last
    // subscript list, here the single 1.
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(open(NAMES), lit(1), close())), "n1");
    EXPECT_EQ(dimension_list_count(f.e), 1u);
    EXPECT_EQ(dimension_list(f.e)[0], 1);
}

// Each case gets a fresh Fixture because each refusal ends the engine. An index equal to its size,
// a negative index, one index too many or any subscript on a plain variable gives
// ERROR_SUBSCRIPT_RANGE; a string index gives ERROR_STRING_WHERE_NUMBER; a record never created or
// a number past the table gives ERROR_NO_VARIABLE, whatever the opcode.
TEST(Evaluator, SubscriptsOutsideTheirDimensionAreRefused)
{
    struct Case {
        const char* name;
        Bytes code;
        int want;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"row equal to size", code(open(GRID), lit(3), lit(0), close()), ERROR_SUBSCRIPT_RANGE},
             {"column equal to size", code(open(GRID), lit(0), lit(4), close()), ERROR_SUBSCRIPT_RANGE},
             {"-1", code(open(GRID), lit(-1), lit(0), close()), ERROR_SUBSCRIPT_RANGE},
             {"third index", code(open(GRID), lit(0), lit(0), lit(0), close()), ERROR_SUBSCRIPT_RANGE},
             {"plain variable", code(open(INT_VAR), lit(0), close()), ERROR_SUBSCRIPT_RANGE},
             {"string index", code(open(GRID), str("1"), lit(0), close()), ERROR_STRING_WHERE_NUMBER},
             {"empty record", code(open(EMPTY_VAR), lit(0), close()), ERROR_NO_VARIABLE},
             {"empty plain", plain(EMPTY_VAR), ERROR_NO_VARIABLE},
             {"empty whole array", variable('v', EMPTY_VAR), ERROR_NO_VARIABLE},
             {"past the table", plain(60000), ERROR_NO_VARIABLE},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        evaluate_integer(f.e, 1, c.code);
        EXPECT_TRUE(f.ev().failed);
        EXPECT_EQ(f.error(), c.want);
        EXPECT_TRUE(f.e.quit_requested());
    }
}

// Subscripting variable 50 takes a variable number and then indices into that target, so
// 50[GRID,1,2] reads GRID element 6 and the reference points at GRID, not at 50. Variable 50 with
// only a target reads its value, 2 from REAL_VAR's 2.5, and variable 70 with a target gives the
// target's type.
TEST(Evaluator, IndirectSystemVariables)
{
    Fixture f;
    f.declare(50, VARIABLE_INTEGER, {});
    f.declare(70, VARIABLE_INTEGER, {});
    EXPECT_EQ(evaluate_integer(f.e, 1, code(open(50), lit(GRID), lit(1), lit(2), close())), 6);
    EXPECT_EQ(f.ev().reference.variable, GRID);
    EXPECT_EQ(f.ev().reference.element, 6);
    // One index after the variable serves as a flat index.
    EXPECT_EQ(evaluate_integer(f.e, 1, code(open(50), lit(GRID), lit(9), close())), 9);
    EXPECT_EQ(evaluate_integer(f.e, 1, code(open(50), lit(REAL_VAR), close())), 2);
    EXPECT_EQ(evaluate_integer(f.e, 1, code(open(70), lit(REAL_VAR), close())), VARIABLE_REAL);

    // A flat index outside the target reads as no string, not as a failure.
    f.declare(1005, VARIABLE_STRING, {2, 2});
    // 1005 holds four elements, so flat index 3 is the last one and 9 lies outside.
    fill_string_variable(f.e, 1005, "s");
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(open(50), lit(1005), lit(3), close())), "s");
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(open(50), lit(1005), lit(9), close())), "");
    EXPECT_FALSE(f.ev().failed);

    // With an explicit target, three indices on a two-dimensional array are reported as
    // ERROR_SUBSCRIPT_COUNT rather than the ERROR_SUBSCRIPT_RANGE a direct access gives.
    evaluate_integer(f.e, 1, code(open(50), lit(GRID), lit(1), lit(2), lit(0), close()));
    EXPECT_EQ(f.error(), ERROR_SUBSCRIPT_COUNT);
}

// Reads of SYS_NUMBER and SYS_TEXT go through getters rather than the stored elements: the integer
// reads 0, and a string read writes the getter's text, here empty, into the element named, leaving
// the other elements at "old".
TEST(Evaluator, SystemVariablesReadThroughTheGetters)
{
    Fixture f;
    EXPECT_EQ(evaluate_integer(f.e, 1, code(plain(SYS_NUMBER), lit(3), op('+'))), 3);
    EXPECT_EQ(evaluate_real(f.e, 2, plain(SYS_NUMBER)), 0.0);
    // A string read stores the getter's text in the variable's element.
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(open(SYS_TEXT), lit(4), close())), "");
    EXPECT_EQ(*get_string_element(f.e, SYS_TEXT, 4), "");
    EXPECT_EQ(*get_string_element(f.e, SYS_TEXT, 3), "old");
    // An undeclared system variable reads as 0.
    EXPECT_EQ(evaluate_integer(f.e, 1, plain(200)), 0);
    // System variable 200 was never declared, yet reading it is no failure.
    EXPECT_FALSE(f.ev().failed);
}

// evaluate_for_declaration does not read the named variable: the subscript values go to
// dimension_list instead, so EMPTY_VAR, which has no storage, is accepted, and declaration_mode is
// off again afterwards. Sizes are full expressions, INT_VAR + 1 giving 6, and a plain token leaves
// an empty list.
TEST(Evaluator, DeclarationModeCollectsTheDimensions)
{
    Fixture f;
    evaluate_for_declaration(f.e, 1, code(open(EMPTY_VAR), lit(10), op(','), lit(20), close()));
    EXPECT_FALSE(f.ev().failed);
    EXPECT_EQ(f.ev().reference.variable, EMPTY_VAR);
    ASSERT_EQ(dimension_list_count(f.e), 2u);
    EXPECT_EQ(dimension_list(f.e)[0], 10);
    EXPECT_EQ(dimension_list(f.e)[1], 20);
    EXPECT_FALSE(f.ev().declaration_mode);

    // Sizes may be computed from other variables.
    evaluate_for_declaration(f.e, 1, code(open(EMPTY_VAR), plain(INT_VAR), lit(1), op('+'), close()));
    ASSERT_EQ(dimension_list_count(f.e), 1u);
    EXPECT_EQ(dimension_list(f.e)[0], 6);

    evaluate_for_declaration(f.e, 1, plain(EMPTY_VAR));
    EXPECT_FALSE(f.ev().failed);
    EXPECT_EQ(f.ev().reference.variable, EMPTY_VAR);
    EXPECT_EQ(dimension_list_count(f.e), 0u);
}

TEST(Evaluator, LoadModeMarksVariableReads)
{
    Fixture f;
    // In load mode, constant expressions evaluate as usual, but any variable read, whether plain,
    // subscripted or whole array, sets not_constant and fails the evaluation.
    set_load_mode(f.e, true);
    EXPECT_EQ(evaluate_string_view(f.e, 1, code(str("LA"), str("BEL"), op('+'))), "LABEL");
    EXPECT_FALSE(f.ev().not_constant);
    for (const Bytes& c : {plain(INT_VAR), code(open(GRID), lit(0), lit(0), close()), variable('v', GRID)}) {
        // Load mode is set again before each expression, and the whole loop runs on one Fixture.
        set_load_mode(f.e, true);
        evaluate_string_view(f.e, 1, code(str("L"), c, op('s'), op('+')));
        EXPECT_TRUE(f.ev().not_constant);
        EXPECT_TRUE(f.ev().failed);
    }
    // These load-mode failures did not end the engine; with load mode off, the same plain read
    // yields 5.
    set_load_mode(f.e, false);
    EXPECT_EQ(evaluate_integer(f.e, 1, plain(INT_VAR)), 5);
    EXPECT_FALSE(f.e.quit_requested());
}

TEST(Evaluator, StackAndStringLimits)
{
    Fixture f;
    Bytes full;
    // EVALUATOR_STACK_SLOTS literals fill the stack exactly; one more gives
    // ERROR_EXPRESSION_TOO_LARGE.
    for (size_t i = 0; i < EVALUATOR_STACK_SLOTS; ++i)
        full += lit(1);
    evaluate_integer(f.e, 1, full);
    EXPECT_FALSE(f.ev().failed);
    evaluate_integer(f.e, 1, full + lit(1));
    EXPECT_EQ(f.error(), ERROR_EXPRESSION_TOO_LARGE);

    Fixture g;
    // Each added term parses a one-byte string to 1 and adds it at once, so the stack stays small
    // while EVALUATOR_STRING_BUFFERS - 1 strings are used, and the sum, 1023, counts them; one
    // further string is refused, so strings count toward the limit even after being consumed.
    Bytes strings = lit(0);
    for (size_t i = 1; i < EVALUATOR_STRING_BUFFERS; ++i)
        strings += code(str("1"), op('i'), op('+'));  // one string each, summed away
    EXPECT_EQ(evaluate_integer(g.e, 1, strings), 1023);
    EXPECT_FALSE(g.ev().failed);
    evaluate_integer(g.e, 1, code(strings, str("1")));
    EXPECT_EQ(g.error(), ERROR_EXPRESSION_TOO_LARGE);

    // Subscripts open only while fewer than 256 slots are in use.
    Fixture h;
    Bytes prefix;
    for (size_t i = 0; i < EVALUATOR_SUBSCRIPT_SLOTS - 1; ++i)
        prefix += lit(0);
    // With EVALUATOR_SUBSCRIPT_SLOTS - 1 zeros below it, the subscript's result GRID[1,1] = 5
    // lands in the last slot; one more zero before the open is refused.
    evaluate_integer(h.e, 1, code(prefix, open(GRID), lit(1), lit(1), close()));
    EXPECT_FALSE(h.ev().failed);
    EXPECT_EQ(h.ev().stack[EVALUATOR_SUBSCRIPT_SLOTS - 1].integer, 5);
    evaluate_integer(h.e, 1, code(prefix, lit(0), open(GRID), lit(1), lit(1), close()));
    EXPECT_EQ(h.error(), ERROR_EXPRESSION_TOO_LARGE);

    // Nesting alone cannot outgrow the contexts either.
    Fixture k;
    Bytes deep;
    // 600 repetitions open 1200 subscripts without closing any, and this is refused as too large.
    for (int i = 0; i < 600; ++i)
        deep += code(open(GRID), open(GRID), op('+'));
    evaluate_integer(k.e, 1, deep);
    EXPECT_EQ(k.error(), ERROR_EXPRESSION_TOO_LARGE);
}

TEST(Evaluator, DamagedCodeFailsCleanly)
{
    struct Case {
        const char* name;
        Bytes code;
        int want;
    };
    // Each damaged form fails with the given code on a fresh Fixture: unknown opcodes, token
    // headers or operands cut short, operands too short for a literal, real or variable, an empty
    // 'M' operand, a ')' with nothing open, an operator that consumes the mark an open left, and
    // operators without enough operands.
    for (const auto& c : std::initializer_list<Case>{
             {"unknown opcode", code(lit(1), op('Q')), ERROR_UNKNOWN_OPCODE},
             {"truncated header", Bytes("B\x01", 2), ERROR_DAMAGED_CODE},
             {"operand past the end", Bytes("I\x04\x00\x01\x02", 5), ERROR_DAMAGED_CODE},
             {"short literal operand", w::token('I', "\x01\x02"), ERROR_DAMAGED_CODE},
             {"short real operand", w::token('F', "\x01"), ERROR_DAMAGED_CODE},
             {"short variable operand", w::token('H', "\x00\xE8"), ERROR_DAMAGED_CODE},
             {"empty string literal operand", w::token('M'), ERROR_DAMAGED_CODE},
             {"close without open", code(lit(1), close()), ERROR_DAMAGED_CODE},
             {"placeholder consumed", code(lit(1), open(GRID), op('+'), close()), ERROR_DAMAGED_CODE},
             {"operator without operands", code(lit(1), op('-')), ERROR_DAMAGED_CODE},
             {"negate an empty stack", op('R'), ERROR_DAMAGED_CODE},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        evaluate_integer(f.e, 1, c.code);
        EXPECT_TRUE(f.ev().failed);
        EXPECT_EQ(f.error(), c.want);
    }
    // The stack bottom is still the result of a failed evaluation.
    Fixture f;
    // A failed evaluation still returns the bottom stack value, 9 here, not 0.
    EXPECT_EQ(evaluate_integer(f.e, 1, code(lit(9), op('Q'))), 9);
}

// Evaluator string buffers are allocated on first use and kept, so a second evaluation of the same
// shape gets the same pointers. The two literals use slots 1 and 2, and slot 3 stays empty, so
// joining needs no extra buffer.
TEST(Evaluator, StringBuffersAreReusedAcrossEvaluations)
{
    Fixture f;
    evaluate_string_view(f.e, 1, code(str("a"), str("b"), op('+')));
    const char* first = f.ev().strings[1].get();
    const char* second = f.ev().strings[2].get();
    ASSERT_NE(first, nullptr);
    evaluate_string_view(f.e, 1, code(str("c"), str("d"), op('+')));
    EXPECT_EQ(f.ev().strings[1].get(), first);
    EXPECT_EQ(f.ev().strings[2].get(), second);
    EXPECT_EQ(f.ev().strings[3].get(), nullptr);
}

// evaluate_declaration_string runs the full expression, so "a" joined with the text of 1 gives
// "a1".
TEST(Evaluator, DeclarationStringsEvaluateWholeExpressions)
{
    Fixture f;
    EXPECT_EQ(evaluate_declaration_string(f.e, code(str("a"), lit(1), op('s'), op('+'))), "a1");
}

// Element reads out of range or on the wrong type yield 0 or nullptr; numeric writes out of range
// are ignored and still return 0; writes convert between integer and real, -2.9 truncating to -2;
// and a longer string replaces the old one.
TEST(Variables, ElementAccessChecksBoundsAndTypes)
{
    Fixture f;
    EXPECT_EQ(get_integer_element(f.e, GRID, 11), 11);
    EXPECT_EQ(get_integer_element(f.e, GRID, 12), 0);
    EXPECT_EQ(get_integer_element(f.e, GRID, -1), 0);
    EXPECT_EQ(get_integer_element(f.e, REAL_VAR, 0), 0);
    EXPECT_EQ(get_string_element(f.e, NAMES, 2), nullptr);
    EXPECT_EQ(set_numeric_element(f.e, GRID, 12, int64_t(99)), 0);  // ignored
    EXPECT_EQ(set_numeric_element(f.e, GRID, 0, -2.9), 0);
    EXPECT_EQ(get_integer_element(f.e, GRID, 0), -2);
    EXPECT_EQ(set_numeric_element(f.e, REAL_VAR, 0, int64_t(3)), 0);
    EXPECT_EQ(get_real_element(f.e, REAL_VAR, 0), 3.0);
    EXPECT_EQ(set_string_element(f.e, NAMES, 1, "longer text"), 0);
    EXPECT_EQ(*get_string_element(f.e, NAMES, 1), "longer text");
    EXPECT_FALSE(f.e.quit_requested());
    // A numeric write to a string variable returns -1 and reports 101140.
    EXPECT_EQ(set_numeric_element(f.e, STRING_VAR, 0, int64_t(1)), -1);
    EXPECT_TRUE(f.reported(101140)) << f.reports();

    // A string write to an integer variable also returns -1, and this one ends the engine, checked
    // on a fresh Fixture.
    Fixture g;
    EXPECT_EQ(set_string_element(g.e, INT_VAR, 0, "x"), -1);
    EXPECT_TRUE(g.e.quit_requested());
}
