// Declarations and the argument records of instructions.
#include "common/murmur.h"
#include "compiler/codegen.h"

namespace zv::compiler {

// Builds one argument record whose code is the expression's compiled code and whose type comes
// from expression_type.
writer::ArgumentRecord value_record(uint8_t id, const Expr& e, uint8_t op)
{
    writer::ArgumentRecord r;
    r.id = id;
    r.expression_type = expression_type(e);
    r.op = op;
    r.code = emit_expression(e);
    return r;
}

// String literal records use expression type 3, and their code is the encoded literal.
writer::ArgumentRecord string_record(uint8_t id, std::string_view sjis)
{
    writer::ArgumentRecord r;
    r.id = id;
    r.expression_type = 3;
    string_literal_code(sjis, r.code);
    return r;
}

// The target record carries the assignment operator in its op byte, while the value record's op
// byte stays 0.
writer::Instruction assignment(const Expr& target, uint8_t op, const Expr& value, uint32_t line)
{
    writer::Instruction ins;
    ins.command = command_code("assign");
    ins.line = line;
    writer::ArgumentRecord t = value_record(0, target, op);
    t.expression_type = 1;  // the target is evaluated for its reference only
    ins.arguments.push_back(std::move(t));
    ins.arguments.push_back(value_record(1, value, 0));
    return ins;
}

void add_system_variables(Symbols& symbols, std::vector<writer::Declaration>& declarations)
{
    for (const SystemVariableDef& s : system_variable_table()) {
        // Table entries without a name are skipped.
        if (!s.name)
            continue;
        Variable v;
        v.name = s.name;
        v.number = s.first;
        v.type = ValueType(uint8_t(s.type));
        v.system = true;
        // A size of zero leaves the variable scalar; any other size gives it one dimension of that
        // size.
        if (s.size)
            v.dimensions = {s.size};
        // emplace keeps an existing global of the same name.
        symbols.globals.emplace(v.name, v);
        // The evaluator picks a system variable's getter by the type of its
        // record, which only a declaration sets.
        writer::Declaration d;
        d.kind = 1;
        d.scope = SYSTEM_VARIABLE_SCOPE;
        d.number = s.first;
        d.type = uint8_t(s.type);
        d.dimensions = v.dimensions;
        // String system variables start as the encoded empty string.
        if (s.type == SystemValueType::String)
            string_literal_code("", d.string_code);
        declarations.push_back(std::move(d));
    }
}

namespace {

// Advances past the rest of the current line and then past its newline. When the next token is not
// a newline, the cursor stays where it is.
void skip_line(TokenCursor& in)
{
    while (!in.at_line_end())
        in.next();
    if (in.peek().kind == TokenKind::Newline)
        in.next();
}

// One `global TYPE name[dims] = value, ...` line.
void declaration_line(TokenCursor& in, uint32_t script, ProgramState& st)
{
    // The caller has already checked that this token is "global" or "local", so anything other
    // than "global" is treated as local.
    bool global = in.next().text == "global";
    const Token& type_token = in.next();
    ValueType type = type_token.text == "int"    ? ValueType::Integer
                     : type_token.text == "real" ? ValueType::Real
                     : type_token.text == "str"  ? ValueType::String
                                                 : ValueType::None;
    // A bad type is reported once and the whole line is dropped.
    if (type_token.kind != TokenKind::Identifier || type == ValueType::None) {
        st.diag.error(type_token.at, "expected a type (int, real or str) after '" +
                                         std::string(global ? "global" : "local") + "'");
        skip_line(in);
        return;
    }
    ExpressionContext cx{st.symbols, script, st.diag};
    while (true) {
        const Token& name = in.next();
        if (name.kind != TokenKind::Identifier) {
            st.diag.error(name.at, "expected a variable name");
            skip_line(in);
            return;
        }
        Variable v;
        v.name = name.text;
        v.type = type;
        writer::Declaration d;
        d.kind = global ? 1 : 2;
        d.scope = global ? GLOBAL_SCOPE : LOCAL_SCOPE;
        d.owner = uint16_t(global ? 0 : script);
        d.type = uint8_t(type);
        uint64_t elements = 1;
        // Each bracket adds one dimension. A size that is not a constant or is out of range is
        // reported, but parsing goes on. When parse_expression returns nothing, no message is
        // added here.
        while (in.at_operator("[")) {
            in.next();
            auto size = parse_expression(in, cx);
            std::optional<int64_t> n = size ? fold_integer(*size) : std::nullopt;
            if (size && (!n || *n < 1 || *n > int64_t(MAX_ELEMENTS)))
                st.diag.error(size->at, "an array size must be a constant from 1 to 4000000");
            else if (n)
                v.dimensions.push_back(uint32_t(*n)), elements *= uint64_t(*n);
            if (!in.at_operator("]")) {
                st.diag.error(in.peek().at, "expected ']'");
                skip_line(in);
                return;
            }
            in.next();
        }
        // For example, "int a[2000][3000]" passes both per-size checks, but its 6000000 elements
        // exceed MAX_ELEMENTS and are reported here.
        if (v.dimensions.size() > 8)
            st.diag.error(name.at, "an array has at most 8 dimensions");
        if (elements > MAX_ELEMENTS)
            st.diag.error(name.at, "an array has at most 4000000 elements");
        d.dimensions = v.dimensions;
        // A string variable without an initialiser holds the encoded empty string; an initialiser
        // below replaces it.
        if (type == ValueType::String)
            string_literal_code("", d.string_code);
        if (in.at_operator("=")) {
            in.next();
            auto value = parse_expression(in, cx);
            if (value) {
                // The value must agree on being a string or not and must fold to a constant of the
                // declared type; otherwise the stored value stays 0 or an empty code, and an error
                // is reported.
                bool ok = (value->type == ValueType::String) == (type == ValueType::String);
                if (type == ValueType::Integer) {
                    auto k = ok ? fold_integer(*value) : std::nullopt;
                    ok = ok && k;
                    d.integer = k.value_or(0);
                } else if (type == ValueType::Real) {
                    auto k = ok ? fold_real(*value) : std::nullopt;
                    ok = ok && k;
                    d.real = k.value_or(0);
                } else {
                    auto k = ok ? fold_string(*value) : std::nullopt;
                    ok = ok && k;
                    d.string_code.clear();
                    if (k)
                        string_literal_code(*k, d.string_code);
                }
                if (!ok)
                    st.diag.error(value->at, "the initial value must be a constant of the variable's type");
            }
        }
        // A local is checked only against its own script's locals. A global is also rejected when
        // st.symbols.find already resolves the name from this script.
        auto& table = global ? st.symbols.globals : st.symbols.locals[script];
        if (table.count(v.name) || (global && st.symbols.find(script, v.name))) {
            st.diag.error(name.at, "'" + v.name + "' is declared twice");
        } else {
            // Globals and locals draw from one counter, so every accepted variable gets a distinct
            // number, and a rejected duplicate uses none.
            v.number = st.symbols.next_number++;
            d.number = uint16_t(v.number);
            table.emplace(v.name, v);
            st.declarations.push_back(std::move(d));
        }
        if (!in.at_operator(","))
            break;
        in.next();
    }
    // Leftover tokens are reported, and skip_line then discards them so that the next line starts
    // cleanly.
    if (!in.at_line_end())
        st.diag.error(in.peek().at, "unexpected '" + in.peek().text + "' after the declaration");
    skip_line(in);
}

}  // namespace

void collect_declarations(const std::vector<Token>& tokens, uint32_t script, ProgramState& st)
{
    // Grows the locals table so that locals[script] exists before any declaration line uses it.
    if (st.symbols.locals.size() <= script)
        st.symbols.locals.resize(script + 1);
    TokenCursor in{tokens};
    // Each branch consumes a whole line, so every peek here sees the first token of a line; only
    // lines starting with "global" or "local" are parsed.
    while (in.peek().kind != TokenKind::End) {
        const Token& t = in.peek();
        if (t.kind == TokenKind::Identifier && (t.text == "global" || t.text == "local"))
            declaration_line(in, script, st);
        else
            skip_line(in);
    }
}

}  // namespace zv::compiler
