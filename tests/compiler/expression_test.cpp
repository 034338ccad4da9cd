// Expressions compiled to postfix code, checked against hand-built tokens.
#include "compiler_fixture.h"

namespace zv::compiler::test {
namespace {

using writer::integer_literal;
using writer::real_literal;
using writer::token;

// Declared in this order: numbers 1000, 1001, ...
const char* const DECLARATIONS =
    "global int a\nglobal int b\nglobal real r\nglobal str s\nglobal int t[3][4]\nglobal int u[5]\n";
// The numbers follow the declaration order in DECLARATIONS, so adding or reordering a declaration
// shifts these constants and every expected token built from them.
constexpr uint16_t A = 1000, B = 1001, R = 1002, S = 1003, T = 1004, U = 1005;

// The code and expression type of one value record, as value_of pulls them from a compiled
// assignment.
struct Compiled {
    Bytes code;
    // Stays 0 when compiling fails, which no case expects, so a failed compile shows up as a type
    // mismatch as well.
    uint8_t type = 0;
};

// Compiles `target = expr` and returns the value record of the assignment.
Compiled value_of(const std::string& target, const std::string& expr)
{
    // compile_main puts DECLARATIONS before the "*SYSTEM_START" label, so the assignment is the
    // first statement of script 0.
    auto r = compile_main(target + " = " + expr, DECLARATIONS);
    EXPECT_TRUE(r.ok) << all_errors(r);
    // An empty result lets the caller's comparisons fail plainly instead of indexing into empty
    // vectors.
    if (!r.ok || r.project.scripts.empty() || r.project.scripts[0].code.empty())
        return {};
    const writer::Instruction& ins = r.project.scripts[0].code[0];
    // Command 54 is the assignment: argument 0 is the target record and argument 1 the value
    // record, whose code and type are returned.
    EXPECT_EQ(ins.command, 54);
    return {ins.arguments.at(1).code, ins.arguments.at(1).expression_type};
}

// A plain variable read; prefix 0x60 marks "&a" and '#' marks "&#a" in the cases below.
Bytes H(uint16_t v, uint8_t prefix = 0) { return variable_token('H', v, prefix); }

// Operands come before their operator, so precedence decides the order: "1 + 2 * 3" gives 1 2 3 *
// +, while "a - b - 1" keeps left association as a b - 1 -.
TEST(CompilerExpression, PostfixCodeAndType)
{
    struct Case {
        const char* target;
        const char* expr;
        Bytes want;
        uint8_t type;
    };
    // Here "!a" becomes a == 0, 300 takes a 'W' token with the little-endian bytes 2C 01, and
    // "1.5" into int a still has type 2, since the type is that of the computation and not of the
    // target. An array read opens with 'V', separates subscripts with ',' and closes with ')'.
    const Case cases[] = {
        {"a", "1 + 2 * 3", integer_literal(1) + integer_literal(2) + integer_literal(3) + token('*') + token('+'), 1},
        {"a", "(1 + 2) * 3", integer_literal(1) + integer_literal(2) + token('+') + integer_literal(3) + token('*'), 1},
        {"a", "a - b - 1", H(A) + H(B) + token('-') + integer_literal(1) + token('-'), 1},
        {"a", "a || b && a == 1",
         H(A) + H(B) + H(A) + integer_literal(1) + token('=') + token('&') + token('|'), 1},
        {"a", "a | b ^ a & b", H(A) + H(B) + H(A) + H(B) + token('A') + token('^') + token('O'), 1},
        {"a", "a <= b", H(A) + H(B) + token('S'), 1},
        {"a", "a >= b != 0", H(A) + H(B) + token('Z') + integer_literal(0) + token('!'), 1},
        {"a", "-a % 7", H(A) + token('R') + integer_literal(7) + token('%'), 1},
        {"a", "!a", H(A) + integer_literal(0) + token('='), 1},
        {"a", "0x7FFFFFFFFF", integer_literal(0x7FFFFFFFFF), 1},
        {"a", "300", token('W', std::string("\x2c\x01", 2)), 1},
        {"r", "r * 2", H(R) + integer_literal(2) + token('*'), 2},
        {"a", "1.5", real_literal(1.5), 2},
        {"a", "t[a + 1][2]",
         variable_token('V', T) + H(A) + integer_literal(1) + token('+') + token(',') + integer_literal(2) + token(')'),
         1},
        {"a", "u[t[0][1]]",
         variable_token('V', U) + variable_token('V', T) + integer_literal(0) + token(',') + integer_literal(1) +
             token(')') + token(')'),
         1},
        // The subscript is integer code even in a real expression.
        {"r", "r + u[1]", H(R) + variable_token('V', U) + integer_literal(1) + token(')') + token('+'), 2},
        {"a", "&a", H(A, 0x60), 1},
        {"a", "&#a", H(A, '#'), 1},
        {"a", "s == \"x\"", H(S) + token('M', "\"x\"") + token('='), 1},
        {"s", "s + str(a)", H(S) + H(A) + token('s') + token('+'), 3},
        {"s", "str(r)", H(R) + token('s'), 4},
        {"a", "num(s)", H(S) + token('i'), 1},
        {"a", "sys_time[3]", variable_token('V', 0) + integer_literal(3) + token(')'), 1},
    };
    for (const Case& c : cases) {
        // Names the expression in each failure, since all cases share one loop.
        SCOPED_TRACE(c.expr);
        Compiled got = value_of(c.target, c.expr);
        EXPECT_EQ(got.code, c.want);
        EXPECT_EQ(got.type, c.type);
    }
}

// The operand keeps backslash escapes as typed. A double quote in the text switches the delimiter
// to a single quote. UTF-8 is converted to Shift-JIS.
TEST(CompilerExpression, StringLiteralsKeepTheEvaluatorEscapes)
{
    struct Case {
        const char* source;  // inside the quotes
        std::string want_operand;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\\nb\\tc", "\"a\\nb\\tc\""},
        {"back\\\\slash", "\"back\\\\slash\""},
        // A quote in the text takes another delimiter, no escape.
        {"say \\\"hi\\\"", "'say \"hi\"'"},
        // UTF-8 becomes Shift-JIS; the trail byte 0x5C of "ソ" is not escaped.
        {"ソ", "\"\x83\x5C\""},
        {"表示", "\"\x95\x5C\x8E\xA6\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The target is the string variable s, so every case expects type 3.
        Compiled got = value_of("s", std::string("\"") + c.source + "\"");
        EXPECT_EQ(got.code, token('M', c.want_operand));
        EXPECT_EQ(got.type, 3);
        // Rendering the code back as text must give the exact source again, Shift-JIS bytes and
        // escapes included.
        EXPECT_EQ(expression_to_text(got.code), std::string("\"") + c.source + "\"");
    }
}

// Parentheses appear only where the postfix order needs them: "a - (b - 1)" keeps them, "a - b -
// 1" gets none. Declared variables print as var plus their number, while system variables keep
// their names.
TEST(CompilerExpression, InfixTextOfPostfixCode)
{
    struct Case {
        const char* expr;
        const char* want;
    };
    const Case cases[] = {
        {"(a + b) * 2", "(var1000 + var1001) * 2"},
        {"a - (b - 1)", "var1000 - (var1001 - 1)"},
        {"a - b - 1", "var1000 - var1001 - 1"},
        {"-(a + 1)", "-(var1000 + 1)"},
        {"t[a][b + 1] * 2", "var1004[var1000][var1001 + 1] * 2"},
        {"a < 2 && b >= 3 || a", "var1000 < 2 && var1001 >= 3 || var1000"},
        {"&#a + sys_frame_counter", "&#var1000 + sys_frame_counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(expression_to_text(value_of("a", c.expr).code), c.want);
    }
    // A real literal prints with a decimal part, so 2.0 is not shown as 2.
    EXPECT_EQ(expression_to_text(real_literal(2.0) + real_literal(0.25) + token('/')), "2.0 / 0.25");
}

TEST(CompilerExpression, TypeErrorsAreReported)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"s = s + a", "main.zvs:9:7: cannot add a string and a number; convert the number with str()"},
        {"a = s < s", "main.zvs:9:7: strings can only be joined with + and compared with == and !="},
        {"a = r % 2", "main.zvs:9:7: '%', '&', '|' and '^' need integers, but this expression is computed with reals"},
        {"a = t[1]", "main.zvs:9:5: 't' has 2 dimension(s) but 1 subscript(s) are given"},
        {"a = nothing + 1", "main.zvs:9:5: unknown variable 'nothing'"},
        {"a = \"x\"", "main.zvs:9:5: a number variable needs a number, not a string"},
        {"s = \"\xF0\x9F\x98\x80\"", "main.zvs:9:6: character '\xF0\x9F\x98\x80' has no Shift-JIS form"},
        {"a = (1 + 2", "main.zvs:9:11: expected ')'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = compile_main(c.line, DECLARATIONS);
        EXPECT_FALSE(r.ok);
        // Comparing the whole joined text also checks that exactly one error is reported.
        EXPECT_EQ(all_errors(r), std::string(c.message) + "\n");
    }
}

}  // namespace
}  // namespace zv::compiler::test
