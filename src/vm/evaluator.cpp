// The expression stack machine. The compiler has already turned infix
// expressions into postfix tokens (opcode u8, operand length u16, operand),
// so evaluation is one table dispatch per token over a value stack.
//
// The code is untrusted: every operand is checked against the token's
// length and the token against the code span, and every push against the
// fixed limits, so damaged code reports an error instead of overrunning.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/sjis.h"
#include "engine/engine.h"
#include "vm/system_variable_table.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

Evaluator::Evaluator() : stack(new EvaluatorSlot[EVALUATOR_STACK_SLOTS]()) {}

namespace {

constexpr size_t STRING_TEXT_MAX = EVALUATOR_STRING_SIZE - 1;

bool fail(Engine& e, int code)
{
    e.vm.evaluator.error_code = code;
    report_script_error(e, code, true);
    return false;
}

bool integer_arithmetic(const Evaluator& ev)
{
    return ev.mode == 1 || ev.mode == 3 || ev.depth > 0;
}

char* string_buffer(Evaluator& ev, uint16_t index)
{
    return ev.strings[index].get();
}

std::string_view string_text(const Evaluator& ev, uint16_t index)
{
    return {ev.strings[index].get(), ev.string_lengths[index]};
}

bool push_slot(Engine& e, const EvaluatorSlot& s)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top >= EVALUATOR_STACK_SLOTS)
        return fail(e, ERROR_EXPRESSION_TOO_LARGE);
    ev.stack[ev.top++] = s;
    return true;
}

EvaluatorSlot integer_slot(const Evaluator& ev, int64_t v)
{
    return integer_arithmetic(ev) ? EvaluatorSlot{v, 0.0, 0} : EvaluatorSlot{0, double(v), 0};
}

EvaluatorSlot real_slot(const Evaluator& ev, double v)
{
    return integer_arithmetic(ev) ? EvaluatorSlot{truncate_to_integer(v), 0.0, 0} : EvaluatorSlot{0, v, 0};
}

bool push_integer(Engine& e, int64_t v)
{
    return push_slot(e, integer_slot(e.vm.evaluator, v));
}

bool push_real(Engine& e, double v)
{
    return push_slot(e, real_slot(e.vm.evaluator, v));
}

// Takes the next string buffer, allocating it on its first use of the run;
// 0 after a reported failure.
uint16_t take_string(Engine& e)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.next_string >= EVALUATOR_STRING_BUFFERS) {
        fail(e, ERROR_EXPRESSION_TOO_LARGE);
        return 0;
    }
    auto index = uint16_t(ev.next_string++);
    if (!ev.strings[index])
        ev.strings[index].reset(new char[EVALUATOR_STRING_SIZE]);
    ev.strings[index][0] = '\0';
    ev.string_lengths[index] = 0;
    return index;
}

// Texts longer than a buffer are cut at 4095 bytes: the pool's buffers are
// fixed, and a longer text would otherwise run past its buffer.
void set_string(Evaluator& ev, uint16_t index, std::string_view text)
{
    size_t n = std::min(text.size(), STRING_TEXT_MAX);
    if (n > 0)  // an empty view may carry a null pointer
        std::memmove(string_buffer(ev, index), text.data(), n);
    string_buffer(ev, index)[n] = '\0';
    ev.string_lengths[index] = uint16_t(n);
}

bool push_text(Engine& e, std::string_view text)
{
    uint16_t index = take_string(e);
    if (index == 0)
        return false;
    set_string(e.vm.evaluator, index, text);
    return push_slot(e, {0, 0.0, index});
}

bool has_record(const Engine& e, uint32_t v)
{
    return v < e.vm.variables.size() && e.vm.variables[v].type != 0;
}

uint8_t variable_type(const Engine& e, uint32_t v)
{
    return v < e.vm.variables.size() ? e.vm.variables[v].type : 0;
}

