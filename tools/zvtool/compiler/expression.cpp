// Infix expressions: parsing with the usual precedence, static types, the
// postfix code the evaluator runs, and constant folding for declarations.
#include <cmath>
#include <cstring>

#include "common/byte_reader.h"
#include "common/sjis.h"
#include "compiler/internal.h"

namespace zv::compiler {

namespace {

// Parses infix expressions from a token cursor into an Expr tree, gives each node a static type,
// turns the tree into the postfix code the evaluator runs, and folds constant trees for
// declarations. Parser climbs precedence over the BINARY table, and its binary, unary, primary,
// conversion and variable methods call one another recursively. They report errors into the
// context's diagnostics while still consuming tokens. parse_expression adds a check of
// integer-only operators once reals are involved, emit_expression writes each node's operands
// before its opcode, and the fold functions give a value only for trees built from literals and
// operators.
struct BinaryOperator {
    std::string_view text;
    char opcode;
    int precedence;  // higher binds tighter
};

// Precedence runs from 1 for || to 9 for multiplication. Each opcode is the byte emitted in code,
// a letter where the operator has two characters or where the character is taken by another
// operator.
constexpr BinaryOperator BINARY[] = {
    {"||", '|', 1}, {"&&", '&', 2}, {"|", 'O', 3},  {"^", '^', 4},  {"&", 'A', 5},  {"==", '=', 6},
    {"!=", '!', 6}, {"<", '<', 7},  {">", '>', 7},  {"<=", 'S', 7}, {">=", 'Z', 7}, {"+", '+', 8},
    {"-", '-', 8},  {"*", '*', 9},  {"/", '/', 9},  {"%", '%', 9},
};

// Only an operator token spelled exactly as a table entry counts; anything else ends the binary
// chain.
const BinaryOperator* binary_at(const TokenCursor& in)
{
    if (in.peek().kind != TokenKind::Operator)
        return nullptr;
    for (const BinaryOperator& b : BINARY)
        if (in.peek().text == b.text)
            return &b;
    return nullptr;
}

bool is_comparison(char op) { return std::strchr("=!<>SZ", op) != nullptr; }
bool integer_only(char op) { return std::strchr("%AO^", op) != nullptr; }

class Parser {
public:
    Parser(TokenCursor& in, ExpressionContext& cx) : in_(in), cx_(cx) {}

    // This is precedence climbing: the right operand is parsed with a minimum one higher, so equal
    // operators group to the left. For a - b - c, binary(9) stops before the second '-', a - b is
    // built, and the loop then takes c, giving (a - b) - c.
    std::optional<Expr> binary(int min_precedence)
    {
        auto left = unary();
        // After an error the operands that follow are still read, so that
        // their own mistakes are reported in the same run.
        bool failed = !left;
        while (const BinaryOperator* op = binary_at(in_)) {
            if (op->precedence < min_precedence)
                break;
            Position at = in_.next().at;
            auto right = binary(op->precedence + 1);
            // Once failed is set, later operands are still parsed but nothing more is combined,
            // and the result is nullopt.
            if (failed || !right) {
                failed = true;
                continue;
            }
            auto combined = combine(*op, at, std::move(*left), std::move(*right));
            failed = !combined;
            if (combined)
                left = std::move(combined);
        }
        if (failed)
            return std::nullopt;
        return left;
    }

private:
    std::optional<Expr> combine(const BinaryOperator& op, Position at, Expr l, Expr r)
    {
        Expr e;
        e.kind = Expr::Kind::Binary;
        e.at = at;
        e.op = op.opcode;
        // has_real spreads upward, so one real anywhere makes the whole expression computed with
        // reals.
        e.has_real = l.has_real || r.has_real;
        bool ls = l.type == ValueType::String, rs = r.type == ValueType::String;
        // Only + joins strings, and only == and != compare them, giving an integer. Any other use
        // of a string with an operator is an error.
        if (op.opcode == '+' && ls && rs) {
            e.type = ValueType::String;
        } else if ((op.opcode == '=' || op.opcode == '!') && ls && rs) {
            e.type = ValueType::Integer;
        } else if (ls || rs) {
            if (op.opcode == '+')
                cx_.diag.error(at, "cannot add a string and a number; convert the number with str()");
            else if (ls && rs)
                cx_.diag.error(at, "strings can only be joined with + and compared with == and !=");
            else
                cx_.diag.error(at, "a string and a number cannot be used with '" + std::string(op.text) + "'");
            return std::nullopt;
        } else {
            // Comparisons and the logical operators give integers. Other operators give a real if
            // either side is real: 1 + 2.5 is real, while 1 < 2.5 is an integer.
            e.type = is_comparison(op.opcode) || op.opcode == '&' || op.opcode == '|'
                         ? ValueType::Integer
                         : (l.type == ValueType::Real || r.type == ValueType::Real ? ValueType::Real
                                                                                   : ValueType::Integer);
        }
        e.operands.push_back(std::move(l));
        e.operands.push_back(std::move(r));
        return e;
    }

