// Storage of script variables: every variable is an array of 64-bit
// integers, doubles or strings; a plain variable is an array of one.
#include "shell/engine.h"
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
            report_script_error(e, 101110, true);
            return -1;
        }
        count *= uint64_t(size);
        if (count > MAX_ELEMENTS) {
            report_script_error(e, 101100, true, {int64_t(MAX_ELEMENTS)});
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
