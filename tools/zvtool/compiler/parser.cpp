// Statements: commands, assignments, labels and structured control flow,
// compiled into instructions with their branch targets filled in.
#include "compiler/codegen.h"

namespace zv::compiler {

namespace {

// Used only to build the suggestion list for unknown command names. statement() recognises each
// keyword by its own string comparison, so adding a word here does not make it parsed.
constexpr std::string_view KEYWORDS[] = {"if",    "elif", "else", "end",    "loop",   "while", "break",
                                         "continue", "jump", "call", "return", "global", "local", "include",
                                         "raw"};

// Pairs an assignment operator's spelling with its code. The codes are ordered so callers can test
// ranges: only 0 and 1 are allowed on strings, 0 to 4 can name command arguments, and 5 and above
// are integer-only.
struct AssignOperator {
    std::string_view text;
    uint8_t op;
};
constexpr AssignOperator ASSIGN_OPERATORS[] = {{"=", 0},  {"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4},
                                               {"%=", 5}, {"&=", 6}, {"|=", 7}, {"^=", 8}};

// Returns the operator's code when the token is one of the assignment operators, otherwise
// nullopt. A token that is not an operator never matches, even if its text does.
std::optional<uint8_t> assign_operator(const Token& t)
{
    if (t.kind != TokenKind::Operator)
        return std::nullopt;
    for (const AssignOperator& a : ASSIGN_OPERATORS)
        if (t.text == a.text)
            return a.op;
    return std::nullopt;
}

// Compiles one script's tokens statement by statement, appending instructions to out_.code.
// Structured blocks emit their target arguments empty when opened, and fill them with instruction
// indexes when a later elif, else or end arrives; stack_ remembers each opener's index for that.
class ScriptCompiler {
public:
    ScriptCompiler(const std::vector<Token>& tokens, uint32_t script, ProgramState& st, writer::Script& out)
        : in_{tokens}, st_(st), script_(script), out_(out), cx_{st.symbols, script, st.diag}
    {
    }

    void run()
    {
        // Each pass handles one statement, then discards the rest of its line and its newline, so
        // an error never desynchronises the following lines.
        while (in_.peek().kind != TokenKind::End) {
            // Comparing the error count keeps the trailing-token check quiet when the statement
            // already reported an error, so one line gets one message.
            size_t errors = st_.diag.errors.size();
            statement();
            if (st_.diag.errors.size() == errors && !in_.at_line_end())
                st_.diag.error(in_.peek().at, "unexpected '" + in_.peek().text + "' at the end of the statement");
            while (!in_.at_line_end())
                in_.next();
            if (in_.peek().kind == TokenKind::Newline)
                in_.next();
        }
        // Whatever is left on the stack was opened but never closed; each gets one error at its
        // opening keyword.
        for (const Construct& c : stack_)
            st_.diag.error(c.at, "'" + std::string(c.kind == Kind::If ? "if" : c.kind == Kind::Loop ? "loop" : "while") +
                                     "' without 'end'");
    }

private:
    enum class Kind { If, Loop, While };
    // One open if, while or loop. open is the index of its opening instruction, whose last
    // argument receives the closing instruction's index at end.
    struct Construct {
        Kind kind;
        Position at;
        size_t open = 0;
        size_t last_test = 0;  // the block_open or block_test whose "next" target is still open
        // Set once a plain else is seen, so a later elif or else on the same if is rejected.
        bool has_else = false;
    };

    // Appends an instruction and returns a reference into out_.code. The reference is only usable
    // until the next push_back, so callers fill its arguments before emitting anything else.
    writer::Instruction& emit(uint8_t command, uint32_t line)
    {
        writer::Instruction ins;
        ins.command = command;
        ins.line = line;
        out_.code.push_back(std::move(ins));
        return out_.code.back();
    }
    // The index the next emitted instruction will get; labels and branch targets store this value.
    uint32_t here() const { return uint32_t(out_.code.size()); }

    // Keywords are tested before the assignment form, so a keyword followed by '=' is still read
    // as that keyword's statement. An identifier followed by '[' or an assignment operator is an
    // assignment, and anything else is a command.
    void statement()
    {
        const Token& t = in_.peek();
        if (t.kind == TokenKind::Label)
            return label();
        if (t.kind != TokenKind::Identifier) {
            st_.diag.error(t.at, "expected a command, an assignment or a label, found '" + t.text + "'");
            return;
        }
        const std::string& w = t.text;
        if (w == "global" || w == "local") {
            // Collected before the code; nothing to emit.
            while (!in_.at_line_end())
                in_.next();
            return;
        }
        if (w == "if" || w == "while")
            return block_statement(w == "if" ? Kind::If : Kind::While);
        if (w == "elif" || w == "else")
            return else_statement(w == "elif");
        if (w == "loop")
            return loop_statement();
        if (w == "end")
            return end_statement();
        if (w == "break" || w == "continue")
            return break_statement(w == "break");
        if (w == "jump")
            return jump_statement();
        if (w == "call")
            return call_statement();
        if (w == "return")
            return return_statement();
        if (in_.peek(1).kind == TokenKind::Operator && (in_.peek(1).text == "[" || assign_operator(in_.peek(1))))
            return assignment_statement();
        // 'raw' is a statement only when followed by an identifier or an integer. Since the
        // assignment test comes first, 'raw = ...' assigns to a variable named raw.
        if (w == "raw" && (in_.peek(1).kind == TokenKind::Identifier || in_.peek(1).kind == TokenKind::Integer))
            return raw_statement();
        command_statement();
    }

    // Records the label at the index of the next instruction, together with the current block and
    // loop depths. The name is compared after to_sjis conversion against every label already in
    // st_.labels, whatever its script.
    void label()
    {
        const Token& t = in_.next();
        LabelDefinition d;
        d.at = t.at;
        d.script = script_;
        d.instruction = here();
        // These casts keep the low byte; open_block reports an error once either depth passes 63.
        d.block_depth = uint8_t(block_depth_);
        d.loop_depth = uint8_t(loop_depth_);
        if (!to_sjis(t.text, t.at, st_.diag, d.name))
            return;
        if (d.name.size() > 255) {
            st_.diag.error(t.at, "a label name is at most 255 bytes");
            return;
        }
        for (const LabelDefinition& other : st_.labels) {
            if (other.name == d.name) {
                st_.diag.error(t.at, "label '" + t.text + "' is defined twice (first at " +
                                         st_.diag.files[other.at.file] + ":" + std::to_string(other.at.line) + ")");
                return;
            }
        }
        st_.labels.push_back(std::move(d));
    }

    // Rejects an empty rest of line before parsing and a string-typed result after it. A failed
    // parse is returned as nullopt with no further message here.
    std::optional<Expr> numeric_expression(const char* what)
    {
        if (in_.at_line_end()) {
            st_.diag.error(in_.peek().at, std::string(what) + " needs an expression");
            return std::nullopt;
        }
        auto e = parse_expression(in_, cx_);
        if (e && e->type == ValueType::String) {
            st_.diag.error(e->at, std::string(what) + " needs a number, not a string");
            return std::nullopt;
        }
        return e;
    }

    // block_open is emitted even when the condition fails to parse, so later elif, else and end
    // still find a matching opener. Target 1 is later set to the next elif or else test, and
    // target 2 to the block_close written by end.
    void block_statement(Kind kind)
    {
        const Token& t = in_.next();
        auto cond = numeric_expression(kind == Kind::If ? "'if'" : "'while'");
        size_t open = here();
        writer::Instruction& ins = emit(command_code("block_open"), t.at.line);
        if (cond)
            ins.arguments.push_back(value_record(0, *cond));
        ins.arguments.push_back(target_record(1));
        ins.arguments.push_back(target_record(2));
        open_block(kind, t.at, open);
    }

    // If and while share block_depth_, while loop has its own counter. The construct is pushed
    // even past the 63 limit, so the matching end still pops it.
    void open_block(Kind kind, Position at, size_t open)
    {
        if (kind == Kind::Loop)
            ++loop_depth_;
        else
            ++block_depth_;
        if (block_depth_ > 63 || loop_depth_ > 63)
            st_.diag.error(at, "more than 63 nested blocks or loops");
        // last_test starts at the opener itself, so the first elif or else patches the block_open.
        stack_.push_back({kind, at, open, open, false});
    }

    // A branch target argument with only its id set; its target field is written later, once the
    // destination index is known.
    static writer::ArgumentRecord target_record(uint8_t id)
    {
        writer::ArgumentRecord r;
        r.id = id;
        return r;
    }

    // The innermost construct must be an if without an else. Otherwise the rest of the line is
    // skipped, which also discards an elif condition without parsing it.
    void else_statement(bool elif)
    {
        const Token& t = in_.next();
        if (stack_.empty() || stack_.back().kind != Kind::If || stack_.back().has_else) {
            st_.diag.error(t.at, std::string(elif ? "'elif'" : "'else'") +
                                     (stack_.empty() || stack_.back().kind != Kind::If ? " without 'if'"
                                                                                       : " after 'else'"));
            while (!in_.at_line_end())
                in_.next();
            return;
        }
        std::optional<Expr> cond;
        if (elif)
            cond = numeric_expression("'elif'");
        Construct& c = stack_.back();
        // block_leave ends the branch that just ran. The new block_test comes after it, so the
        // previous test's next target skips the block_leave. Example: if at 10 with body at 11 and
        // 12; elif emits block_leave at 13 and block_test at 14, and code[10].arguments[1].target
        // becomes 14.
        emit(command_code("block_leave"), t.at.line);
        size_t test = here();
        writer::Instruction& ins = emit(command_code("block_test"), t.at.line);
        // A plain else gets a block_test with no arguments.
        if (elif) {
            if (cond)
                ins.arguments.push_back(value_record(0, *cond));
            ins.arguments.push_back(target_record(1));
        }
        out_.code[c.last_test].arguments[1].target = uint32_t(test);
        // Moving last_test forward chains the tests: each elif or else is patched into the one
        // before it.
        c.last_test = test;
        c.has_else = !elif;
    }

    // As in block_statement, count_loop_open is emitted even after a bad count, so end can still
    // close it. Its single target is set by end to the count_loop_close.
    void loop_statement()
    {
        const Token& t = in_.next();
        auto count = numeric_expression("'loop'");
        size_t open = here();
        writer::Instruction& ins = emit(command_code("count_loop_open"), t.at.line);
        if (count)
            ins.arguments.push_back(value_record(0, *count));
        ins.arguments.push_back(target_record(1));
        open_block(Kind::Loop, t.at, open);
    }

    void end_statement()
    {
        const Token& t = in_.next();
        if (stack_.empty()) {
            st_.diag.error(t.at, "'end' without 'if', 'loop' or 'while'");
            return;
        }
        // Copied before pop_back, since a reference to the popped element would dangle.
        Construct c = stack_.back();
        stack_.pop_back();
        // A loop's opener points at its count_loop_close, and only loop_depth_ drops.
        if (c.kind == Kind::Loop) {
            uint32_t close = here();
            emit(command_code("count_loop_close"), t.at.line);
            out_.code[c.open].arguments.back().target = close;
            --loop_depth_;
            return;
        }
        // A while gets block_again just before block_close, and the opener's last target points at
        // the block_close, not the block_again. Example: while at 5 with body at 6 to 8; end emits
        // block_again at 9 and block_close at 10, and code[5]'s last argument gets 10.
        if (c.kind == Kind::While)
            emit(command_code("block_again"), t.at.line);
        uint32_t close = here();
        emit(command_code("block_close"), t.at.line);
        out_.code[c.open].arguments.back().target = close;
        --block_depth_;
    }

    void break_statement(bool is_break)
    {
        const Token& t = in_.next();
        // Blocks opened since (and including) the innermost loop.
        int blocks = 0;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Construct& c = stack_[k];
            // A count loop reached first takes a break or next with no count, whatever if blocks
            // lie between.
            if (c.kind == Kind::Loop) {
                emit(is_break ? command_code("count_loop_break") : command_code("count_loop_next"), t.at.line);
                return;
            }
            ++blocks;
            // blocks counts every construct from the innermost to this while inclusive, and a
            // count above 1 becomes the instruction's value. Example: while, if, if, with break in
            // the inner if, gives blocks 3 and block_break with value 3; a break directly in the
            // while gives 1 and no argument.
            if (c.kind == Kind::While) {
                writer::Instruction& ins = emit(is_break ? command_code("block_break") : command_code("block_again"), t.at.line);
                if (blocks > 1) {
                    Expr n;
                    n.integer = blocks;
                    ins.arguments.push_back(value_record(0, n));
                }
                return;
            }
        }
        // Reached when no loop or while encloses the statement, including at top level with an
        // empty stack.
        st_.diag.error(t.at, std::string(is_break ? "'break'" : "'continue'") + " outside 'loop' or 'while'");
    }

    // Consumes exactly one token as the name, accepting an identifier or a label token. On success
    // it records the converted name in st_.label_uses with its position; at is set even on
    // failure.
    bool label_name(std::string& sjis, Position& at)
    {
        const Token& name = in_.next();
        at = name.at;
        if (name.kind != TokenKind::Identifier && name.kind != TokenKind::Label) {
            st_.diag.error(name.at, "expected a label name");
            return false;
        }
        if (!to_sjis(name.text, name.at, st_.diag, sjis))
            return false;
        st_.label_uses.push_back({sjis, name.at});
        return true;
    }

    // The instruction is built locally and pushed only at the end, so a jump with a bad target
    // emits nothing.
    void jump_statement()
    {
        const Token& t = in_.next();
        writer::Instruction ins;
        ins.command = command_code("jump");
        ins.line = t.at.line;
        // at_operator only looks at the '(', so parse_expression reads the whole parenthesised
        // expression. A computed name is not added to label_uses.
        if (in_.at_operator("(")) {
            // A computed label name.
            auto e = parse_expression(in_, cx_);
            if (!e)
                return;
            if (e->type != ValueType::String) {
                st_.diag.error(e->at, "a computed label must be a string");
                return;
            }
            ins.arguments.push_back(value_record(0, *e));
        } else {
            std::string name;
            Position at;
            if (!label_name(name, at))
                return;
            ins.arguments.push_back(string_record(0, name));
        }
        out_.code.push_back(std::move(ins));
    }

    // Appends typed parameter records (integers, reals, strings each numbered
    // from their first id) and returns the packed counts.
    std::optional<uint16_t> parameter_records(std::vector<Expr>& values, ParameterIds ids,
                                              std::vector<writer::ArgumentRecord>& out)
    {
        // counts and first are indexed 0 for integers, 1 for reals and 2 for strings; each type's
        // ids rise from its own first id. Example: values 1, "a", 2.5, 3 get first_integer,
        // first_string, first_real and first_integer+1, and counts {2, 1, 1} are packed.
        unsigned counts[3] = {};
        const uint8_t first[3] = {ids.first_integer, ids.first_real, ids.first_string};
        for (const Expr& v : values) {
            int k = v.type == ValueType::String ? 2 : v.type == ValueType::Real ? 1 : 0;
            // The limit is checked before the increment, so no id goes past first[k] +
            // MAX_PARAMETERS - 1.
            if (counts[k] == MAX_PARAMETERS) {
                st_.diag.error(v.at, "more than 31 values of one type");
                return std::nullopt;
            }
            out.push_back(value_record(uint8_t(first[k] + counts[k]++), v));
        }
        return pack_parameter_counts(counts[0], counts[1], counts[2]);
    }

    // Reads comma-separated expressions until the line ends or, when close is non-empty, until
    // that operator, which is then consumed. An empty close reads to the line end; a trailing
    // comma before close is accepted, and "()" gives an empty list.
    bool expression_list(std::vector<Expr>& out, std::string_view close)
    {
        bool ok = true;
        while (!in_.at_line_end() && !(close.size() && in_.at_operator(close))) {
            auto e = parse_expression(in_, cx_);
            if (!e) {
                // The other values are still checked.
                ok = false;
                while (!in_.at_line_end() && !in_.at_operator(",") && !(close.size() && in_.at_operator(close)))
                    in_.next();
            } else {
                out.push_back(std::move(*e));
            }
            if (!in_.at_operator(","))
                break;
            in_.next();
        }
        if (close.size()) {
            if (!in_.at_operator(close)) {
                // The missing-close error is reported only when every value parsed, so one bad
                // value gives one message.
                if (ok)
                    st_.diag.error(in_.peek().at, "expected '" + std::string(close) + "'");
                return false;
            }
            in_.next();
        }
        return ok;
    }

    // Accepts 'call NAME (values) -> results', with both parts optional and the results bare or in
    // parentheses. Any list error abandons the statement before anything is emitted.
    void call_statement()
    {
        const Token& t = in_.next();
        std::string name;
        Position at;
        if (!label_name(name, at))
            return;
        std::vector<Expr> params, results;
        if (in_.at_operator("(")) {
            in_.next();
            if (!expression_list(params, ")"))
                return;
        }
        if (in_.at_operator("->")) {
            in_.next();
            bool paren = in_.at_operator("(");
            if (paren)
                in_.next();
            if (!expression_list(results, paren ? ")" : ""))
                return;
        }
        writer::Instruction ins;
        ins.command = command_code("call");
        ins.line = t.at.line;
        ins.arguments.push_back(string_record(0, name));
        // Parameters are numbered by call_parameter_ids, and the packed per-type counts become the
        // instruction word. A count overflow drops the whole call.
        auto word = parameter_records(params, call_parameter_ids(), ins.arguments);
        if (!word)
            return;
        ins.word = *word;
        out_.code.push_back(std::move(ins));
        // Results come back in the caller's frame; copy them out in order.
        unsigned taken[3] = {};
        static const char* SOURCES[3] = {"sys_result_int", "sys_result_real", "sys_result_str"};
        for (const Expr& r : results) {
            // A result must be a variable or an indexed element without a prefix; an unindexed
            // array that is not a system variable is rejected. Bad results are skipped after the
            // call is already emitted, and they use no index.
            if (r.kind != Expr::Kind::Variable || r.prefix != 0 ||
                (r.operands.empty() && !r.variable->dimensions.empty() && !r.variable->system)) {
                st_.diag.error(r.at, "a call result must go into a variable or an array element");
                continue;
            }
            // Each result reads the next element of the system result variable of its own type,
            // counted from 1 per type. Example: results a (integer), s (string), b (integer) copy
            // from sys_result_int[1], sys_result_str[1] and sys_result_int[2].
            int k = r.type == ValueType::String ? 2 : r.type == ValueType::Real ? 1 : 0;
            const Variable* source = st_.symbols.find(script_, SOURCES[k]);
            if (!source) {
                st_.diag.error(r.at, "no system variable for this result type");
                continue;
            }
            Expr index;
            index.integer = ++taken[k];
            Expr value;
            value.kind = Expr::Kind::Variable;
            value.variable = source;
            value.type = r.type;
            value.has_real = r.type == ValueType::Real;
            value.operands.push_back(index);
            // Op 0 makes each copy a plain '=' assignment on the call's line.
            out_.code.push_back(assignment(r, 0, value, t.at.line));
        }
    }

    // Everything after 'return' up to the line end is a value, so an empty list packs three zero
    // counts.
    void return_statement()
    {
        const Token& t = in_.next();
        std::vector<Expr> values;
        if (!expression_list(values, ""))
            return;
        writer::Instruction ins;
        ins.command = command_code("return");
        ins.line = t.at.line;
        auto word = parameter_records(values, return_result_ids(), ins.arguments);
        if (!word)
            return;
        ins.word = *word;
        out_.code.push_back(std::move(ins));
    }

    // Parses the target as an ordinary expression, then requires it to be a variable with no
    // prefix.
    void assignment_statement()
    {
        auto target = parse_expression(in_, cx_);
        if (!target) {
            // The value is still checked.
            if (assign_operator(in_.peek()) && !in_.at_line_end()) {
                in_.next();
                if (!in_.at_line_end())
                    parse_expression(in_, cx_);
            }
            return;
        }
        if (target->kind != Expr::Kind::Variable || target->prefix != 0) {
            st_.diag.error(target->at, "only a variable or an array element can be assigned");
            return;
        }
        const Token& op_token = in_.next();
        auto op = assign_operator(op_token);
        if (!op) {
            st_.diag.error(op_token.at, "expected an assignment operator such as '=' or '+='");
            return;
        }
        auto value = numeric_or_string();
        if (!value)
            return;
        // Strings and numbers never mix. A string target needs a string value, and only '=' or
        // '+=' (codes 0 and 1) apply to it.
        bool string_target = target->type == ValueType::String;
        if (string_target != (value->type == ValueType::String)) {
            st_.diag.error(value->at, string_target ? "a string variable needs a string value"
                                                    : "a number variable needs a number, not a string");
            return;
        }
        if (string_target && *op > 1) {
            st_.diag.error(op_token.at, "a string can only be set with '=' or extended with '+='");
            return;
        }
        // Codes 5 and up are reported on a real target, but this check does not return, so the
        // instruction is still appended.
        if (target->type == ValueType::Real && *op >= 5)
            st_.diag.error(op_token.at, "'" + op_token.text + "' works on integers only");
        // The instruction takes its line from the target's position, not the operator's.
        out_.code.push_back(assignment(*target, *op, *value, target->at.line));
    }

    // Unlike numeric_expression, this returns any value type; the caller checks it against the
    // target.
    std::optional<Expr> numeric_or_string()
    {
        if (in_.at_line_end()) {
            st_.diag.error(in_.peek().at, "expected a value");
            return std::nullopt;
        }
        return parse_expression(in_, cx_);
    }

    void command_statement()
    {
        const Token& name = in_.next();
        int code = st_.commands.find(name.text);
        if (code < 0) {
            // The suggestions mix statement keywords with every known command name, so a misspelt
            // keyword is matched too.
            std::vector<std::string> known(std::begin(KEYWORDS), std::end(KEYWORDS));
            for (const auto& [n, c] : st_.commands.by_name)
                known.push_back(n);
            st_.diag.error(name.at, "unknown command '" + name.text + "'" + close_matches(name.text, known));
            return;
        }
        const writer::Command& cmd = st_.commands.table[size_t(code)];
        writer::Instruction ins;
        ins.command = uint8_t(code);
        ins.line = name.at.line;
        // given marks argument ids already supplied, so a second value for the same id, by
        // position or by name, is reported.
        std::vector<bool> given(cmd.arguments.size());
        int next_id = 0;
        while (!in_.at_line_end()) {
            // Commas are optional separators, and any number of them is skipped.
            if (in_.at_operator(",")) {
                in_.next();
                continue;
            }
            int id;
            uint8_t op = 0;
            const Token& head = in_.peek();
            auto named_op = assign_operator(in_.peek(1));
            // Only codes 0 to 4 (=, +=, -=, *=, /=) name an argument. An identifier followed by
            // another operator is treated as the start of a positional value.
            if (head.kind == TokenKind::Identifier && named_op && *named_op <= 4) {
                in_.next();
                in_.next();
                op = *named_op;
                id = st_.commands.argument(code, head.text);
                if (id < 0) {
                    std::vector<std::string> known;
                    for (const auto& a : cmd.arguments)
                        if (!a.name.empty())
                            known.push_back(a.name);
                    st_.diag.error(head.at, "command '" + cmd.name + "' has no argument '" + head.text + "'" +
                                                close_matches(head.text, known));
                    // skip_argument moves to the next comma or named argument, so the rest of the
                    // line is still checked.
                    skip_argument();
                    continue;
                }
            } else {
                if (!starts_expression(head)) {
                    st_.diag.error(head.at, "unexpected '" + head.text + "' in the arguments");
                    return;
                }
                // Positional ids continue after the last argument given, named or not. Example: if
                // a named argument has id 3, the next positional value takes id 4.
                id = next_id;
                if (size_t(id) >= cmd.arguments.size()) {
                    st_.diag.error(head.at, "too many arguments for '" + cmd.name + "' (it takes " +
                                                std::to_string(cmd.arguments.size()) + ")");
                    return;
                }
            }
            auto value = parse_expression(in_, cx_);
            // Set before the parse check, so a failed value still advances the position of the
            // next one.
            next_id = id + 1;
            if (!value) {
                // The other arguments are still checked.
                skip_argument();
                continue;
            }
            const writer::Argument& a = cmd.arguments[size_t(id)];
            std::string label = a.name.empty() ? "argument " + std::to_string(id) : "'" + a.name + "'";
            if (given[size_t(id)]) {
                st_.diag.error(head.at, label + " is given twice");
                // The duplicate is dropped without a record, and parsing continues with the next
                // argument.
                continue;
            }
            given[size_t(id)] = true;
            // evaluation_kind 0 is numeric and 1 is string. A non-string value is accepted for a
            // string argument when it carries a prefix, and constant checks run only on numeric
            // arguments that passed the type test.
            if (a.evaluation_kind == 0 && value->type == ValueType::String)
                st_.diag.error(value->at, label + " of '" + cmd.name + "' needs a number, not a string");
            else if (a.evaluation_kind == 1 && value->type != ValueType::String && value->prefix == 0)
                st_.diag.error(value->at, label + " of '" + cmd.name + "' needs a string; use str()");
            else if (a.evaluation_kind == 0)
                check_constant_argument(st_.diag, cmd, a, label, *value);
            // op keeps a named argument's operator code; positional values store 0.
            ins.arguments.push_back(value_record(uint8_t(id), *value, op));
        }
        if (ins.arguments.size() > 255) {
            st_.diag.error(name.at, "too many arguments");
            return;
        }
        out_.code.push_back(std::move(ins));
    }

    // `raw COMMAND line=N [word=N] [ID TYPE OP "HEX" length=N unused=N] ...`
    // gives an instruction record by record, and `raw label "HEX" block=N
    // loop=N [script=N instruction=N]` a label with its flag bytes: the forms
    // the disassembler writes for what the statements cannot say.
    void raw_statement()
    {
        // The 'raw' token is consumed first, so head is the command or 'label'.
        in_.next();
        const Token& head = in_.peek();
        if (head.kind == TokenKind::Identifier && head.text == "label")
            return raw_label();
        in_.next();
        writer::Instruction ins;
        // An integer head becomes the command code directly, without a lookup in the command
        // table.
        if (head.kind == TokenKind::Integer) {
            if (head.integer < 0 || head.integer > 255)
                return st_.diag.error(head.at, "a command code is 0 to 255");
            ins.command = uint8_t(head.integer);
        } else {
            int code = st_.commands.find(head.text);
            if (code < 0)
                return st_.diag.error(head.at, "unknown command '" + head.text + "'");
            ins.command = uint8_t(code);
        }
        bool has_line = false;
        while (!in_.at_line_end()) {
            if (in_.at_operator("[")) {
                in_.next();
                // The record is added before it is parsed. On failure the whole statement returns
                // and the local instruction is discarded.
                if (!raw_argument(ins.arguments.emplace_back()))
                    return;
                continue;
            }
            const Token& key = in_.peek();
            uint64_t value = 0;
            if (!raw_setting(value))
                return;
            // A value outside the field's range gets the same error as an unknown key.
            if (key.text == "line" && value <= UINT32_MAX)
                ins.line = uint32_t(value), has_line = true;
            else if (key.text == "word" && value <= UINT16_MAX)
                ins.word = uint16_t(value);
            else
                return st_.diag.error(key.at, "expected line=N, word=N or [argument] in a raw instruction");
        }
        if (!has_line)
            return st_.diag.error(head.at, "a raw instruction needs line=N");
        if (ins.arguments.size() > 255)
            return st_.diag.error(head.at, "too many arguments");
        out_.code.push_back(std::move(ins));
    }

    // `name=N` with an unsigned number.
    bool raw_setting(uint64_t& value)
    {
        // Consumes three tokens before checking any. A negative integer cast to uint64_t becomes a
        // very large value, which the callers' range checks reject.
        const Token& key = in_.next();
        const Token& eq = in_.next();
        const Token& number = in_.next();
        if (key.kind != TokenKind::Identifier || eq.kind != TokenKind::Operator || eq.text != "=" ||
            number.kind != TokenKind::Integer) {
            st_.diag.error(key.at, "expected name=number");
            return false;
        }
        value = uint64_t(number.integer);
        return true;
    }

    bool raw_hex(const Token& t, std::string& out)
    {
        // Requires an even number of hexadecimal digits and turns each pair into one byte, so four
        // digits yield two bytes; out is cleared first.
        if (t.kind != TokenKind::String || t.text.size() % 2 != 0 ||
            t.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            st_.diag.error(t.at, "expected bytes as a string of hexadecimal digit pairs");
            return false;
        }
        out.clear();
        for (size_t k = 0; k < t.text.size(); k += 2)
            out.push_back(char(std::stoul(t.text.substr(k, 2), nullptr, 16)));
        return true;
    }

    bool raw_argument(writer::ArgumentRecord& a)
    {
        // Reads three bytes in the order id, expression type, operator, each 0 to 255, then the
        // hex code bytes. Settings may follow in any order until ']'.
        uint8_t* fields[3] = {&a.id, &a.expression_type, &a.op};
        for (uint8_t* f : fields) {
            const Token& t = in_.next();
            if (t.kind != TokenKind::Integer || t.integer < 0 || t.integer > 255) {
                st_.diag.error(t.at, "expected a byte (argument id, expression type, operator)");
                return false;
            }
            *f = uint8_t(t.integer);
        }
        if (!raw_hex(in_.next(), a.code))
            return false;
        while (!in_.at_operator("]")) {
            const Token& key = in_.peek();
            uint64_t value = 0;
            // Reaching the line end before ']' is an error.
            if (in_.at_line_end()) {
                st_.diag.error(key.at, "expected ']'");
                return false;
            }
            if (!raw_setting(value))
                return false;
            if (key.text == "length" && value <= UINT32_MAX) {
                a.length_field = uint32_t(value);
            } else if (key.text == "unused" && value <= 255) {
                a.unused = uint8_t(value);
            } else {
                st_.diag.error(key.at, "expected length=N or unused=N");
                return false;
            }
        }
        in_.next();
        return true;
    }

    // Unlike label(), the name is taken as raw bytes with no to_sjis conversion and no duplicate
    // check. Script and instruction default to this script and the next instruction, but settings
    // can override them.
    void raw_label()
    {
        const Token& t = in_.next();
        LabelDefinition d;
        d.at = t.at;
        d.script = script_;
        d.instruction = here();
        if (!raw_hex(in_.next(), d.name))
            return;
        if (d.name.size() > 255)
            return st_.diag.error(t.at, "a label name is at most 255 bytes");
        while (!in_.at_line_end()) {
            const Token& key = in_.peek();
            uint64_t value = 0;
            if (!raw_setting(value))
                return;
            if (key.text == "block" && value <= 255)
                d.block_depth = uint8_t(value);
            else if (key.text == "loop" && value <= 255)
                d.loop_depth = uint8_t(value);
            else if (key.text == "script" && value <= UINT16_MAX)
                d.script = uint32_t(value);
            else if (key.text == "instruction" && value <= UINT32_MAX)
                d.instruction = uint32_t(value);
            else
                return st_.diag.error(key.at, "expected block=N, loop=N, script=N or instruction=N");
        }
        st_.labels.push_back(std::move(d));
    }

    void skip_argument()
    {
        // Stops at the line end, at a comma, or at an identifier followed by an assignment
        // operator, where the next named argument begins.
        while (!in_.at_line_end() && !in_.at_operator(",") &&
               !(in_.peek().kind == TokenKind::Identifier && assign_operator(in_.peek(1))))
            in_.next();
    }

    TokenCursor in_;
    ProgramState& st_;
    uint32_t script_;
    writer::Script& out_;
    ExpressionContext cx_;
    // Open constructs, innermost last.
    std::vector<Construct> stack_;
    // Nesting counters checked against 63 in open_block: block_depth_ covers if and while,
    // loop_depth_ covers count loops.
    int block_depth_ = 0;
    int loop_depth_ = 0;
};

}  // namespace

// Runs one compiler over one script's tokens. Instructions are appended to out.code, while labels,
// label uses and errors go into st.
void compile_script(const std::vector<Token>& tokens, uint32_t script, ProgramState& st, writer::Script& out)
{
    ScriptCompiler(tokens, script, st, out).run();
}

}  // namespace zv::compiler
