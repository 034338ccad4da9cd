// Shared pieces of the compiler: tokens, expressions, symbols and the code
// builder. Only the compiler's own files include this.
#pragma once

#include <cstdint>
#include <memory>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/compiler.h"
#include "vm/command_table.h"
#include "vm/system_variable_table.h"

namespace zv::compiler {

struct Position {
    uint32_t file = 0;  // index into Diagnostics::files
    uint32_t line = 1;
    uint32_t column = 1;
};

// Collects errors; every phase goes on after an error so that all of them
// are reported in one run.
struct Diagnostics {
    std::vector<std::string> files;  // UTF-8 names relative to the source folder
    std::vector<Diagnostic> errors;
    void error(Position at, std::string message);
    uint32_t file_index(const std::string& name);
};

// ---- tokens (lexer.cpp) ----

enum class TokenKind { Identifier, Integer, Real, String, Operator, Label, Newline, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, operator, label name; decoded text of a string (UTF-8)
    int64_t integer = 0;
    double real = 0;
    Position at;
};

// Lexes one source file with its includes expanded in place. `stack` holds
// the files being included, for cycle detection.
void lex_file(const SourceSet& sources, const std::string& name, Diagnostics& diag, std::vector<Token>& out,
              std::vector<std::string>& stack, Position included_at);

// ---- variables (symbols.cpp) ----

enum class ValueType : uint8_t { None = 0, Integer = 1, Real = 2, String = 3 };

struct Variable {
    std::string name;
    uint32_t number = 0;
    ValueType type = ValueType::Integer;
    std::vector<uint32_t> dimensions;
    bool system = false;
};

// Global, script-local and system variables, resolved in that order of
// preference: a script's own names hide global ones.
struct Symbols {
    std::unordered_map<std::string, Variable> globals;
    std::vector<std::unordered_map<std::string, Variable>> locals;  // by script number
    uint32_t next_number = 1000;
    const Variable* find(uint32_t script, const std::string& name) const;
};

// ---- expressions (expression.cpp) ----

struct Expr {
    enum class Kind { Integer, Real, String, Variable, Unary, Binary, ToString, ToNumber } kind = Kind::Integer;
    Position at;
    int64_t integer = 0;
    double real = 0;
    std::string text;            // a string literal (Shift-JIS)
    const Variable* variable = nullptr;
    uint8_t prefix = 0;          // 0, '`' or '#'
    char op = 0;                 // opcode of a unary or binary operator
    std::vector<Expr> operands;  // operator operands or subscripts
    ValueType type = ValueType::Integer;
    bool has_real = false;       // a real value outside subscripts
};

// Recursive-descent expression parser over a token range.
struct TokenCursor {
    const std::vector<Token>& tokens;
    size_t pos = 0;
    const Token& peek(size_t k = 0) const { return tokens[std::min(pos + k, tokens.size() - 1)]; }
    const Token& next() { return tokens[std::min(pos++, tokens.size() - 1)]; }
    bool at_operator(std::string_view op) const
    {
        return peek().kind == TokenKind::Operator && peek().text == op;
    }
    bool at_line_end() const { return peek().kind == TokenKind::Newline || peek().kind == TokenKind::End; }
};

struct ExpressionContext {
    const Symbols& symbols;
    uint32_t script = 0;
    Diagnostics& diag;
};

// Parses one expression; nullopt after a reported error.
std::optional<Expr> parse_expression(TokenCursor& in, ExpressionContext& cx);
// True when the token can start an expression.
bool starts_expression(const Token& t);
// Postfix code of an expression.
Bytes emit_expression(const Expr& e);
// Expression type byte of an argument record: 1 integer, 2 real, 3 string
// over integers, 4 string over reals.
uint8_t expression_type(const Expr& e);
// Constant value, when the expression has no variables.
std::optional<int64_t> fold_integer(const Expr& e);
std::optional<double> fold_real(const Expr& e);
std::optional<std::string> fold_string(const Expr& e);
// "M" operand with a delimiter that does not occur in the text and the
// escapes the evaluator understands; false when it does not fit.
bool string_literal_code(std::string_view sjis, Bytes& out);
// Converts a UTF-8 text to Shift-JIS, reporting the first character that has
// no Shift-JIS form at its column.
bool to_sjis(std::string_view utf8, Position at, Diagnostics& diag, std::string& out);

// ---- commands (commands.cpp) ----

struct CommandIndex {
    const std::vector<writer::Command>& table;
    std::unordered_map<std::string, int> by_name;
    explicit CommandIndex(const std::vector<writer::Command>& t);
    int find(std::string_view name) const;  // -1 when unknown
    int argument(int command, std::string_view name) const;
};
// The known names closest to `name`, for "did you mean" hints.
std::string close_matches(std::string_view name, const std::vector<std::string>& known);
// Reports a constant argument value outside the range of the argument's
// check kind, which the engine would refuse when the command runs. `label`
// names the argument as the other messages do.
void check_constant_argument(Diagnostics& diag, const writer::Command& command, const writer::Argument& argument,
                             const std::string& label, const Expr& value);

// The call and return commands carry up to 31 parameters of each type.
constexpr int MAX_PARAMETERS = CALL_MAX_VALUES;
// Argument ids of the integer, real and string parameters of call (label
// at id 0) and of the results of return.
struct ParameterIds {
    uint8_t first_integer, first_real, first_string;
};
ParameterIds call_parameter_ids();
ParameterIds return_result_ids();
// The command word of call and return: integer count in bits 3..7, string
// count in bits 9..13, real count split into bits 0..2 (high part) and
// bits 14..15 (low two bits).
constexpr uint16_t pack_parameter_counts(unsigned integers, unsigned reals, unsigned strings)
{
    return uint16_t((integers & 31) << 3 | (strings & 31) << 9 | ((reals >> 2) & 7) | (reals & 3) << 14);
}
constexpr void unpack_parameter_counts(uint16_t word, unsigned& integers, unsigned& reals, unsigned& strings)
{
    integers = (word >> 3) & 31;
    strings = (word >> 9) & 31;
    reals = (word & 7) * 4 + (word >> 14);
}

// ---- project settings (project_file.cpp) ----

void read_project_settings(const std::string& text, uint32_t file, const std::string& folder_name,
                           writer::Project& p, Diagnostics& diag);

// ---- scripts (parser.cpp) ----

struct LabelDefinition {
    std::string name;  // Shift-JIS
    Position at;
    uint32_t script = 0;
    uint32_t instruction = 0;
    uint8_t block_depth = 0;
    uint8_t loop_depth = 0;
};
struct LabelUse {
    std::string name;
    Position at;
};

struct ProgramState {
    const CommandIndex& commands;
    Symbols& symbols;
    Diagnostics& diag;
    std::vector<LabelDefinition> labels;
    std::vector<LabelUse> label_uses;
    std::vector<writer::Declaration> declarations;
};

// Collects the declarations of one script's tokens (global and local) into
// the symbols and declaration records; run over every script before any
// code is compiled so that globals can be used before their file.
void collect_declarations(const std::vector<Token>& tokens, uint32_t script, ProgramState& st);
// Compiles the statements of one script.
void compile_script(const std::vector<Token>& tokens, uint32_t script, ProgramState& st, writer::Script& out);

}  // namespace zv::compiler
