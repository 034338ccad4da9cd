// The command table the compiler resolves names against by default: the
// engine's default table, as the writer describes commands.
#include "compiler/internal.h"
#include "vm/command_table.h"

namespace zv::compiler {

const std::vector<writer::Command>& default_commands()
{
    static const std::vector<writer::Command> table = [] {
        std::vector<writer::Command> t;
        for (const CommandDef& c : default_command_table()) {
            writer::Command w;
            w.name = c.name;
            for (const ArgumentDef& a : c.arguments)
                w.arguments.push_back({a.name, a.evaluation_kind, a.check_kind});
            t.push_back(std::move(w));
        }
        return t;
    }();
    return table;
}

ParameterIds call_parameter_ids() { return {CALL_FIRST_INTEGER, CALL_FIRST_REAL, CALL_FIRST_STRING}; }
ParameterIds return_result_ids() { return call_parameter_ids(); }

}  // namespace zv::compiler