// Pushes element `index` of variable `v`, or the packed reference to it
// when the token carried a reference prefix.
bool push_variable_value(Engine& e, uint32_t v, int64_t index, uint8_t prefix)
{
    if (v < 1000) {
        switch (variable_type(e, v)) {
        case VARIABLE_INTEGER:
            return push_integer(e, read_system_integer(e, v, index));
        case VARIABLE_REAL:
            return push_real(e, read_system_real(e, v, index));
        case VARIABLE_STRING: {
            uint16_t s = take_string(e);
            if (s == 0)
                return false;
            Evaluator& ev = e.vm.evaluator;
            size_t n = read_system_string(e, v, index, {string_buffer(ev, s), EVALUATOR_STRING_SIZE});
            n = std::min(n, STRING_TEXT_MAX);
            string_buffer(ev, s)[n] = '\0';
            ev.string_lengths[s] = uint16_t(n);
            // The variable's own element always holds the last value read.
            if (set_string_element(e, v, index, string_text(ev, s)) < 0)
                return false;
            return push_slot(e, {0, 0.0, s});
        }
        default:
            return push_integer(e, 0);
        }
    }
    if (prefix != 0)
        return push_integer(e, int64_t(pack_variable_reference(v, index)));
    switch (variable_type(e, v)) {
    case VARIABLE_INTEGER: {
        // Read in place: the most common token of all.
        const VariableRecord& rec = e.vm.variables[v];
        const bool inside = uint64_t(index) < rec.element_count && uint64_t(index) < rec.integers.size();
        return push_integer(e, inside ? rec.integers[size_t(index)] : 0);
    }
    case VARIABLE_REAL:
        return push_real(e, get_real_element(e, v, index));
    case VARIABLE_STRING: {
        const std::string* s = get_string_element(e, v, index);
        return push_text(e, s ? std::string_view(*s) : std::string_view());
    }
    default:
        return push_integer(e, 0);
    }
}

// ---- opcode handlers ----

using Token = DecodedToken;

bool op_unknown(Engine& e, const Token&)
{
    return fail(e, ERROR_UNKNOWN_OPCODE);
}

bool op_damaged(Engine& e, const Token&)
{
    return fail(e, ERROR_DAMAGED_CODE);
}

bool op_separator(Engine&, const Token&)
{
    return true;
}

bool op_integer_literal(Engine& e, const Token& t)
{
    return push_integer(e, t.integer);
}

bool op_real_literal(Engine& e, const Token& t)
{
    return push_real(e, t.real);
}

