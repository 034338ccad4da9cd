// Storage of script variables: every variable is an array of 64-bit
// integers, doubles or strings; a plain variable is an array of one.
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

int create_variable_storage(Engine& e, uint32_t number)
{
    VariableRecord& v = e.vm.variables.at(number);
    uint64_t count = 1;
    for (int i = 0; i < v.dimension_count; ++i) {
        // Dimension sizes are signed in scripts: a "negative" size gives a
        // count of zero or below, which is refused.
        int64_t size = int32_t(v.dimensions[size_t(i)]);
        if (size <= 0) {
            report_script_error(e, ERROR_ARRAY_EMPTY, true);
            return -1;
        }
        count *= uint64_t(size);
        if (count > MAX_ELEMENTS) {
            report_script_error(e, ERROR_ARRAY_TOO_LARGE, true, {int64_t(MAX_ELEMENTS)});
            return -1;
        }
    }
    v.element_count = count;
    return 0;
}

namespace {

// Frees the storage of the other types: only the current type is allocated.
void keep_only(VariableRecord& v, int type)
{
    v.type = uint8_t(type);
    if (type != VARIABLE_INTEGER)
        std::vector<int64_t>().swap(v.integers);
    if (type != VARIABLE_REAL)
        std::vector<double>().swap(v.reals);
    if (type != VARIABLE_STRING)
        std::vector<std::string>().swap(v.strings);
}

}  // namespace

int fill_integer_variable(Engine& e, uint32_t number, int64_t value)
{
    if (create_variable_storage(e, number) < 0)
        return -1;
    VariableRecord& v = e.vm.variables[number];
    keep_only(v, VARIABLE_INTEGER);
    v.integers.assign(v.element_count, value);
    return 0;
}

int fill_real_variable(Engine& e, uint32_t number, double value)
{
    if (create_variable_storage(e, number) < 0)
        return -1;
    VariableRecord& v = e.vm.variables[number];
    keep_only(v, VARIABLE_REAL);
    v.reals.assign(v.element_count, value);
    return 0;
}

int fill_string_variable(Engine& e, uint32_t number, std::string_view value)
{
    if (create_variable_storage(e, number) < 0)
        return -1;
    VariableRecord& v = e.vm.variables[number];
    keep_only(v, VARIABLE_STRING);
    v.strings.assign(v.element_count, std::string(value));
    return 0;
}

}  // namespace zv

// ---- element access ----

namespace zv {

namespace {

// The record of a variable number, or nullptr past the end of the table.
const VariableRecord* record(const Engine& e, uint32_t variable)
{
    return variable < e.vm.variables.size() ? &e.vm.variables[variable] : nullptr;
}

// Unsigned, so that a negative index is as far outside as a huge one.
bool inside(const VariableRecord& v, int64_t index, size_t stored)
{
    return uint64_t(index) < v.element_count && uint64_t(index) < stored;
}

}  // namespace

int64_t get_integer_element(const Engine& e, uint32_t variable, int64_t index)
{
    const VariableRecord* v = record(e, variable);
    if (!v || v->type != VARIABLE_INTEGER || !inside(*v, index, v->integers.size()))
        return 0;
    return v->integers[size_t(index)];
}

double get_real_element(const Engine& e, uint32_t variable, int64_t index)
{
    const VariableRecord* v = record(e, variable);
    if (!v || v->type != VARIABLE_REAL || !inside(*v, index, v->reals.size()))
        return 0;
    return v->reals[size_t(index)];
}

const std::string* get_string_element(const Engine& e, uint32_t variable, int64_t index)
{
    const VariableRecord* v = record(e, variable);
    if (!v || v->type != VARIABLE_STRING || !inside(*v, index, v->strings.size()))
        return nullptr;
    return &v->strings[size_t(index)];
}

int set_numeric_element(Engine& e, uint32_t variable, int64_t index, int64_t value)
{
    if (variable >= e.vm.variables.size())
        return 0;
    VariableRecord& v = e.vm.variables[variable];
    if (v.type == VARIABLE_INTEGER) {
        if (inside(v, index, v.integers.size()))
            v.integers[size_t(index)] = value;
        return 0;
    }
    if (v.type == VARIABLE_REAL) {
        if (inside(v, index, v.reals.size()))
            v.reals[size_t(index)] = double(value);
        return 0;
    }
    report_script_error(e, ERROR_STRING_RESULT, true);
    return -1;
}

int set_numeric_element(Engine& e, uint32_t variable, int64_t index, double value)
{
    if (variable >= e.vm.variables.size())
        return 0;
    VariableRecord& v = e.vm.variables[variable];
    if (v.type == VARIABLE_INTEGER) {
        if (inside(v, index, v.integers.size()))
            v.integers[size_t(index)] = truncate_to_integer(value);
        return 0;
    }
    if (v.type == VARIABLE_REAL) {
        if (inside(v, index, v.reals.size()))
            v.reals[size_t(index)] = value;
        return 0;
    }
    report_script_error(e, ERROR_STRING_RESULT, true);
    return -1;
}

int set_string_element(Engine& e, uint32_t variable, int64_t index, std::string_view text)
{
    if (variable >= e.vm.variables.size())
        return 0;
    VariableRecord& v = e.vm.variables[variable];
    if (v.type != VARIABLE_STRING) {
        report_script_error(e, ERROR_STRING_RESULT, true);
        return -1;
    }
    // std::string keeps its capacity, so a text that fits reuses the buffer.
    if (inside(v, index, v.strings.size()))
        v.strings[size_t(index)].assign(text);
    return 0;
}

}  // namespace zv
