// The array and string utility command (conversion, substring, search,
// width and case transformations, resize, insert, delete, reset) and the
// array information command.
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "vm/command_table.h"
#include "engine/error_codes.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr CommandArguments UTILITY{"array_utility"};

// Argument ids of the utility command, in the order of its argument list.
enum UtilityArgument {
    SOURCE = UTILITY["source"],
    DESTINATION = UTILITY["destination"],
    SEARCH = UTILITY["search"],
    SUBSTRING = UTILITY["substring"],
    START = UTILITY["start"],
    COUNT = UTILITY["count"],
    CONVERT = UTILITY["convert"],
    UPPER_ASCII = UTILITY["upper_ascii"],
    UPPER = UTILITY["upper"],
    LOWER_ASCII = UTILITY["lower_ascii"],
    LOWER = UTILITY["lower"],
    FULL_WIDTH = UTILITY["full_width"],
    HALF_WIDTH = UTILITY["half_width"],
    RESIZE = UTILITY["resize"],
    INSERT = UTILITY["insert"],
    DELETE = UTILITY["delete"],
    RESET = UTILITY["reset"],
    FIRST_RESET_MASK = UTILITY["reset_int_1"],  // 4 integer, 4 real, 4 string scopes
};

struct Element {
    uint32_t variable = 0;
    int64_t index = 0;
    int type = 0;
};

Element element_of(Engine& e, int id)
{
    ReferenceRegisters r = bound_reference(e, id);
    Element el{r.variable, r.element, 0};
    if (r.variable < e.vm.variables.size())
        el.type = e.vm.variables[r.variable].type;
    return el;
}

bool is_string(const Element& el) { return el.type == VARIABLE_STRING; }
bool is_number(const Element& el) { return el.type == VARIABLE_INTEGER || el.type == VARIABLE_REAL; }

std::string text_of(const Engine& e, const Element& el)
{
    const std::string* s = get_string_element(e, el.variable, el.index);
    return s ? *s : std::string();
}

// Numbers below 1000 come from the getters, as an expression reads them.
std::string number_text(Engine& e, const Element& el)
{
    if (el.type == VARIABLE_INTEGER) {
        int64_t v = el.variable < 1000 ? read_system_integer(e, el.variable, el.index)
                                       : get_integer_element(e, el.variable, el.index);
        return std::to_string(v);
    }
    double v = el.variable < 1000 ? read_system_real(e, el.variable, el.index)
                                  : get_real_element(e, el.variable, el.index);
    char buffer[400];
    int n = std::snprintf(buffer, sizeof buffer, "%f", v);
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buffer - 1));
}

int fail(Engine& e, int code)
{
    report_script_error(e, code, true);
    return -1;
}

int store_text(Engine& e, const Element& el, std::string_view text)
{
    return set_string_element(e, el.variable, el.index, sjis_truncate(text, MAX_STRING_ELEMENT));
}

int convert(Engine& e, const Element& from, const Element& to)
{
    if (is_number(from) && is_string(to))
        return store_text(e, to, number_text(e, from));
    if (!(is_string(from) && is_number(to)))
        return fail(e, ERROR_CONVERSION_KINDS);
    NumberText n;
    if (int code = parse_number_text(text_of(e, from), n))
        return fail(e, code);
    return n.is_real ? set_numeric_element(e, to.variable, to.index, n.real)
                     : set_numeric_element(e, to.variable, to.index, n.integer);
}

int substring(Engine& e, const BoundArguments& a, const Element& from, const Element& to)
{
    if (!is_string(from) || !is_string(to))
        return fail(e, ERROR_NOT_A_STRING);
    std::string out;
    if (int code = sjis_substring(text_of(e, from), a.number_or(START, 0), a.number(COUNT), out))
        return fail(e, code);
    return store_text(e, to, out);
}

// Finds the text of argument 2 in the source between the character
// positions of arguments 4 (start) and 5 (end, exclusive) and stores the
// position found, or -1, into the destination.
int search(Engine& e, const BoundArguments& a, const Element& in, const Element& result)
{
    if (!is_string(in))
        return fail(e, ERROR_NOT_A_STRING);
    std::string needle(a.text(SEARCH));
    int64_t found = -1;
    if (int code = sjis_search(text_of(e, in), needle, a.number_or(START, 0), a.number(COUNT), found))
        return fail(e, code);
    return set_numeric_element(e, result.variable, result.index, found);
}

// The width and case operations read the source text and write the
// destination; without a destination the source is transformed in place.
int transform(Engine& e, const Element& from, const Element& to, int id)
{
    if (!is_string(from) || !is_string(to))
        return fail(e, ERROR_NOT_A_STRING);
    std::string text = text_of(e, from);
    switch (id) {
    case FULL_WIDTH:
        text = sjis_to_full_width(text);
        break;
    case HALF_WIDTH:
        text = sjis_to_half_width(text);
        break;
    case UPPER_ASCII:
        sjis_upper_ascii(text);
        break;
    case UPPER:
        sjis_upper_932(text);
        break;
    case LOWER_ASCII:
        sjis_lower_ascii(text);
        break;
    case LOWER:
        sjis_lower_932(text);
        break;
    }
    return store_text(e, to, text);
}

int reset(Engine& e, const BoundArguments& a)
{
    std::array<uint8_t, 3> masks{};
    for (int k = 0; k < 12; ++k)
        if (a.number_or(FIRST_RESET_MASK + k, 0) != 0)
            masks[size_t(k / 4)] |= uint8_t(1u << (k % 4));
    return reset_declared_variables(e, masks);
}

}  // namespace

int cmd_array_utility(Engine& e, const BoundArguments& a)
{
    const Element from = element_of(e, SOURCE);
    const Element to = a.has(DESTINATION) ? element_of(e, DESTINATION) : from;

    if (a.has(CONVERT))
        return convert(e, from, to) < 0 ? -1 : 0;
    if (a.has(SUBSTRING))
        return substring(e, a, from, to) < 0 ? -1 : 0;
    if (a.has(SEARCH))
        return search(e, a, from, to) < 0 ? -1 : 0;

    // From here on every selected operation runs, in this order.
    for (int id : {FULL_WIDTH, HALF_WIDTH, UPPER_ASCII, UPPER, LOWER_ASCII, LOWER})
        if (a.has(id) && transform(e, from, to, id) < 0)
            return -1;
    if (a.has(RESIZE) && resize_array(e, from.variable, a.number_or(RESIZE, 0)) < 0)
        return -1;
    if (a.has(INSERT) && insert_array_element(e, from.variable, a.number_or(INSERT, 0)) < 0)
        return -1;
    if (a.has(DELETE) && delete_array_element(e, from.variable, a.number_or(DELETE, 0)) < 0)
        return -1;
    if (a.has(RESET) && reset(e, a) < 0)
        return -1;
    return 0;
}

// Stores the element count of the variable named by argument 0 into the
// element named by argument 1, or its dimension count when argument 3 is
// given (argument 2 asks for the element count explicitly).
int cmd_array_info(Engine& e, const BoundArguments& a)
{
    constexpr CommandArguments INFO{"array_info"};
    const Element of = element_of(e, INFO["variable"]);
    const Element result = element_of(e, INFO["result"]);
    if (of.variable >= e.vm.variables.size())
        return 0;
    const VariableRecord& v = e.vm.variables[of.variable];
    bool dimensions = a.has(INFO["dimension_count"]) && !a.has(INFO["element_count"]);
    int64_t value = dimensions ? v.dimension_count : int64_t(v.element_count);
    return set_numeric_element(e, result.variable, result.index, value) < 0 ? -1 : 0;
}

}  // namespace zv