// The text runs to the next delimiter; two-byte characters are copied as
// pairs so that a trail byte never ends the literal or starts an escape.
bool op_string_literal(Engine& e, const Token& t)
{
    const std::string_view operand(t.text, t.text_length);
    uint16_t s = take_string(e);
    if (s == 0)
        return false;
    Evaluator& ev = e.vm.evaluator;
    char* out = string_buffer(ev, s);
    size_t n = 0;
    auto put = [&](char c) {
        if (n < STRING_TEXT_MAX)
            out[n++] = c;
    };
    const char delimiter = operand[0];
    for (size_t i = 1; i < operand.size(); ++i) {
        char c = operand[i];
        if (c == '\\' && i + 1 < operand.size()) {
            char next = operand[i + 1];
            if (next == '\\' || next == 'n' || next == 't') {
                put(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
            // Any other escaped character is taken as written.
            c = operand[++i];
        }
        if (is_sjis_lead(uint8_t(c)) && i + 1 < operand.size()) {
            put(c);
            put(operand[++i]);
            continue;
        }
        if (c == delimiter)
            break;
        put(c);
    }
    out[n] = '\0';
    ev.string_lengths[s] = uint16_t(n);
    return push_slot(e, {0, 0.0, s});
}

// In load mode no variable may be read: the code is not constant.
bool refuse_in_load_mode(Engine& e)
{
    Evaluator& ev = e.vm.evaluator;
    if (!ev.load_mode)
        return false;
    ev.not_constant = true;
    return true;
}

// A variable token whose operand is too short: load mode refuses it as not
// constant before its operand would be read.
bool op_damaged_variable(Engine& e, const Token&)
{
    if (refuse_in_load_mode(e))
        return false;
    return fail(e, ERROR_DAMAGED_CODE);
}

void set_registers(Evaluator& ev, uint32_t v, int64_t element, uint8_t prefix)
{
    ev.reference.variable = v;
    ev.reference.element = element;
    ev.reference.prefix = prefix;
    ev.reference.through = 0;
}

bool op_plain_variable(Engine& e, const Token& var)
{
    if (refuse_in_load_mode(e))
        return false;
    Evaluator& ev = e.vm.evaluator;
    set_registers(ev, var.variable, 0, var.prefix);
    if (ev.declaration_mode && ev.depth == 0)
        return true;
    if (var.variable >= 1000 && !has_record(e, var.variable))
        return fail(e, ERROR_NO_VARIABLE);
    return push_variable_value(e, var.variable, 0, var.prefix);
}

bool op_open_subscript(Engine& e, const Token& var)
{
    if (refuse_in_load_mode(e))
        return false;
    Evaluator& ev = e.vm.evaluator;
    set_registers(ev, var.variable, 0, var.prefix);
    if (!(ev.declaration_mode && ev.depth == 0) && var.variable >= 1000 && !has_record(e, var.variable))
        return fail(e, ERROR_NO_VARIABLE);
    // The context keeps its position in a byte; the depth is bounded too
    // because damaged code can open lists faster than it fills the stack.
    if (ev.top >= EVALUATOR_SUBSCRIPT_SLOTS || ev.depth >= EVALUATOR_SUBSCRIPT_SLOTS)
        return fail(e, ERROR_EXPRESSION_TOO_LARGE);
    ev.contexts[ev.depth] = {uint8_t(ev.top), var.prefix, var.variable};
    if (!push_slot(e, {0, 0.0, 0}))
        return false;
    ++ev.depth;
    return true;
}

// Flat index over the declared dimensions, last index fastest; 107010 when
// an index is not below its dimension size (compared on its low 32 bits, so
// -1 is refused as a huge number).
bool flat_index(Engine& e, const VariableRecord* rec, const EvaluatorSlot* index, size_t count, int64_t& out)
{
    size_t dims = rec ? std::min<size_t>(rec->dimension_count, rec->dimensions.size()) : 0;
    uint64_t flat = 0;
    for (size_t k = 0; k < count; ++k) {
        uint32_t size = k < dims ? rec->dimensions[k] : 0;
        if (uint32_t(index[k].integer) >= size)
            return fail(e, ERROR_SUBSCRIPT_RANGE);
        uint64_t stride = 1;
        for (size_t j = k + 1; j < dims; ++j)
            stride *= rec->dimensions[j];
        flat += uint64_t(index[k].integer) * stride;
    }
    out = int64_t(flat);
    return true;
}

const VariableRecord* record_of(const Engine& e, uint32_t v)
{
    return v < e.vm.variables.size() ? &e.vm.variables[v] : nullptr;
}

// The indirect system variables 50, 51, 52 and 70: the first subscript
// names a script variable, the rest index an element of it.
bool close_indirect(Engine& e, const SubscriptContext& ctx, const EvaluatorSlot* index, size_t count)
{
    Evaluator& ev = e.vm.evaluator;
    if (count == 0)
        return fail(e, ERROR_SUBSCRIPT_COUNT);
    int64_t target_number = index[0].integer;
    if (target_number < 1000 || uint64_t(target_number) >= e.vm.variables.size())
        return fail(e, target_number < 1000 ? ERROR_SUBSCRIPT_RANGE : ERROR_NO_VARIABLE);
    auto target = uint32_t(target_number);
    if (!has_record(e, target))
        return fail(e, ERROR_NO_VARIABLE);
    ev.top = ctx.position;
    if (ctx.variable == 70) {
        set_registers(ev, target, 0, ctx.prefix);
        return push_integer(e, variable_type(e, target));
    }
    const VariableRecord& rec = e.vm.variables[target];
    size_t rest = count - 1;
    int64_t element = 0;
    if (rest == rec.dimension_count) {
        if (!flat_index(e, &rec, index + 1, rest, element))
            return false;
    } else if (rest == 1) {
        element = index[1].integer;
    } else {
        return fail(e, ERROR_SUBSCRIPT_COUNT);
    }
    set_registers(ev, target, element, ctx.prefix);
    ev.reference.through = ctx.variable;
    return push_variable_value(e, target, element, ctx.prefix);
}

bool op_close_subscript(Engine& e, const Token&)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.depth == 0)
        return fail(e, ERROR_DAMAGED_CODE);
    const SubscriptContext ctx = ev.contexts[--ev.depth];
    size_t first = size_t(ctx.position) + 1;
    if (ev.top < first)  // an operator consumed the placeholder
        return fail(e, ERROR_DAMAGED_CODE);
    const EvaluatorSlot* index = &ev.stack[first];
    size_t count = ev.top - first;
    for (size_t k = 0; k < count; ++k)
        if (index[k].string != 0)
            return fail(e, ERROR_STRING_WHERE_NUMBER);
    ev.dimension_count = count;
    for (size_t k = 0; k < count && k < DIMENSION_LIST_CAPACITY; ++k)
        ev.dimension_list[k] = index[k].integer;
    if (ev.declaration_mode && ev.depth == 0) {
        ev.top = ctx.position;
        return true;
    }
    uint32_t v = ctx.variable;
    if (is_indirect_system_variable(v))
        return close_indirect(e, ctx, index, count);
    int64_t element = 0;
    if (!flat_index(e, record_of(e, v), index, count, element))
        return false;
    set_registers(ev, v, element, ctx.prefix);
    ev.top = ctx.position;
    return push_variable_value(e, v, element, ctx.prefix);
}

