// The command handler table: one slot per command code. Every slot starts
// with the undefined-command handler; the commands this build implements
// are registered below by slot number.
#include "shell/engine.h"
#include "vm/vm.h"

namespace zv {

int cmd_undefined(Engine& e)
{
    (void)e;
    // The command name is reported by the scheduler, which knows the slot.
    report_error(e, 900050, true);
    return -1;
}

namespace {

struct HandlerEntry {
    int slot;
    CommandHandler handler;
};

// Commands implemented so far, by slot number.
constexpr HandlerEntry HANDLERS[] = {
    {-1, nullptr},
};

}  // namespace

void install_command_handlers(VmState& vm)
{
    vm.handlers.fill(&cmd_undefined);
    for (const HandlerEntry& h : HANDLERS)
        if (h.slot >= 0 && h.slot < COMMAND_SLOTS && h.handler)
            vm.handlers[size_t(h.slot)] = h.handler;
}

}  // namespace zv