    std::optional<Expr> unary()
    {
        const Token& t = in_.peek();
        // Prefix operators apply right to left through recursion, so - - x parses as -(-x).
        if (t.kind == TokenKind::Operator && (t.text == "-" || t.text == "+" || t.text == "!")) {
            Position at = in_.next().at;
            auto operand = unary();
            if (!operand)
                return std::nullopt;
            if (operand->type == ValueType::String) {
                cx_.diag.error(at, "'" + t.text + "' needs a number");
                return std::nullopt;
            }
            // Unary plus adds no node.
            if (t.text == "+")
                return operand;
            Expr e;
            e.at = at;
            e.has_real = operand->has_real;
            if (t.text == "-") {
                e.kind = Expr::Kind::Unary;
                e.op = 'R';
                e.type = operand->type;
                e.operands.push_back(std::move(*operand));
                return e;
            }
            // Logical not is "equal to 0".
            Expr zero;
            zero.at = at;
            e.kind = Expr::Kind::Binary;
            e.op = '=';
            e.type = ValueType::Integer;
            e.operands.push_back(std::move(*operand));
            e.operands.push_back(zero);
            return e;
        }
        // A reference takes the variable's number rather than its value, so its type is integer
        // and it carries no real, even for a real variable. Both & and ` start a reference, and a
        // following # selects the other prefix.
        if (t.kind == TokenKind::Operator && (t.text == "&" || t.text == "`")) {
            Position at = in_.next().at;
            uint8_t prefix = '`';
            if (in_.at_operator("#")) {
                in_.next();
                prefix = '#';
            }
            if (in_.peek().kind != TokenKind::Identifier) {
                cx_.diag.error(at, "a reference needs a variable name");
                return std::nullopt;
            }
            auto v = variable(in_.next());
            if (!v)
                return std::nullopt;
            v->prefix = prefix;
            v->type = ValueType::Integer;
            v->has_real = false;
            return v;
        }
        return primary();
    }

    std::optional<Expr> primary()
    {
        const Token& t = in_.next();
        Expr e;
        e.at = t.at;
        switch (t.kind) {
        case TokenKind::Integer:
            e.kind = Expr::Kind::Integer;
            e.integer = t.integer;
            return e;
        case TokenKind::Real:
            e.kind = Expr::Kind::Real;
            e.real = t.real;
            e.type = ValueType::Real;
            e.has_real = true;
            return e;
        case TokenKind::String:
            e.kind = Expr::Kind::String;
            e.type = ValueType::String;
            // Conversion errors are placed from one column past the token's start.
            if (!to_sjis(t.text, {t.at.file, t.at.line, t.at.column + 1}, cx_.diag, e.text))
                return std::nullopt;
            return e;
        case TokenKind::Identifier:
            // str and num are conversions only when followed by '('; otherwise they are looked up
            // as variable names.
            if ((t.text == "str" || t.text == "num") && in_.at_operator("("))
                return conversion(t);
            return variable(t);
        case TokenKind::Operator:
            if (t.text == "(") {
                auto inner = binary(0);
                if (!inner)
                    return std::nullopt;
                if (!in_.at_operator(")")) {
                    cx_.diag.error(in_.peek().at, "expected ')'");
                    return std::nullopt;
                }
                in_.next();
                return inner;
            }
            break;
        default:
            break;
        }
        // This is reached for any token that cannot start an operand, and that token has already
        // been consumed.
        cx_.diag.error(t.at, t.kind == TokenKind::Newline || t.kind == TokenKind::End
                                 ? std::string("expected an expression at the end of the line")
                                 : "expected an expression, found '" + t.text + "'");
        return std::nullopt;
    }