bool op_whole_array(Engine& e, const Token& var)
{
    if (refuse_in_load_mode(e))
        return false;
    Evaluator& ev = e.vm.evaluator;
    set_registers(ev, var.variable, 0, var.prefix);
    ev.reference.whole_array = true;
    if (var.variable >= 1000 && !has_record(e, var.variable))
        return fail(e, ERROR_NO_VARIABLE);
    return push_integer(e, 0);
}

// ---- operators ----

// The two operands of a binary operator; the right one is popped.
bool pop_operands(Engine& e, EvaluatorSlot*& left, EvaluatorSlot& right)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top < 2)
        return fail(e, ERROR_DAMAGED_CODE);
    right = ev.stack[--ev.top];
    left = &ev.stack[ev.top - 1];
    return true;
}

// Integer operations wrap around in two's complement, as the compiled
// scripts expect; unsigned arithmetic keeps that defined.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

int64_t int_divide(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)  // INT64_MIN / -1 overflows; negation wraps instead
        return int64_t(0 - uint64_t(a));
    return a / b;
}

int64_t int_remainder(int64_t a, int64_t b)
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

enum class Arith { Add, Sub, Mul, Div, Rem, And, Or, Xor, LogicalAnd, LogicalOr, Eq, Ne, Lt, Gt, Le, Ge };

bool real_truth(double v)
{
    return v != 0.0 && v == v;
}

