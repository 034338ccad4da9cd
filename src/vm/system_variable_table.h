// The system variables 0..999: every number the engine gives a meaning,
// with its value type, its script name and the size the compiler declares
// it with. The compiler names and declares variables from this table; the
// engine serves each number with a reader and a writer
// (vm/system_variables.cpp) and refuses to build when the two disagree. Constant data only, so that
// tools include it without linking the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zv {

// The variable record's type numbers (1 integer, 2 real, 3 string).
enum class SystemValueType : uint8_t { Integer = 1, Real = 2, String = 3 };

struct SystemVariableDef {
    uint16_t first;
    uint16_t last;  // equal to first for a single number
    SystemValueType type;
    // The script's name for it; none for numbers that scripts reach only by
    // number. A name makes the compiler declare the variable in every
    // project, so adding one changes every compiled project.
    const char* name;
    // 0 plain; otherwise one dimension of this size, large enough for every
    // subscript the variable serves, since the evaluator checks subscripts
    // against the declared size.
    uint32_t size;
    // The evaluator reads the variable through its first subscript, which
    // names a variable of 1000 or more.
    bool indirect = false;
};

constexpr uint32_t SYSTEM_VARIABLE_LIMIT = 1000;

namespace system_variable_rows {

using enum SystemValueType;

// Sorted by number, then by type. Numbers that appear nowhere read as 0 (or
// the empty text) and ignore writes.
inline constexpr SystemVariableDef ALL[] = {
    {0, 0, Integer, "sys_time", 16},
    {1, 1, Integer, "sys_timer", 5},
    {2, 2, Integer, "sys_os_version", 0},
    {3, 3, Integer, "sys_directx_version", 0},
    {4, 4, Integer, "sys_sound_enabled", 0},
    {5, 5, Integer, "sys_memory_total", 0},
    {6, 6, Integer, "sys_memory_load", 0},
    {7, 7, Integer, "sys_memory_available", 0},
    {9, 9, Integer, "sys_read_only_folder", 0},
    {10, 10, Real, "sys_pi", 0},
    {11, 11, Integer, "sys_debug_mode", 0},
    {12, 12, String, "sys_arguments", 9},
    {13, 13, Integer, "sys_argument_count", 0},
    {14, 14, String, "sys_dropped_files", 1024},
    {15, 15, Integer, "sys_dropped_count", 0},
    {48, 48, Integer, "sys_loop_iteration", 0},
    {49, 49, Integer, nullptr, 0},
    {50, 52, Integer, nullptr, 0, true},
    {51, 51, Real, nullptr, 0, true},
    {53, 53, Integer, "sys_param_int", 32},
    {54, 54, Real, "sys_param_real", 32},
    // The string parameter and result follow the pattern of the integer and
    // real ones (53/54, 60/61).
    {55, 55, String, "sys_param_str", 32},
    {56, 56, Integer, nullptr, 0},
    {57, 57, Integer, "sys_param_int_given", 32},
    {58, 58, Integer, "sys_param_real_given", 32},
    {59, 59, Integer, "sys_param_str_given", 32},
    {60, 60, Integer, "sys_result_int", 32},
    {61, 61, Real, "sys_result_real", 32},
    {62, 62, String, "sys_result_str", 32},
    {63, 63, Integer, nullptr, 0},
    {64, 64, Integer, "sys_result_int_given", 32},
    {65, 65, Integer, "sys_result_real_given", 32},
    {66, 66, Integer, "sys_result_str_given", 32},
    {67, 67, Integer, "sys_task_int", 32},
    {68, 68, Real, "sys_task_real", 32},
    {70, 70, Integer, nullptr, 0, true},
    {103, 103, String, "sys_exe_folder", 0},
    {104, 104, String, "sys_project_folder", 0},
    {105, 105, String, "sys_save_folder", 0},
    {106, 106, String, "sys_appdata_folder", 0},
    {107, 107, String, "sys_documents_folder", 0},
    {108, 108, Integer, "sys_engine_version", 0},
    {109, 109, Integer, "sys_frame_counter", 0},
    {110, 110, Integer, "sys_pass_counter", 0},
    {111, 111, Integer, "sys_elapsed_ms", 0},
    {112, 112, Integer, "sys_save_folder_choice", 0},
    {113, 113, Integer, "sys_d3d_layers", 0},
    {114, 114, Integer, "sys_desktop_bits", 0},
    {115, 115, Integer, "sys_monitor_width", 0},
    {116, 116, Integer, "sys_monitor_height", 0},
    {117, 117, Integer, "sys_maximise_request", 0},
    {118, 118, Integer, "sys_minimise_request", 0},
    {119, 119, Integer, "sys_close_request", 0},
    {120, 120, Integer, "sys_title_double_click", 0},
    {121, 121, Integer, "sys_settings_switch", 0},
    {124, 124, Integer, "sys_variable_count", 0},
    {126, 126, Integer, "sys_task_count", 0},
    {128, 128, String, "sys_layer_path", 0},
    {129, 129, String, "sys_sound_path", 0},
    {130, 130, String, "sys_task_path", 0},
    {131, 131, String, "sys_menu_path", 0},
    {132, 132, Integer, "sys_menu_command", 0},
    // Mouse positions in each display's logical coordinates; 133 and 138
    // are the main display (134 and 139 read the same).
    {133, 133, Integer, "sys_mouse_x", 0},
    {134, 134, Integer, nullptr, 0},
    {135, 135, Integer, "sys_mouse_x_1", 0},
    {136, 136, Integer, "sys_mouse_x_2", 0},
    {137, 137, Integer, "sys_mouse_x_3", 0},
    {138, 138, Integer, "sys_mouse_y", 0},
    {139, 139, Integer, nullptr, 0},
    {140, 140, Integer, "sys_mouse_y_1", 0},
    {141, 141, Integer, "sys_mouse_y_2", 0},
    {142, 142, Integer, "sys_mouse_y_3", 0},
    {144, 144, Integer, "sys_key_counter", 1024},
    {145, 145, Integer, "sys_last_key", 0},
    {146, 146, Integer, "sys_last_mouse_button", 0},
    // The key counters of the script's key constants, through the keymap.
    {147, 275, Integer, nullptr, 0},
    // Joystick directions and buttons by subscript (the joystick number, or
    // 32 x joystick + button for the buttons), counters then press counts.
    {276, 276, Integer, "sys_pad_up", 16},
    {277, 277, Integer, "sys_pad_down", 16},
    {278, 278, Integer, "sys_pad_left", 16},
    {279, 279, Integer, "sys_pad_right", 16},
    {280, 280, Integer, "sys_pad_button", 512},
    // The press counts of the key constants (read up to 408, written up to
    // 409).
    {281, 409, Integer, nullptr, 0},
    {410, 410, Integer, "sys_pad_up_presses", 16},
    {411, 411, Integer, "sys_pad_down_presses", 16},
    {412, 412, Integer, "sys_pad_left_presses", 16},
    {413, 413, Integer, "sys_pad_right_presses", 16},
    {414, 414, Integer, "sys_pad_button_presses", 512},
    // The key slot numbers themselves: of the key constants, then of the
    // joystick directions and buttons.
    {415, 542, Integer, nullptr, 0},
    {543, 547, Integer, nullptr, 0},
};

// Rows in order, inside 0..999, and a name for one number only.
consteval bool rows_are_well_formed()
{
    const SystemVariableDef* previous = nullptr;
    for (const SystemVariableDef& d : ALL) {
        if (d.first > d.last || d.last >= SYSTEM_VARIABLE_LIMIT || (d.name && d.first != d.last))
            return false;
        if (previous && (previous->first > d.first || (previous->first == d.first && previous->type >= d.type)))
            return false;
        previous = &d;
    }
    return true;
}
static_assert(rows_are_well_formed());

// Looked up on every subscript list the evaluator closes, hence a map.
constexpr std::array<bool, SYSTEM_VARIABLE_LIMIT> indirect_numbers()
{
    std::array<bool, SYSTEM_VARIABLE_LIMIT> out{};
    for (const SystemVariableDef& d : ALL)
        for (uint32_t n = d.first; n <= d.last; ++n)
            out[n] = out[n] || d.indirect;
    return out;
}
inline constexpr std::array<bool, SYSTEM_VARIABLE_LIMIT> INDIRECT = indirect_numbers();

}  // namespace system_variable_rows

constexpr std::span<const SystemVariableDef> system_variable_table() { return system_variable_rows::ALL; }

// The row that gives `number` of `type` a meaning, or nothing.
constexpr const SystemVariableDef* find_system_variable(uint32_t number, SystemValueType type)
{
    for (const SystemVariableDef& d : system_variable_rows::ALL)
        if (d.type == type && number >= d.first && number <= d.last)
            return &d;
    return nullptr;
}

// Numbers whose first subscript names another variable, whatever the type
// they were declared with.
constexpr bool is_indirect_system_variable(uint32_t number)
{
    return number < SYSTEM_VARIABLE_LIMIT && system_variable_rows::INDIRECT[number];
}

}  // namespace zv
