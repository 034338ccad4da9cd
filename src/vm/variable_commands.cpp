// The declaration commands (integer, real, string) and the assignment
// command with its operators and whole-array form.
#include <functional>

#include "engine/engine.h"
#include "vm/command_table.h"
#include "engine/error_codes.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The declarations share one layout: the target, then the initial value.
constexpr int DECLARED = argument_id("declare_integer", "variable");
constexpr int INITIAL = argument_id("declare_integer", "value");
static_assert(DECLARED == argument_id("declare_real", "variable") && DECLARED == argument_id("declare_string", "variable") &&
              INITIAL == argument_id("declare_real", "value") && INITIAL == argument_id("declare_string", "value"));
constexpr int ASSIGN_TARGET = argument_id("assign", "target");
constexpr int ASSIGN_VALUE = argument_id("assign", "value");

int declare(Engine& e, const BoundArguments& a, int type)
{
    const BoundSlot* target = a.slot(DECLARED);
    if (!target)
        return 0;
    evaluate_for_declaration(e, target->expression());
    const Evaluator& ev = e.vm.evaluator;
    if (ev.failed)
        return -1;
    uint32_t v = ev.reference.variable;
    if (v >= e.vm.variables.size()) {
        report_script_error(e, ERROR_NO_VARIABLE, true);
        return -1;
    }
    // The record holds eight dimensions; a longer list cannot be stored.
    size_t count = dimension_list_count(e);
    if (count > DIMENSION_LIST_CAPACITY) {
        report_script_error(e, ERROR_SUBSCRIPT_COUNT, true);
        return -1;
    }
    VariableRecord& rec = e.vm.variables[v];
    // A refused size must not leave the record describing storage it does
    // not have, so the old shape comes back on failure.
    const uint8_t old_count = rec.dimension_count;
    const std::array<uint32_t, 9> old_sizes = rec.dimensions;
    rec.dimension_count = uint8_t(count);
    std::fill(rec.dimensions.begin(), rec.dimensions.begin() + 8, 0u);
    std::span<const int64_t> sizes = dimension_list(e);
    for (size_t k = 0; k < count; ++k)
        rec.dimensions[k] = uint32_t(sizes[k]);

    int rc = 0;
    const BoundSlot* value = a.slot(INITIAL);
    switch (type) {
    case VARIABLE_INTEGER:
        rc = fill_integer_variable(e, v, a.number_or(INITIAL, 0));
        break;
    case VARIABLE_REAL: {
        double x = value ? bound_real(e, INITIAL) : 0.0;
        rc = ev.failed ? -1 : fill_real_variable(e, v, x);
        break;
    }
    case VARIABLE_STRING:
        rc = fill_string_variable(e, v, value ? bound_text(e, INITIAL) : std::string_view());
        break;
    }
    if (rc < 0) {
        VariableRecord& again = e.vm.variables[v];
        again.dimension_count = old_count;
        again.dimensions = old_sizes;
        return -1;
    }
    return 0;
}

// Refills every element of a variable of 1000 or more with the value.
int assign_whole_array(Engine& e, uint32_t v, const BoundSlot* value)
{
    const Expression expr = value ? value->expression() : Expression{};
    const Evaluator& ev = e.vm.evaluator;
    switch (e.vm.variables[v].type) {
    case VARIABLE_INTEGER: {
        int64_t x = value ? evaluate_integer(e, expr) : 0;
        return ev.failed ? -1 : fill_integer_variable(e, v, x);
    }
    case VARIABLE_REAL: {
        double x = value ? evaluate_real(e, expr) : 0.0;
        return ev.failed ? -1 : fill_real_variable(e, v, x);
    }
    case VARIABLE_STRING: {
        char text[EVALUATOR_STRING_SIZE];
        size_t n = value ? evaluate_string(e, expr, text) : 0;
        return ev.failed ? -1 : fill_string_variable(e, v, std::string_view(text, n));
    }
    }
    report_script_error(e, ERROR_STRING_RESULT, true);
    return -1;
}