    std::optional<Expr> conversion(const Token& name)
    {
        in_.next();  // "("
        auto inner = binary(0);
        if (!inner)
            return std::nullopt;
        if (!in_.at_operator(")")) {
            cx_.diag.error(in_.peek().at, "expected ')'");
            return std::nullopt;
        }
        in_.next();
        bool to_string = name.text == "str";
        // str of a string, or num of a number, returns the inner expression with no extra node.
        if ((inner->type == ValueType::String) == to_string)
            return inner;  // already of that kind
        Expr e;
        e.at = name.at;
        e.kind = to_string ? Expr::Kind::ToString : Expr::Kind::ToNumber;
        // num always gives an integer-typed node, while has_real keeps the inner value.
        e.type = to_string ? ValueType::String : ValueType::Integer;
        e.has_real = inner->has_real;
        e.operands.push_back(std::move(*inner));
        return e;
    }

    std::optional<Expr> variable(const Token& name)
    {
        const Variable* v = cx_.symbols.find(cx_.script, name.text);
        // The subscripts of an unknown variable are skipped so that parsing resumes after them.
        if (!v) {
            cx_.diag.error(name.at, "unknown variable '" + name.text + "'");
            skip_subscripts();
            return std::nullopt;
        }
        Expr e;
        e.kind = Expr::Kind::Variable;
        e.at = name.at;
        e.variable = v;
        e.type = v->type;
        e.has_real = v->type == ValueType::Real;
        while (in_.at_operator("[")) {
            in_.next();
            auto index = binary(0);
            if (!index)
                return std::nullopt;
            if (index->type == ValueType::String) {
                cx_.diag.error(index->at, "a subscript must be a number");
                return std::nullopt;
            }
            if (!in_.at_operator("]")) {
                cx_.diag.error(in_.peek().at, "expected ']'");
                return std::nullopt;
            }
            in_.next();
            e.operands.push_back(std::move(*index));
        }
        // A variable with no subscripts names the whole array. Otherwise the count must match the
        // declaration, so a 2-dimensional array given one subscript is an error.
        if (!e.operands.empty() && e.operands.size() != v->dimensions.size()) {
            cx_.diag.error(name.at, "'" + name.text + "' has " + std::to_string(v->dimensions.size()) +
                                        " dimension(s) but " + std::to_string(e.operands.size()) +
                                        " subscript(s) are given");
            return std::nullopt;
        }
        return e;
    }

    void skip_subscripts()
    {
        int depth = 0;
        // Consumes bracket groups, counting nesting, until the line ends or a token other than '['
        // appears outside brackets.
        while (!in_.at_line_end() && (in_.at_operator("[") || depth > 0)) {
            if (in_.at_operator("["))
                ++depth;
            else if (in_.at_operator("]"))
                --depth;
            in_.next();
        }
    }

    TokenCursor& in_;
    ExpressionContext& cx_;
};

// In real arithmetic "%" and the bitwise operators leave their left operand
// unchanged, which is never what an author means.
void check_real_mode(const Expr& e, ExpressionContext& cx)
{
    if (e.kind == Expr::Kind::Binary && integer_only(e.op))
        cx.diag.error(e.at, "'%', '&', '|' and '^' need integers, but this expression is computed with reals");
    // The operands of a Variable node are its subscripts, which are not checked here.
    if (e.kind != Expr::Kind::Variable)
        for (const Expr& o : e.operands)
            check_real_mode(o, cx);
}

// The operand is the prefix byte followed by the 16-bit variable number, the 3 bytes the
// disassembler reads back.
void put_variable(Bytes& code, char opcode, const Expr& e)
{
    Bytes operand;
    operand.push_back(char(e.prefix));
    put_u16(operand, uint16_t(e.variable->number));
    code += writer::token(opcode, operand);
}

}  // namespace

bool starts_expression(const Token& t)
{
    // Accepts exactly the tokens that unary and primary can begin with.
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Real || t.kind == TokenKind::String ||
        t.kind == TokenKind::Identifier)
        return true;
    return t.kind == TokenKind::Operator &&
           (t.text == "(" || t.text == "-" || t.text == "+" || t.text == "!" || t.text == "&" || t.text == "`");
}

std::optional<Expr> parse_expression(TokenCursor& in, ExpressionContext& cx)
{
    Parser p(in, cx);
    auto e = p.binary(0);
    // The real-mode check runs only when some part of the expression is real.
    if (e && e->has_real)
        check_real_mode(*e, cx);
    return e;
}