// Numeric operators work on the numeric parts only; a string operand counts
// by its numeric part (0) and the result is always a number.
template <Arith op>
bool op_arith(Engine& e, const Token&)
{
    EvaluatorSlot* l;
    EvaluatorSlot r;
    if (!pop_operands(e, l, r))
        return false;
    const Evaluator& ev = e.vm.evaluator;
    if (integer_arithmetic(ev)) {
        int64_t a = l->integer, b = r.integer, v = 0;
        switch (op) {
        case Arith::Add: v = wrap_add(a, b); break;
        case Arith::Sub: v = wrap_sub(a, b); break;
        case Arith::Mul: v = wrap_mul(a, b); break;
        case Arith::Div: v = int_divide(a, b); break;
        case Arith::Rem: v = int_remainder(a, b); break;
        case Arith::And: v = a & b; break;
        case Arith::Or: v = a | b; break;
        case Arith::Xor: v = a ^ b; break;
        case Arith::LogicalAnd: v = a != 0 && b != 0; break;
        case Arith::LogicalOr: v = a != 0 || b != 0; break;
        case Arith::Eq: v = a == b; break;
        case Arith::Ne: v = a != b; break;
        case Arith::Lt: v = a < b; break;
        case Arith::Gt: v = a > b; break;
        case Arith::Le: v = a <= b; break;
        case Arith::Ge: v = a >= b; break;
        }
        *l = {v, 0.0, 0};
        return true;
    }
    double a = l->real, b = r.real, v = 0;
    // With a NaN operand "<", "S" and "=" hold and ">", "Z" and "!" do not.
    switch (op) {
    case Arith::Add: v = a + b; break;
    case Arith::Sub: v = a - b; break;
    case Arith::Mul: v = a * b; break;
    case Arith::Div: v = b == 0.0 ? 0.0 : a / b; break;
    case Arith::Rem:
    case Arith::And:
    case Arith::Or:
    case Arith::Xor: return true;  // no real form: the left operand stays
    case Arith::LogicalAnd: v = real_truth(a) && real_truth(b); break;
    case Arith::LogicalOr: v = real_truth(a) || real_truth(b); break;
    case Arith::Eq: v = !(a < b) && !(a > b); break;
    case Arith::Ne: v = a < b || a > b; break;
    case Arith::Lt: v = !(a >= b); break;
    case Arith::Gt: v = a > b; break;
    case Arith::Le: v = !(a > b); break;
    case Arith::Ge: v = a >= b; break;
    }
    *l = {0, v, 0};
    return true;
}

bool op_add(Engine& e, const Token& operand)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top >= 2) {
        EvaluatorSlot& l = ev.stack[ev.top - 2];
        const EvaluatorSlot& r = ev.stack[ev.top - 1];
        if (l.string != 0 && r.string != 0) {
            // The left slot keeps its buffer; the result is cut at 4095 bytes.
            size_t have = ev.string_lengths[l.string];
            size_t add = std::min<size_t>(ev.string_lengths[r.string], STRING_TEXT_MAX - have);
            std::memmove(string_buffer(ev, l.string) + have, string_buffer(ev, r.string), add);
            string_buffer(ev, l.string)[have + add] = '\0';
            ev.string_lengths[l.string] = uint16_t(have + add);
            --ev.top;
            return true;
        }
        if ((l.string != 0) != (r.string != 0))
            return fail(e, ERROR_STRING_WHERE_NUMBER);
    }
    return op_arith<Arith::Add>(e, operand);
}

// Two strings compare by their texts up to the terminator.
template <bool equal>
bool op_equality(Engine& e, const Token& operand)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top >= 2) {
        EvaluatorSlot& l = ev.stack[ev.top - 2];
        const EvaluatorSlot& r = ev.stack[ev.top - 1];
        if (l.string != 0 && r.string != 0) {
            bool same = std::strcmp(string_buffer(ev, l.string), string_buffer(ev, r.string)) == 0;
            --ev.top;
            l = integer_slot(ev, same == equal ? 1 : 0);
            return true;
        }
        if ((l.string != 0) != (r.string != 0))
            return fail(e, ERROR_STRING_WHERE_NUMBER);
    }
    return op_arith<equal ? Arith::Eq : Arith::Ne>(e, operand);
}

bool op_negate(Engine& e, const Token&)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top < 1)
        return fail(e, ERROR_DAMAGED_CODE);
    EvaluatorSlot& t = ev.stack[ev.top - 1];
    if (integer_arithmetic(ev))
        t = {int64_t(0 - uint64_t(t.integer)), 0.0, 0};
    else
        t = {0, -t.real, 0};
    return true;
}

