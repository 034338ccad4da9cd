// Variable names: the script-local and global tables and the system
// variables a script can name.
#include "compiler/internal.h"

namespace zv::compiler {

namespace {

// The system variables with a known meaning. Subscripted ones are declared
// with one dimension of the given size so that the evaluator's range check
// admits every subscript they serve.
constexpr SystemVariable SYSTEM_VARIABLES[] = {
    {"sys_time", 0, ValueType::Integer, 16},
    {"sys_timer", 1, ValueType::Integer, 5},
    {"sys_os_version", 2, ValueType::Integer, 0},
    {"sys_directx_version", 3, ValueType::Integer, 0},
    {"sys_sound_enabled", 4, ValueType::Integer, 0},
    {"sys_memory_total", 5, ValueType::Integer, 0},
    {"sys_memory_load", 6, ValueType::Integer, 0},
    {"sys_memory_available", 7, ValueType::Integer, 0},
    {"sys_read_only_folder", 9, ValueType::Integer, 0},
    {"sys_pi", 10, ValueType::Real, 0},
    {"sys_debug_mode", 11, ValueType::Integer, 0},
    {"sys_arguments", 12, ValueType::String, 9},
    {"sys_argument_count", 13, ValueType::Integer, 0},
    {"sys_dropped_files", 14, ValueType::String, 1024},
    {"sys_dropped_count", 15, ValueType::Integer, 0},
    {"sys_loop_iteration", 48, ValueType::Integer, 0},
    {"sys_param_int", 53, ValueType::Integer, 32},
    {"sys_param_real", 54, ValueType::Real, 32},
    // The string parameter and result follow the pattern of the integer and
    // real ones (53/54, 60/61).
    {"sys_param_str", 55, ValueType::String, 32},
    {"sys_param_int_given", 57, ValueType::Integer, 32},
    {"sys_param_real_given", 58, ValueType::Integer, 32},
    {"sys_param_str_given", 59, ValueType::Integer, 32},
    {"sys_result_int", 60, ValueType::Integer, 32},
    {"sys_result_real", 61, ValueType::Real, 32},
    {"sys_result_str", 62, ValueType::String, 32},
    {"sys_result_int_given", 64, ValueType::Integer, 32},
    {"sys_result_real_given", 65, ValueType::Integer, 32},
    {"sys_result_str_given", 66, ValueType::Integer, 32},
    {"sys_task_int", 67, ValueType::Integer, 32},
    {"sys_task_real", 68, ValueType::Real, 32},
    {"sys_exe_folder", 103, ValueType::String, 0},
    {"sys_project_folder", 104, ValueType::String, 0},
    {"sys_save_folder", 105, ValueType::String, 0},
    {"sys_appdata_folder", 106, ValueType::String, 0},
    {"sys_documents_folder", 107, ValueType::String, 0},
    {"sys_engine_version", 108, ValueType::Integer, 0},
    {"sys_frame_counter", 109, ValueType::Integer, 0},
    {"sys_pass_counter", 110, ValueType::Integer, 0},
    {"sys_elapsed_ms", 111, ValueType::Integer, 0},
    {"sys_save_folder_choice", 112, ValueType::Integer, 0},
    {"sys_d3d_layers", 113, ValueType::Integer, 0},
    {"sys_desktop_bits", 114, ValueType::Integer, 0},
    {"sys_monitor_width", 115, ValueType::Integer, 0},
    {"sys_monitor_height", 116, ValueType::Integer, 0},
    {"sys_maximise_request", 117, ValueType::Integer, 0},
    {"sys_minimise_request", 118, ValueType::Integer, 0},
    {"sys_close_request", 119, ValueType::Integer, 0},
    {"sys_title_double_click", 120, ValueType::Integer, 0},
    {"sys_settings_switch", 121, ValueType::Integer, 0},
    {"sys_variable_count", 124, ValueType::Integer, 0},
    {"sys_task_count", 126, ValueType::Integer, 0},
    {"sys_layer_path", 128, ValueType::String, 0},
    {"sys_sound_path", 129, ValueType::String, 0},
    {"sys_task_path", 130, ValueType::String, 0},
    {"sys_menu_path", 131, ValueType::String, 0},
    {"sys_menu_command", 132, ValueType::Integer, 0},
    // Mouse positions in each display's logical coordinates; 133 and 138
    // are the main display (134 and 139 read the same).
    {"sys_mouse_x", 133, ValueType::Integer, 0},
    {"sys_mouse_x_1", 135, ValueType::Integer, 0},
    {"sys_mouse_x_2", 136, ValueType::Integer, 0},
    {"sys_mouse_x_3", 137, ValueType::Integer, 0},
    {"sys_mouse_y", 138, ValueType::Integer, 0},
    {"sys_mouse_y_1", 140, ValueType::Integer, 0},
    {"sys_mouse_y_2", 141, ValueType::Integer, 0},
    {"sys_mouse_y_3", 142, ValueType::Integer, 0},
    {"sys_key_counter", 144, ValueType::Integer, 1024},
    {"sys_last_key", 145, ValueType::Integer, 0},
    {"sys_last_mouse_button", 146, ValueType::Integer, 0},
    // Joystick directions and buttons by subscript (the joystick number, or
    // 32 x joystick + button for the buttons), counters then press counts.
    {"sys_pad_up", 276, ValueType::Integer, 16},
    {"sys_pad_down", 277, ValueType::Integer, 16},
    {"sys_pad_left", 278, ValueType::Integer, 16},
    {"sys_pad_right", 279, ValueType::Integer, 16},
    {"sys_pad_button", 280, ValueType::Integer, 512},
    {"sys_pad_up_presses", 410, ValueType::Integer, 16},
    {"sys_pad_down_presses", 411, ValueType::Integer, 16},
    {"sys_pad_left_presses", 412, ValueType::Integer, 16},
    {"sys_pad_right_presses", 413, ValueType::Integer, 16},
    {"sys_pad_button_presses", 414, ValueType::Integer, 512},
};

}  // namespace

std::span<const SystemVariable> system_variables() { return SYSTEM_VARIABLES; }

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
