// The command handler table: one slot per command code. How a command is
// dispatched comes from its definition (vm/command_definitions.h); this file
// only adds the function of each command that has one. Commands that bind
// first get a dispatcher made for their code at compile time, which binds
// the arguments and hands them to the handler, so no handler repeats the
// binding and no lookup by code happens at run time.
#include <string_view>

#include "archive/archive.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "media/media.h"
#include "saves/saves.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/vm.h"

namespace zv {

int cmd_undefined(Engine& e)
{
    (void)e;
    // The command name is reported by the scheduler, which knows the slot.
    report_error(e, ERROR_UNDEFINED_COMMAND, true);
    return -1;
}

namespace {

using BoundHandler = int (*)(Engine&, const BoundArguments&);

template <int Code, BoundHandler Handler>
int bind_then_run(Engine& e)
{
    if (bind_arguments(e, Code) < 0)
        return -1;
    return Handler(e, e.vm.args);
}

// A command name usable as a template argument.
template <size_t N>
struct CommandName {
    char text[N]{};
    consteval CommandName(const char (&s)[N])
    {
        for (size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

struct HandlerEntry {
    int slot;
    CommandHandler run;
};

// The entry of a command whose definition says the dispatcher binds first:
// the handler must take the bound arguments.
template <CommandName Name, BoundHandler Handler>
consteval HandlerEntry bound()
{
    constexpr int code = command_code(Name.view());
    static_assert(command_definitions::COMMANDS[code].handling == Handling::Bound,
                  "the definition does not bind this command first");
    return {code, &bind_then_run<code, Handler>};
}

// The entry of a command that reads its instruction itself.
template <CommandName Name, CommandHandler Handler>
consteval HandlerEntry unbound()
{
    constexpr int code = command_code(Name.view());
    static_assert(command_definitions::COMMANDS[code].handling == Handling::Unbound,
                  "the definition binds this command");
    return {code, Handler};
}

constexpr HandlerEntry HANDLERS[] = {
    // Variables and arrays.
    bound<"declare_real", cmd_declare_real>(),
    bound<"declare_integer", cmd_declare_integer>(),
    bound<"declare_string", cmd_declare_string>(),
    bound<"assign", cmd_assign>(),
    bound<"array_info", cmd_array_info>(),
    bound<"array_utility", cmd_array_utility>(),
    // Control flow and script-level commands.
    unbound<"jump", cmd_jump>(),
    bound<"block_test", cmd_block_test>(),
    bound<"call", cmd_call>(),
    bound<"block_open", cmd_block_open>(),
    bound<"block_leave", cmd_block_leave>(),
    bound<"block_break", cmd_block_break>(),
    bound<"block_again", cmd_block_again>(),
    bound<"block_close", cmd_block_close>(),
    bound<"count_loop_open", cmd_count_loop_open>(),
    bound<"count_loop_break", cmd_count_loop_break>(),
    bound<"count_loop_next", cmd_count_loop_next>(),
    bound<"count_loop_close", cmd_count_loop_close>(),
    bound<"return", cmd_return>(),
    bound<"end_program", cmd_end_program>(),
    bound<"end_task", cmd_end_task>(),
    bound<"wait", cmd_wait>(),
    bound<"set_command_switches", cmd_set_command_switches>(),
    bound<"label_exists", cmd_label_exists>(),
    bound<"math", cmd_math>(),
    bound<"system_settings", cmd_system_settings>(),
    bound<"script_info", cmd_script_info>(),
    bound<"variable_info", cmd_variable_info>(),
    // Tasks.
    bound<"task_control", cmd_task_control>(),
    bound<"task_info", cmd_task_info>(),
    // Files.
    bound<"read_table_file", cmd_read_table_file>(),
    bound<"file_query", cmd_file_query>(),
    // Input and frame pacing.
    bound<"frame_rate", cmd_frame_rate>(),
    bound<"input_switches", cmd_input_switches>(),
    bound<"cursor_command", cmd_cursor>(),
    // Desktop: clipboard, message boxes, registry, system call.
    bound<"clipboard_put", cmd_clipboard_put>(),
    bound<"clipboard_get", cmd_clipboard_get>(),
    bound<"message_dialog", cmd_message_dialog>(),
    bound<"menu_item", cmd_menu_item>(),
    bound<"popup_menu", cmd_popup_menu>(),
    bound<"delete_menu_item", cmd_delete_menu_item>(),
    bound<"menu_query", cmd_menu_query>(),
    bound<"registry_read", cmd_registry_read>(),
    bound<"system_call", cmd_system_call>(),
    // Windows and the tray icon.
    bound<"window_command", cmd_window_command>(),
    bound<"hide_window", cmd_hide_window>(),
    bound<"window_query", cmd_window_query>(),
    bound<"tray_icon", cmd_tray_icon>(),
    // Layers.
    bound<"layer_update", cmd_layer_update>(),
    bound<"layer_delete", cmd_layer_delete>(),
    bound<"layer_query", cmd_layer_query>(),
    bound<"image_process", cmd_image_process>(),
    bound<"file_operation", cmd_file_operation>(),
    bound<"frame_set_load", cmd_frame_set_load>(),
    bound<"frame_set_release", cmd_frame_set_release>(),
    bound<"frame_set_query", cmd_frame_set_query>(),
    // Saves.
    bound<"save_data", cmd_save_data>(),
    bound<"load_data", cmd_load_data>(),
    bound<"discard_save_blocks", cmd_discard_save_blocks>(),
    // Sounds.
    bound<"sound_control", cmd_sound_control>(),
    bound<"sound_delete", cmd_sound_delete>(),
    bound<"sound_query", cmd_sound_query>(),
    bound<"movie_control", cmd_movie_control>(),
    bound<"movie_stop", cmd_movie_stop>(),
    bound<"movie_query", cmd_movie_query>(),
    bound<"flash_control", cmd_flash_control>(),
    bound<"flash_close", cmd_flash_close>(),
    bound<"flash_query", cmd_flash_query>(),
    bound<"emote_control", cmd_emote_control>(),
    bound<"emote_query", cmd_emote_query>(),
    // Text and the message.
    bound<"text_style_set", cmd_text_style_set>(),
    bound<"text_style_query", cmd_text_style_query>(),
    bound<"message_settings", cmd_message_settings>(),
    bound<"message_query", cmd_message_query>(),
    bound<"message_append_text", cmd_message_append_text>(),
    bound<"message_append_value", cmd_message_append_value>(),
    bound<"message_end", cmd_message_end>(),
};

// Every command whose definition has a handler appears here exactly once,
// and nothing else does: a definition marked as implemented without a
// handler, or a handler for a command marked missing, fails to compile.
static_assert([] {
    for (const CommandDef& c : command_definitions::COMMANDS) {
        int entries = 0;
        for (const HandlerEntry& h : HANDLERS)
            entries += h.slot == c.slot;
        const bool wants = c.handling == Handling::Bound || c.handling == Handling::Unbound;
        if (entries != (wants ? 1 : 0))
            return false;
    }
    return true;
}(), "the handler list and the command definitions disagree");

}  // namespace

void install_command_handlers(VmState& vm)
{
    for (const CommandDef& c : command_definitions::COMMANDS) {
        CommandHandler& slot = vm.handlers[c.slot];
        switch (c.handling) {
        case Handling::Missing:
            slot = &cmd_undefined;
            break;
        case Handling::BindOnly:
            slot = &cmd_bind_only;
            break;
        case Handling::NoOperation:
            slot = &cmd_no_operation;
            break;
        case Handling::Bound:
        case Handling::Unbound:
            break;
        }
    }
    for (const HandlerEntry& h : HANDLERS)
        vm.handlers[size_t(h.slot)] = h.run;
}

}  // namespace zv