int assign_element(Engine& e, uint32_t v, int64_t element, int op, const BoundSlot* value)
{
    const Expression expr = value ? value->expression() : Expression{};
    const Evaluator& ev = e.vm.evaluator;
    VariableRecord& rec = e.vm.variables[v];
    // Out-of-range indices make every operator do nothing, but the value
    // is still evaluated so that its errors are reported.
    bool inside = uint64_t(element) < rec.element_count;
    switch (rec.type) {
    case VARIABLE_INTEGER: {
        int64_t x = value ? evaluate_integer(e, expr) : 0;
        if (ev.failed)
            return -1;
        if (inside && size_t(element) < rec.integers.size())
            apply_integer_operator(op, rec.integers[size_t(element)], x);
        return 0;
    }
    case VARIABLE_REAL: {
        double x = value ? evaluate_real(e, expr) : 0.0;
        if (ev.failed)
            return -1;
        if (inside && size_t(element) < rec.reals.size())
            apply_real_operator(op, rec.reals[size_t(element)], x);
        return 0;
    }
    case VARIABLE_STRING: {
        if (op != 0 && op != 1) {
            report_script_error(e, ERROR_STRING_RESULT, true);
            return -1;
        }
        std::string_view x = value ? evaluate_string_view(e, expr) : std::string_view();
        if (ev.failed)
            return -1;
        if (!inside || size_t(element) >= rec.strings.size())
            return 0;
        std::string& s = rec.strings[size_t(element)];
        // Stored in place, so that an element keeps its buffer and a warm
        // loop does not allocate, unless the text may lie inside the element
        // itself or the result needs truncating.
        const std::less<const char*> before;
        bool apart = before(x.data(), s.data()) || !before(x.data(), s.data() + s.capacity() + 1);
        if (apart && op == 0) {
            s.assign(sjis_truncate(x, MAX_STRING_ELEMENT));
            return 0;
        }
        if (apart && s.size() + x.size() <= MAX_STRING_ELEMENT) {
            s.append(x);
            return 0;
        }
        std::string result = op == 0 ? std::string(x) : s + std::string(x);
        s.assign(sjis_truncate(result, MAX_STRING_ELEMENT));
        return 0;
    }
    }
    report_script_error(e, ERROR_STRING_RESULT, true);
    return -1;
}

// Variable 50 writes the element it names through the integer operators
// only; a real or string target is refused.
bool indirect_target_accepted(Engine& e, const ReferenceRegisters& r)
{
    if (r.through != 50 || e.vm.variables[r.variable].type == VARIABLE_INTEGER)
        return true;
    report_script_error(e, ERROR_INDIRECT_NOT_INTEGER, true);
    return false;
}

// Numbers below 1000 are written through the system assignment, by the
// type their declaration gave them.
int assign_system(Engine& e, uint32_t v, int64_t element, int op, const BoundSlot* value)
{
    const Expression expr = value ? value->expression() : Expression{};
    const Evaluator& ev = e.vm.evaluator;
    switch (e.vm.variables[v].type) {
    case VARIABLE_INTEGER: {
        int64_t x = value ? evaluate_integer(e, expr) : 0;
        return ev.failed ? -1 : write_system_integer(e, v, element, op, x);
    }
    case VARIABLE_STRING: {
        std::string x(value ? evaluate_string_view(e, expr) : std::string_view());
        return ev.failed ? -1 : write_system_string(e, v, element, op, x);
    }
    }
    // No real system variable can be written.
    return 0;
}

}  // namespace

int cmd_declare_integer(Engine& e, const BoundArguments& a) { return declare(e, a, VARIABLE_INTEGER); }
int cmd_declare_real(Engine& e, const BoundArguments& a) { return declare(e, a, VARIABLE_REAL); }
int cmd_declare_string(Engine& e, const BoundArguments& a) { return declare(e, a, VARIABLE_STRING); }

// Argument 0 is the target, its argument operator the assignment operator;
// argument 1 is the value, evaluated in the target's type.
int cmd_assign(Engine& e, const BoundArguments& a)
{
    const BoundSlot* target = a.slot(ASSIGN_TARGET);
    if (!target)
        return 0;
    int op = target->op;
    evaluate_target(e, target->expression());
    if (e.vm.evaluator.failed)
        return -1;
    const ReferenceRegisters r = e.vm.evaluator.reference;
    if (r.variable >= e.vm.variables.size()) {
        report_script_error(e, ERROR_NO_VARIABLE, true);
        return -1;
    }
    const BoundSlot* value = a.slot(ASSIGN_VALUE);
    if (r.variable < 1000)
        return assign_system(e, r.variable, r.element, op, value);
    if (r.whole_array)
        return assign_whole_array(e, r.variable, value);
    if (!indirect_target_accepted(e, r))
        return -1;
    return assign_element(e, r.variable, r.element, op, value);
}

}  // namespace zv
