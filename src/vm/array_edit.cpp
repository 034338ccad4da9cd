// Resizing, inserting into and deleting from one-dimensional arrays. Insert
// and delete keep the array's size: a value is pushed out at the end, or
// an empty one comes in there.
#include <algorithm>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The messages go to a box without caption; the command then fails.
int refuse(Engine& e, const char* utf8)
{
    show_notice(e, "", utf8_to_sjis(utf8));
    return -1;
}

VariableRecord* one_dimensional(Engine& e, uint32_t variable, const char* message)
{
    if (variable >= e.vm.variables.size() || e.vm.variables[variable].dimension_count != 1) {
        refuse(e, message);
        return nullptr;
    }
    return &e.vm.variables[variable];
}

// Shifts the elements of one vector by one place, towards the end (insert)
// or towards the front (delete), leaving a default value at the freed end.
template <typename T>
void shift(std::vector<T>& v, size_t position, bool insert)
{
    if (position >= v.size())
        return;
    if (insert) {
        std::move_backward(v.begin() + std::ptrdiff_t(position), v.end() - 1, v.end());
        v[position] = T();
    } else {
        std::move(v.begin() + std::ptrdiff_t(position) + 1, v.end(), v.begin() + std::ptrdiff_t(position));
        v.back() = T();
    }
}

int shift_elements(Engine& e, uint32_t variable, int64_t position, bool insert, const char* message)
{
    VariableRecord* v = one_dimensional(e, variable, message);
    if (!v)
        return -1;
    // A position outside the array would move memory that is not there;
    // it changes nothing, as every out-of-range element write does.
    if (position < 0 || uint64_t(position) >= v->element_count)
        return 0;
    auto p = size_t(position);
    switch (v->type) {
    case VARIABLE_INTEGER:
        shift(v->integers, p, insert);
        break;
    case VARIABLE_REAL:
        shift(v->reals, p, insert);
        break;
    case VARIABLE_STRING:
        shift(v->strings, p, insert);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

int resize_array(Engine& e, uint32_t variable, int64_t count)
{
    VariableRecord* v = one_dimensional(
        e, variable, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
    if (!v)
        return -1;
    if (count <= 0)
        return refuse(e, "変更後の配列サイズが不正です。");
    // The same limit as a declaration: a script cannot make one array
    // larger than a declaration could.
    if (uint64_t(count) > MAX_ELEMENTS) {
        report_script_error(e, ERROR_ARRAY_TOO_LARGE, true, {int64_t(MAX_ELEMENTS)});
        return -1;
    }
    auto n = size_t(count);
    switch (v->type) {
    case VARIABLE_INTEGER:
        v->integers.resize(n, 0);
        break;
    case VARIABLE_REAL:
        v->reals.resize(n, 0.0);
        break;
    case VARIABLE_STRING:
        v->strings.resize(n);
        break;
    default:
        break;
    }
    v->element_count = uint64_t(count);
    v->dimensions[0] = uint32_t(count);
    return 0;
}

int insert_array_element(Engine& e, uint32_t variable, int64_t position)
{
    return shift_elements(e, variable, position, true,
                          "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。");
}

int delete_array_element(Engine& e, uint32_t variable, int64_t position)
{
    return shift_elements(e, variable, position, false,
                          "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
}

}  // namespace zv