// A number becomes its decimal text, or the "%f" text under real
// arithmetic; a string stays as it is.
bool op_to_string(Engine& e, const Token&)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top < 1)
        return fail(e, ERROR_DAMAGED_CODE);
    if (ev.stack[ev.top - 1].string != 0)
        return true;
    uint16_t s = take_string(e);
    if (s == 0)
        return false;
    EvaluatorSlot& t = ev.stack[ev.top - 1];
    char* out = string_buffer(ev, s);
    size_t n;
    if (integer_arithmetic(ev)) {
        n = size_t(std::to_chars(out, out + STRING_TEXT_MAX, t.integer).ptr - out);
    } else {
        int w = std::snprintf(out, EVALUATOR_STRING_SIZE, "%f", t.real);
        n = std::min<size_t>(w < 0 ? 0 : size_t(w), STRING_TEXT_MAX);
    }
    out[n] = '\0';
    ev.string_lengths[s] = uint16_t(n);
    t = {0, 0.0, s};
    return true;
}

// A string becomes the number it spells ("0x" hexadecimal, decimal, or a
// real when it has a '.'); a number stays as it is.
bool op_to_number(Engine& e, const Token&)
{
    Evaluator& ev = e.vm.evaluator;
    if (ev.top < 1)
        return fail(e, ERROR_DAMAGED_CODE);
    EvaluatorSlot& t = ev.stack[ev.top - 1];
    if (t.string == 0)
        return true;
    NumberText n;
    if (parse_number_text(string_text(ev, t.string), n) != 0) {
        if (n.bad_hex)
            return false;  // refused without a message
        return fail(e, ERROR_NOT_A_NUMBER_TEXT);
    }
    t = n.is_real ? real_slot(ev, n.real) : integer_slot(ev, n.integer);
    return true;
}

// Handlers of the tokens whose operand needs no decoding.
constexpr std::array<TokenHandler, 256> make_handlers()
{
    std::array<TokenHandler, 256> h{};
    for (auto& x : h)
        x = op_unknown;
    h[')'] = op_close_subscript;
    h[','] = op_separator;
    h['+'] = op_add;
    h['-'] = op_arith<Arith::Sub>;
    h['*'] = op_arith<Arith::Mul>;
    h['/'] = op_arith<Arith::Div>;
    h['%'] = op_arith<Arith::Rem>;
    h['R'] = op_negate;
    h['='] = op_equality<true>;
    h['!'] = op_equality<false>;
    h['<'] = op_arith<Arith::Lt>;
    h['>'] = op_arith<Arith::Gt>;
    h['S'] = op_arith<Arith::Le>;
    h['Z'] = op_arith<Arith::Ge>;
    h['&'] = op_arith<Arith::LogicalAnd>;
    h['|'] = op_arith<Arith::LogicalOr>;
    h['A'] = op_arith<Arith::And>;
    h['O'] = op_arith<Arith::Or>;
    h['^'] = op_arith<Arith::Xor>;
    h['s'] = op_to_string;
    h['i'] = op_to_number;
    return h;
}

constexpr std::array<TokenHandler, 256> HANDLERS = make_handlers();

template <typename T>
int64_t read_integer_operand(std::string_view operand)
{
    T v;
    std::memcpy(&v, operand.data(), sizeof(T));  // little-endian host
    return int64_t(v);
}

void reset(Evaluator& ev, int mode)
{
    ev.mode = mode;
    ev.top = 0;
    // An empty expression reads as 0 rather than as the last run's result.
    ev.stack[0] = {};
    ev.depth = 0;
    ev.dimension_count = 0;
    ev.reference.whole_array = false;
    ev.reference.prefix = 0;
    ev.next_string = 1;
    ev.failed = false;
    ev.error_code = 0;
}

// Runs the tokens in `mode`; false when a token failed (reported, except
// for the silent failures of load mode and "0x" texts).
bool run_tokens(Engine& e, int mode, const Token* tokens, size_t count)
{
    Evaluator& ev = e.vm.evaluator;
    reset(ev, mode);
    for (const Token* t = tokens, *end = tokens + count; t != end; ++t) {
        if (!t->run(e, *t)) {
            ev.failed = true;
            return false;
        }
    }
    return true;
}

