// The command handler table: one slot per command code. Every slot starts
// with the undefined-command handler; the commands this build implements
// are registered below by slot number.
#include "archive/archive.h"
#include "shell/engine.h"
#include "vm/task_commands.h"
#include "vm/variable_commands.h"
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
    // Variables and arrays.
    {26, &cmd_declare_real}, {51, &cmd_declare_integer}, {90, &cmd_declare_string}, {54, &cmd_assign},
    {62, &cmd_array_info}, {100, &cmd_array_utility},
    // Control flow and script-level commands.
    {0, &cmd_bind_only}, {7, &cmd_bind_only}, {16, &cmd_bind_only}, {67, &cmd_bind_only}, {68, &cmd_bind_only},
    {69, &cmd_bind_only}, {74, &cmd_bind_only}, {86, &cmd_bind_only}, {99, &cmd_bind_only},
    {9, &cmd_no_operation}, {52, &cmd_no_operation}, {75, &cmd_no_operation}, {78, &cmd_no_operation},
    {80, &cmd_no_operation}, {81, &cmd_no_operation}, {82, &cmd_no_operation},
    {11, &cmd_block_test}, {43, &cmd_jump}, {44, &cmd_call}, {45, &cmd_block_open}, {46, &cmd_block_leave},
    {47, &cmd_block_break}, {48, &cmd_block_again}, {49, &cmd_block_close}, {56, &cmd_count_loop_open},
    {57, &cmd_count_loop_break}, {58, &cmd_count_loop_next}, {59, &cmd_count_loop_close}, {77, &cmd_return},
    {14, &cmd_end_program}, {94, &cmd_end_task}, {102, &cmd_wait}, {15, &cmd_set_command_switches},
    {53, &cmd_label_exists}, {61, &cmd_math}, {91, &cmd_system_settings}, {92, &cmd_script_info},
    {101, &cmd_variable_info},
    // Tasks.
    {93, &cmd_task_control}, {95, &cmd_task_info},
    // Files.
    {8, &cmd_read_table_file}, {22, &cmd_file_query},
    // Input and frame pacing.
    {29, &cmd_frame_rate}, {50, &cmd_input_switches}, {70, &cmd_cursor},
    // Layers.
    {1, &cmd_layer_update}, {3, &cmd_layer_delete}, {4, &cmd_layer_query}, {21, &cmd_file_operation},
    {107, &cmd_frame_set_load}, {108, &cmd_frame_set_release}, {109, &cmd_frame_set_query},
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
