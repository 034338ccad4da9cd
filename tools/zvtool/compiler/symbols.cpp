// Variable names: the script-local and global tables. The system variables
// a script can name come from the engine's table (vm/system_variable_table.h).
#include "compiler/internal.h"

namespace zv::compiler {

const Variable* Symbols::find(uint32_t script, const std::string& name) const
{
    if (script < locals.size()) {
        auto it = locals[script].find(name);
        if (it != locals[script].end())
            return &it->second;
    }
    auto it = globals.find(name);
    return it == globals.end() ? nullptr : &it->second;
}

}  // namespace zv::compiler
