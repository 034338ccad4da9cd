// The getters of the system variables 0..999: every read of a number below
// 1000 comes through here, selected by the variable's declared type.
#include <cstring>

#include "shell/engine.h"
#include "vm/vm.h"

namespace zv {

// FIXME: the numbers mirror state of the shell, input, windows, call frames
// and settings that does not exist yet; until those pieces land every
// number reads as 0 or the empty text, as unlisted numbers do.
int64_t read_system_integer(Engine& e, uint32_t number, int64_t index)
{
    (void)e;
    (void)number;
    (void)index;
    return 0;
}

double read_system_real(Engine& e, uint32_t number, int64_t index)
{
    (void)e;
    (void)number;
    (void)index;
    return 0;
}

size_t read_system_string(Engine& e, uint32_t number, int64_t index, std::span<char> out)
{
    (void)e;
    (void)number;
    (void)index;
    if (!out.empty())
        out[0] = '\0';
    return 0;
}

}  // namespace zv