Bytes emit_expression(const Expr& e)
{
    Bytes code;
    switch (e.kind) {
    case Expr::Kind::Integer:
        return writer::integer_literal(e.integer);
    case Expr::Kind::Real:
        return writer::real_literal(e.real);
    case Expr::Kind::String:
        string_literal_code(e.text, code);
        return code;
    case Expr::Kind::Variable:
        // Subscripted access writes V, then each subscript's code separated by ',' tokens, then
        // ')'. For example, a[i][2] gives V(a) i , 2 ).
        if (!e.operands.empty()) {
            put_variable(code, 'V', e);
            for (size_t k = 0; k < e.operands.size(); ++k) {
                if (k > 0)
                    code += writer::token(',');
                code += emit_expression(e.operands[k]);
            }
            code += writer::token(')');
        } else {
            // Without subscripts, a variable with no dimensions or a system variable is read with
            // H, and a whole array is read with v.
            put_variable(code, e.variable->dimensions.empty() || e.variable->system ? 'H' : 'v', e);
        }
        return code;
    case Expr::Kind::Unary:
        return emit_expression(e.operands[0]) + writer::token('R');
    case Expr::Kind::Binary:
        // The order is left operand, then right operand, then the operator, so the evaluator finds
        // the right operand on top.
        return emit_expression(e.operands[0]) + emit_expression(e.operands[1]) + writer::token(e.op);
    case Expr::Kind::ToString:
        return emit_expression(e.operands[0]) + writer::token('s');
    case Expr::Kind::ToNumber:
        return emit_expression(e.operands[0]) + writer::token('i');
    }
    return code;
}

uint8_t expression_type(const Expr& e)
{
    // The codes are 1 for an integer, 2 for a number involving reals, 3 for a string, and 4 for a
    // string whose parts involve reals.
    if (e.type == ValueType::String)
        return e.has_real ? 4 : 3;
    return e.has_real ? 2 : 1;
}