bool run(Engine& e, int mode, const Expression& x)
{
    if (x.tokens || x.code.empty())
        return run_tokens(e, mode, x.tokens, x.token_count);
    // Code without a decoded form is decoded into the scratch tokens; an
    // evaluation inside one (none exists today) decodes into its own.
    Evaluator& ev = e.vm.evaluator;
    if (ev.scratch_in_use) {
        std::vector<Token> own;
        decode_expression(x.code, own);
        return run_tokens(e, mode, own.data(), own.size());
    }
    ev.scratch.clear();
    decode_expression(x.code, ev.scratch);
    ev.scratch_in_use = true;
    bool ok = run_tokens(e, mode, ev.scratch.data(), ev.scratch.size());
    ev.scratch_in_use = false;
    return ok;
}

// An expression type outside 1..4 cannot come from the compiler.
bool check_type(Engine& e, int type)
{
    if (type >= 1 && type <= 4)
        return true;
    Evaluator& ev = e.vm.evaluator;
    reset(ev, 1);
    ev.failed = true;
    return fail(e, ERROR_DAMAGED_CODE);
}

bool real_type(int type)
{
    return type == 2 || type == 4;
}

std::string_view result_text(const Evaluator& ev)
{
    const EvaluatorSlot& s = ev.stack[0];
    return s.string != 0 ? string_text(ev, s.string) : std::string_view();
}

}  // namespace

void decode_expression(std::string_view code, std::vector<DecodedToken>& out)
{
    size_t pos = 0;
    auto damaged = [&](TokenHandler h = op_damaged) {
        Token t;
        t.run = h;
        out.push_back(t);
    };
    while (pos < code.size()) {
        if (code.size() - pos < 3)
            return damaged();
        auto opcode = uint8_t(code[pos]);
        size_t n = uint8_t(code[pos + 1]) | size_t(uint8_t(code[pos + 2])) << 8;
        if (n > code.size() - pos - 3)
            return damaged();
        std::string_view operand = code.substr(pos + 3, n);
        Token t;
        switch (opcode) {
        case 'B':
        case 'W':
        case 'I':
        case 'L': {
            size_t size = opcode == 'B' ? 1 : opcode == 'W' ? 2 : opcode == 'I' ? 4 : 8;
            if (operand.size() < size)
                return damaged();
            t.run = op_integer_literal;
            t.integer = size == 1   ? read_integer_operand<int8_t>(operand)
                        : size == 2 ? read_integer_operand<int16_t>(operand)
                        : size == 4 ? read_integer_operand<int32_t>(operand)
                                    : read_integer_operand<int64_t>(operand);
            break;
        }
        case 'F':
            if (operand.size() < sizeof(double))
                return damaged();
            t.run = op_real_literal;
            std::memcpy(&t.real, operand.data(), sizeof(double));
            break;
        case 'M':
            if (operand.empty())
                return damaged();
            t.run = op_string_literal;
            t.text = operand.data();
            t.text_length = uint16_t(operand.size());
            break;
        case 'H':
        case 'V':
        case 'v': {
            if (operand.size() < 3)
                return damaged(op_damaged_variable);
            t.run = opcode == 'H' ? op_plain_variable : opcode == 'V' ? op_open_subscript : op_whole_array;
            auto p = uint8_t(operand[0]);
            t.prefix = p == 0x60 ? 1 : p == '#' ? 2 : 0;
            t.variable = uint32_t(uint8_t(operand[1])) | uint32_t(uint8_t(operand[2])) << 8;
            break;
        }
        default:
            t.run = HANDLERS[opcode];
            break;
        }
        out.push_back(t);
        // Running stops at an unknown opcode, so nothing after it matters.
        if (t.run == op_unknown)
            return;
        pos += 3 + n;
    }
}