std::optional<int64_t> fold_integer(const Expr& e)
{
    // An expression with reals is folded in real arithmetic and then saturated to 64 bits. NaN
    // gives 0, 1e19 gives INT64_MAX and -1e19 gives INT64_MIN; any value between is truncated
    // toward zero.
    if (e.has_real) {
        auto r = fold_real(e);
        if (!r)
            return std::nullopt;
        return std::isnan(*r) ? 0 : *r >= 9223372036854775808.0 ? INT64_MAX
                                  : *r < -9223372036854775808.0  ? INT64_MIN
                                                                 : int64_t(*r);
    }
    switch (e.kind) {
    case Expr::Kind::Integer:
        return e.integer;
    case Expr::Kind::Unary: {
        auto v = fold_integer(e.operands[0]);
        // Negation goes through unsigned arithmetic so that it wraps, and -INT64_MIN stays
        // INT64_MIN.
        return v ? std::optional<int64_t>(int64_t(0 - uint64_t(*v))) : std::nullopt;
    }
    case Expr::Kind::Binary: {
        // Strings are compared after both sides are folded: "a" == "a" gives 1, and "a" != "a"
        // gives 0.
        if (e.operands[0].type == ValueType::String) {
            auto a = fold_string(e.operands[0]), b = fold_string(e.operands[1]);
            if (!a || !b)
                return std::nullopt;
            return (*a == *b) == (e.op == '=') ? 1 : 0;
        }
        auto a = fold_integer(e.operands[0]), b = fold_integer(e.operands[1]);
        if (!a || !b)
            return std::nullopt;
        // Addition, subtraction and multiplication wrap modulo 2^64 through unsigned arithmetic
        // instead of overflowing.
        uint64_t ua = uint64_t(*a), ub = uint64_t(*b);
        switch (e.op) {
        case '+': return int64_t(ua + ub);
        case '-': return int64_t(ua - ub);
        case '*': return int64_t(ua * ub);
        // Division by zero gives 0, and INT64_MIN / -1 gives INT64_MIN instead of overflowing.
        // Other quotients truncate toward zero.
        case '/': return *b == 0 || (*a == INT64_MIN && *b == -1) ? (*b == 0 ? 0 : *a) : *a / *b;
        // A divisor of 0 gives 0. A divisor of -1 also gives 0, which is the true remainder, and
        // this avoids the overflowing INT64_MIN % -1.
        case '%': return *b == 0 || *b == -1 ? 0 : *a % *b;
        case 'A': return *a & *b;
        case 'O': return *a | *b;
        case '^': return *a ^ *b;
        case '=': return *a == *b;
        case '!': return *a != *b;
        case '<': return *a < *b;
        case '>': return *a > *b;
        case 'S': return *a <= *b;
        case 'Z': return *a >= *b;
        case '&': return *a != 0 && *b != 0;
        case '|': return *a != 0 || *b != 0;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> fold_real(const Expr& e)
{
    switch (e.kind) {
    case Expr::Kind::Integer:
        return double(e.integer);
    case Expr::Kind::Real:
        return e.real;
    case Expr::Kind::Unary: {
        auto v = fold_real(e.operands[0]);
        return v ? std::optional<double>(-*v) : std::nullopt;
    }
    case Expr::Kind::Binary: {
        auto a = fold_real(e.operands[0]), b = fold_real(e.operands[1]);
        if (!a || !b)
            return std::nullopt;
        switch (e.op) {
        case '+': return *a + *b;
        case '-': return *a - *b;
        case '*': return *a * *b;
        // Division by zero folds to 0.0. Operators with no real case here, such as % and the
        // bitwise ones, do not fold.
        case '/': return *b == 0 ? 0.0 : *a / *b;
        case '=': return *a == *b ? 1.0 : 0.0;
        case '!': return *a != *b ? 1.0 : 0.0;
        case '<': return *a < *b ? 1.0 : 0.0;
        case '>': return *a > *b ? 1.0 : 0.0;
        case 'S': return *a <= *b ? 1.0 : 0.0;
        case 'Z': return *a >= *b ? 1.0 : 0.0;
        case '&': return *a != 0 && *b != 0 ? 1.0 : 0.0;
        case '|': return *a != 0 || *b != 0 ? 1.0 : 0.0;
        }
        return std::nullopt;
    }
    default:
        // Variables, strings and conversions are not numeric constants here.
        return std::nullopt;
    }
}

std::optional<std::string> fold_string(const Expr& e)
{
    if (e.kind == Expr::Kind::String)
        return e.text;
    // Only string literals and + chains of them fold, so "ab" + "c" gives "abc".
    if (e.kind == Expr::Kind::Binary && e.op == '+') {
        auto a = fold_string(e.operands[0]), b = fold_string(e.operands[1]);
        if (a && b)
            return *a + *b;
    }
    return std::nullopt;
}

bool string_literal_code(std::string_view sjis, Bytes& out)
{
    Bytes text;
    bool single[256] = {};
    for (size_t i = 0; i < sjis.size(); ++i) {
        auto c = uint8_t(sjis[i]);
        // single[] marks the bytes that occur outside Shift-JIS pairs, the only bytes the
        // evaluator could take for the delimiter.
        if (is_sjis_lead(c) && i + 1 < sjis.size()) {
            // Copied as a pair by the evaluator: the trail byte can be
            // anything, even a backslash or the delimiter.
            text += sjis.substr(i, 2);
            ++i;
            continue;
        }
        single[c] = true;
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else
            text += char(c);
    }
    // The first delimiter not used as a single byte is chosen. For say "hi" the double quote is
    // taken, so the operand becomes 'say "hi"'.
    for (char d : std::string_view("\"'|~^`@$!?;:#%&*+=-_/<>[]{}()")) {
        if (single[uint8_t(d)])
            continue;
        // The operand, which is the text plus two delimiters, must fit the token's 16-bit length.
        if (text.size() + 2 > 0xFFFF)
            return false;
        out += writer::token('M', std::string(1, d) + text + d);
        return true;
    }
    // Returns false when every candidate delimiter occurs in the text.
    return false;
}

bool to_sjis(std::string_view utf8, Position at, Diagnostics& diag, std::string& out)
{
    // The whole text is tried first, and the per-character search below runs only when that fails.
    if (utf8_to_sjis_strict(utf8, out))
        return true;
    // Find the first character that does not convert, for its column.
    size_t i = 0;
    uint32_t column = at.column;
    while (i < utf8.size()) {
        size_t n = 1;
        auto c = uint8_t(utf8[i]);
        // The character's length comes from its UTF-8 lead byte, and each character advances the
        // column by one.
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        std::string piece;
        if (!utf8_to_sjis_strict(utf8.substr(i, n), piece)) {
            diag.error({at.file, at.line, column},
                       "character '" + std::string(utf8.substr(i, n)) + "' has no Shift-JIS form");
            return false;
        }
        i += n;
        ++column;
    }
    // Every character converts on its own but the whole text does not, so the error points at the
    // start of the text.
    diag.error(at, "text has no Shift-JIS form");
    return false;
}

}  // namespace zv::compiler