int64_t evaluate_integer(Engine& e, const Expression& x)
{
    if (!check_type(e, x.type))
        return 0;
    const Evaluator& ev = e.vm.evaluator;
    if (real_type(x.type)) {
        run(e, 2, x);
        return truncate_to_integer(ev.stack[0].real);
    }
    run(e, 1, x);
    return ev.stack[0].integer;
}

double evaluate_real(Engine& e, const Expression& x)
{
    if (!check_type(e, x.type))
        return 0;
    const Evaluator& ev = e.vm.evaluator;
    if (real_type(x.type)) {
        run(e, 2, x);
        return ev.stack[0].real;
    }
    run(e, 1, x);
    return double(ev.stack[0].integer);
}

std::string_view evaluate_string_view(Engine& e, const Expression& x)
{
    if (!check_type(e, x.type))
        return {};
    run(e, x.type == 4 ? 4 : 3, x);
    return result_text(e.vm.evaluator);
}

size_t evaluate_string(Engine& e, const Expression& x, std::span<char> out)
{
    std::string_view text = evaluate_string_view(e, x);
    const EvaluatorSlot& s = e.vm.evaluator.stack[0];
    if (s.string == 0 || out.empty())
        return 0;
    size_t n = std::min(text.size(), out.size() - 1);
    std::memcpy(out.data(), text.data(), n);
    out[n] = '\0';
    return n;
}

int64_t evaluate_for_declaration(Engine& e, const Expression& x)
{
    Evaluator& ev = e.vm.evaluator;
    bool was = ev.declaration_mode;
    ev.declaration_mode = true;
    int64_t v = evaluate_integer(e, x);
    ev.declaration_mode = was;
    return v;
}

void evaluate_target(Engine& e, const Expression& x)
{
    Evaluator& ev = e.vm.evaluator;
    if (x.token_count == 1 && x.tokens[0].run == op_plain_variable && x.tokens[0].variable >= 1000 && x.type >= 1 &&
        x.type <= 4 && !ev.load_mode && !ev.declaration_mode && has_record(e, x.tokens[0].variable)) {
        reset(ev, real_type(x.type) ? 2 : 1);
        set_registers(ev, x.tokens[0].variable, 0, x.tokens[0].prefix);
        return;
    }
    evaluate_integer(e, x);
}

int64_t evaluate_integer(Engine& e, int type, std::string_view code)
{
    return evaluate_integer(e, Expression{type, code});
}

double evaluate_real(Engine& e, int type, std::string_view code)
{
    return evaluate_real(e, Expression{type, code});
}

std::string_view evaluate_string_view(Engine& e, int type, std::string_view code)
{
    return evaluate_string_view(e, Expression{type, code});
}

size_t evaluate_string(Engine& e, int type, std::span<char> out, std::string_view code)
{
    return evaluate_string(e, Expression{type, code}, out);
}

int64_t evaluate_for_declaration(Engine& e, int type, std::string_view code)
{
    return evaluate_for_declaration(e, Expression{type, code});
}

void set_load_mode(Engine& e, bool on)
{
    e.vm.evaluator.load_mode = on;
    e.vm.evaluator.not_constant = false;
}

void set_declaration_mode(Engine& e, bool on)
{
    e.vm.evaluator.declaration_mode = on;
}

const ReferenceRegisters& reference_registers(const Engine& e)
{
    return e.vm.evaluator.reference;
}

std::span<const int64_t> dimension_list(const Engine& e)
{
    const Evaluator& ev = e.vm.evaluator;
    return {ev.dimension_list.data(), std::min(ev.dimension_count, DIMENSION_LIST_CAPACITY)};
}

size_t dimension_list_count(const Engine& e)
{
    return e.vm.evaluator.dimension_count;
}

// The initial value of a string declaration at project load.
std::string evaluate_declaration_string(Engine& e, std::string_view code)
{
    return std::string(evaluate_string_view(e, 1, code));
}

}  // namespace zv
