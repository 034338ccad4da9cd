// The readers and writers of the system variables 0..999: every read of a
// number below 1000 comes through here, selected by the variable's declared
// type, and every write goes through the system assignment. Each number of
// the shared table (vm/system_variable_table.h) is served by one row of
// ACCESS below, its reader and writer, and the build fails when the two
// tables disagree. Numbers whose state belongs to a subsystem that does not
// exist yet read 0 (or the empty text) and ignore writes; each carries its
// FIXME.
#include <algorithm>
#include <cstring>
#include <numbers>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/system_variable_table.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

using IntegerReader = int64_t (*)(Engine& e, uint32_t number, int64_t index);
using RealReader = double (*)(Engine& e, uint32_t number, int64_t index);
using StringReader = size_t (*)(Engine& e, uint32_t number, int64_t index, std::span<char> out);
using IntegerWriter = int (*)(Engine& e, uint32_t number, int64_t index, int op, int64_t value);
using StringWriter = int (*)(Engine& e, uint32_t number, int64_t index, int op, std::string_view value);

// ---- helpers ----

const CallFrame* current_frame(const Engine& e)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    return t ? t->call_frame_if_any(t->call_depth) : nullptr;
}

// Value i (from 1) of a frame's list, 0 outside 1..count.
template <typename T, typename A>
T frame_value(const A& values, uint8_t count, int64_t i)
{
    return i >= 1 && i <= count && size_t(i) <= values.size() ? T(values[size_t(i - 1)]) : T();
}

// Joystick j's slots start at 384 + 36 j: four directions, then 32 buttons.
int64_t joystick_direction_slot(int64_t direction, int64_t joystick) { return 384 + 36 * joystick + direction; }
int64_t joystick_button_slot(int64_t s) { return 388 + 36 * (s / 32) + s % 32; }

ObjectTree* path_tree(Engine& e, uint32_t number)
{
    switch (number) {
    case 128:
        return &e.vm.trees.layers;
    case 129:
        return &e.vm.trees.sounds;
    case 130:
        return &e.vm.trees.tasks;
    case 131:
        return &e.vm.trees.menus;
    }
    return nullptr;
}

size_t put_text(std::span<char> out, std::string_view text)
{
    if (out.empty())
        return 0;
    text = sjis_truncate(text, out.size() - 1);
    std::memcpy(out.data(), text.data(), text.size());
    out[text.size()] = '\0';
    return text.size();
}

// ---- integer readers ----

int64_t zero(Engine&, uint32_t, int64_t) { return 0; }

// Subscripts 0..7: year, month, day, day of week, hour, minute, second and
// millisecond of the platform's local time now; 8..15 the same of the
// start-up time.
int64_t date_and_time(Engine& e, uint32_t, int64_t index)
{
    if (index < 0 || index >= 16)
        return 0;
    const LocalTime t = index < 8 ? e.platform.local_time() : e.proc.startup_local_time;
    const std::array<int64_t, 8> fields{t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second, t.millisecond};
    return fields[size_t(index % 8)];
}

// Subscript 0 the clock, 1..4 the elapsed time of the script timers.
int64_t timers(Engine& e, uint32_t, int64_t index)
{
    uint32_t now = e.now_ms();
    if (index == 0)
        return now;
    if (index < 1 || index > 4)
        return 0;
    auto k = size_t(index - 1);
    const PauseState& p = e.vm.scheduler.pause;
    uint32_t end = p.timer_running[k] ? now : p.timer_stopped_at[k];
    return int64_t(uint32_t(end - e.proc.start_times[k]));
}

int64_t os_version(Engine& e, uint32_t, int64_t) { return e.proc.os_version_code; }
int64_t directx_version(Engine& e, uint32_t, int64_t) { return e.proc.directx_version; }
int64_t sound_enabled(Engine& e, uint32_t, int64_t) { return e.vm.config.sound_mode > 0 ? 1 : 0; }
int64_t read_only_folder(Engine& e, uint32_t, int64_t) { return e.proc.read_only_project_folder ? 1 : 0; }
int64_t debug_mode(Engine& e, uint32_t, int64_t) { return e.vm.config.debug_mode; }
int64_t save_folder_choice(Engine& e, uint32_t, int64_t) { return e.settings.persisted.save_folder_choice; }
int64_t script_switch(Engine& e, uint32_t, int64_t) { return e.settings.persisted.script_switch ? 1 : 0; }
int64_t gpu_layer_drawing(Engine& e, uint32_t, int64_t) { return e.settings.persisted.d3d_layer_drawing ? 1 : 0; }

// Every argument counts, an empty one ("") too, which the command-line
// table of 12 cannot tell from a missing one.
int64_t argument_count(Engine& e, uint32_t, int64_t)
{
    return std::min<int64_t>(int64_t(e.options.game_arguments.size()), 8);
}

int64_t dropped_count(Engine& e, uint32_t, int64_t) { return e.hooks.dropped_file_count(e); }

int64_t innermost_loop_iteration(Engine& e, uint32_t, int64_t)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    if (!t || t->loop_depth <= 0)
        return 0;
    return t->loops[size_t(t->loop_depth - 1)].iteration;
}

// The highest system variable number.
int64_t highest_system_number(Engine&, uint32_t, int64_t) { return SYSTEM_VARIABLE_LIMIT - 1; }

int64_t call_frame_integer(Engine& e, uint32_t number, int64_t i)
{
    const CallFrame* f = current_frame(e);
    if (!f)
        return 0;
    const CallValues& p = f->parameters;
    const CallValues& r = f->results;
    switch (number) {
    case 53:
    case 56:
        return frame_value<int64_t>(p.integers, p.integer_count, i);
    case 57:
        return frame_value<int64_t>(p.integer_present, p.integer_count, i);
    case 58:
        return frame_value<int64_t>(p.real_present, p.real_count, i);
    case 59:
        return frame_value<int64_t>(p.string_present, p.string_count, i);
    case 60:
    case 63:
        return frame_value<int64_t>(r.integers, r.integer_count, i);
    case 64:
        return frame_value<int64_t>(r.integer_present, r.integer_count, i);
    case 65:
        return frame_value<int64_t>(r.real_present, r.real_count, i);
    case 66:
        return frame_value<int64_t>(r.string_present, r.string_count, i);
    }
    return 0;
}

int64_t task_integer_parameter(Engine& e, uint32_t, int64_t i)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    if (!t || i < 0 || size_t(i) >= t->integer_parameters.size())
        return 0;
    return t->integer_parameters[size_t(i)];
}

int64_t format_version(Engine&, uint32_t, int64_t) { return PROJECT_FORMAT_VERSION; }
int64_t frame_counter(Engine& e, uint32_t, int64_t) { return int64_t(e.proc.frame_counter); }
int64_t pass_counter(Engine& e, uint32_t, int64_t) { return int64_t(e.proc.pass_counter); }
int64_t elapsed_ms(Engine& e, uint32_t, int64_t) { return int64_t(uint32_t(e.now_ms() - e.proc.start_times[0])); }
int64_t desktop_bits(Engine& e, uint32_t, int64_t) { return e.proc.desktop.bits_per_pixel; }
int64_t monitor_width(Engine& e, uint32_t, int64_t) { return e.display.monitor_width; }
int64_t monitor_height(Engine& e, uint32_t, int64_t) { return e.display.monitor_height; }
int64_t read_window_signal(Engine& e, uint32_t number, int64_t) { return *e.hooks.window_signal(e, number); }

// The N of "zvt.zbn" (offset 8): the table has N + 1 slots. The word beside
// it (offset 12) is another value of the project.
int64_t script_variable_count(Engine& e, uint32_t, int64_t)
{
    return e.vm.variables.empty() ? 0 : int64_t(e.vm.variables.size() - 1);
}

int64_t top_group_task_count(Engine& e, uint32_t, int64_t)
{
    const ObjectNode* root = e.vm.trees.tasks.root;
    const ObjectNode* top = root ? find_group_child(root, "") : nullptr;
    return top ? top->child_count : 0;
}

// Mouse positions, key counters and press counts.
int64_t read_input(Engine& e, uint32_t number, int64_t index) { return e.hooks.read_input_variable(e, number, index).value_or(0); }

// The slot numbers need no input state: they come from the keymap of
// "zvc.zbn" and the fixed layout of the joystick slots.
int64_t keymap_slot(Engine& e, uint32_t number, int64_t) { return e.vm.commands.keymap[number - 415]; }

int64_t joystick_slot(Engine&, uint32_t number, int64_t index)
{
    return number == 547 ? joystick_button_slot(index) : joystick_direction_slot(number - 543, index);
}

// ---- real readers ----

double zero_real(Engine&, uint32_t, int64_t) { return 0; }
double pi(Engine&, uint32_t, int64_t) { return std::numbers::pi; }

double call_frame_real(Engine& e, uint32_t number, int64_t i)
{
    const CallFrame* f = current_frame(e);
    if (!f)
        return 0;
    const CallValues& v = number == 54 ? f->parameters : f->results;
    return frame_value<double>(v.reals, v.real_count, i);
}

double task_real_parameter(Engine& e, uint32_t, int64_t i)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    if (!t || i < 0 || size_t(i) >= t->real_parameters.size())
        return 0;
    return t->real_parameters[size_t(i)];
}

// ---- string readers ----


size_t command_line_argument(Engine& e, uint32_t, int64_t index, std::span<char> out)
{
    const auto& args = e.proc.command_line;
    return put_text(out, index >= 0 && size_t(index) < args.size() ? std::string_view(args[size_t(index)]) : "");
}

// A subscript at or beyond the count is a script error.
size_t dropped_file_name(Engine& e, uint32_t, int64_t index, std::span<char> out)
{
    if (auto name = e.hooks.dropped_file(e, index))
        return put_text(out, *name);
    report_script_error(e, ERROR_SUBSCRIPT_RANGE, true);
    return put_text(out, {});
}

// The string parameters and results of the current call frame sit beside
// their integer (53, 60) and real (54, 61) counterparts.
size_t call_frame_string(Engine& e, uint32_t number, int64_t index, std::span<char> out)
{
    std::string_view text;
    if (const CallFrame* f = current_frame(e)) {
        const CallValues& v = number == 55 ? f->parameters : f->results;
        if (index >= 1 && index <= v.string_count && size_t(index) <= v.strings.size())
            text = v.strings[size_t(index - 1)];
    }
    return put_text(out, text);
}

// The executable and project folders are given in the Windows form, ending
// in '\', so that a script can append a file name. The other native folder
// names are UTF-8; scripts see Shift-JIS.
size_t exe_folder(Engine& e, uint32_t, int64_t, std::span<char> out) { return put_text(out, e.proc.exe_folder); }
size_t project_folder(Engine& e, uint32_t, int64_t, std::span<char> out)
{
    return put_text(out, windows_folder_form(e.proc.project_folder));
}
size_t app_data_folder(Engine& e, uint32_t, int64_t, std::span<char> out)
{
    return put_text(out, utf8_to_sjis(e.proc.app_data_folder));
}
size_t save_folder(Engine& e, uint32_t, int64_t, std::span<char> out)
{
    return put_text(out, utf8_to_sjis(e.proc.save_folder));
}
size_t documents_folder(Engine& e, uint32_t, int64_t, std::span<char> out)
{
    return put_text(out, utf8_to_sjis(e.proc.documents_folder));
}

size_t tree_path(Engine& e, uint32_t number, int64_t, std::span<char> out)
{
    return put_text(out, path_tree(e, number)->current_path);
}

// ---- writers ----

int write_call_parameter(Engine& e, uint32_t, int64_t index, int op, int64_t value)
{
    TaskRecord* t = e.vm.scheduler.current_task;
    CallFrame* f = t && t->call_frame_if_any(t->call_depth) ? &t->call_frame(t->call_depth) : nullptr;
    if (!f || index < 1 || index > f->parameters.integer_count || size_t(index) > CALL_VALUES)
        return 0;
    apply_integer_operator(op, f->parameters.integers[size_t(index - 1)], value);
    return 0;
}

int write_dropped_count(Engine& e, uint32_t, int64_t, int op, int64_t value)
{
    int64_t count = e.hooks.dropped_file_count(e);
    apply_integer_operator(op, count, value);
    e.hooks.set_dropped_file_count(e, count);
    return 0;
}

int write_window_signal(Engine& e, uint32_t number, int64_t, int op, int64_t value)
{
    apply_integer_operator(op, *e.hooks.window_signal(e, number), value);
    return 0;
}

int write_input(Engine& e, uint32_t number, int64_t index, int op, int64_t value)
{
    e.hooks.write_input_variable(e, number, index, op, value);
    return 0;
}

int write_tree_path(Engine& e, uint32_t number, int64_t, int op, std::string_view value)
{
    ObjectTree* tree = path_tree(e, number);
    std::string path;
    if (op == 0)
        path.assign(value);
    else if (op == 1)
        path = tree->current_path + std::string(value);
    else {
        report_script_error(e, ERROR_STRING_RESULT, true);
        return -1;
    }
    // A path longer than the limit keeps the old one.
    set_current_path(*tree, path);
    return 0;
}

// ---- the table ----

// Numbers of one type served by the same functions: the reader of the type
// and, for the writable ones, the writer.
struct SystemVariableAccess {
    uint16_t first;
    uint16_t last;
    SystemValueType type;
    IntegerReader read_integer = nullptr;
    RealReader read_real = nullptr;
    StringReader read_string = nullptr;
    IntegerWriter write_integer = nullptr;
    StringWriter write_string = nullptr;

    constexpr SystemVariableAccess(uint16_t f, uint16_t l, IntegerReader r, IntegerWriter w = nullptr)
        : first(f), last(l), type(SystemValueType::Integer), read_integer(r), write_integer(w)
    {
    }
    constexpr SystemVariableAccess(uint16_t f, uint16_t l, RealReader r)
        : first(f), last(l), type(SystemValueType::Real), read_real(r)
    {
    }
    constexpr SystemVariableAccess(uint16_t f, uint16_t l, StringReader r, StringWriter w = nullptr)
        : first(f), last(l), type(SystemValueType::String), read_string(r), write_string(w)
    {
    }
};

// The numbers each function serves. Together the rows cover exactly the
// numbers and types of the shared table, which the build checks.
constexpr SystemVariableAccess ACCESS[] = {
    {0, 0, date_and_time},
    {1, 1, timers},
    {2, 2, os_version},
    {3, 3, directx_version},
    {4, 4, sound_enabled},
    // FIXME: 5, 6 and 7 (physical memory, load, available memory) wait
    // for the memory query of the system probe in the platform layer.
    {5, 7, zero},
    {9, 9, read_only_folder},
    {10, 10, pi},
    {11, 11, debug_mode},
    {12, 12, command_line_argument},
    {13, 13, argument_count},
    {14, 14, dropped_file_name},
    {15, 15, dropped_count, write_dropped_count},
    {48, 48, innermost_loop_iteration},
    {49, 49, highest_system_number},
    // The evaluator reads these through their subscripts (and the
    // assignment writes the element they name); alone they read 0.
    {50, 52, zero},
    {51, 51, zero_real},
    {70, 70, zero},
    {53, 53, call_frame_integer, write_call_parameter},
    {54, 54, call_frame_real},
    {55, 55, call_frame_string},
    {56, 60, call_frame_integer},
    {61, 61, call_frame_real},
    {62, 62, call_frame_string},
    {63, 66, call_frame_integer},
    {67, 67, task_integer_parameter},
    {68, 68, task_real_parameter},
    {103, 103, exe_folder},
    {104, 104, project_folder},
    {105, 105, save_folder},
    {106, 106, app_data_folder},
    {107, 107, documents_folder},
    {108, 108, format_version},
    {109, 109, frame_counter},
    {110, 110, pass_counter},
    {111, 111, elapsed_ms},
    {112, 112, save_folder_choice},
    // 1 while layers are drawn on the GPU.
    {113, 113, gpu_layer_drawing},
    {114, 114, desktop_bits},
    {115, 115, monitor_width},
    {116, 116, monitor_height},
    {117, 120, read_window_signal, write_window_signal},
    {121, 121, script_switch},
    {124, 124, script_variable_count},
    {126, 126, top_group_task_count},
    {128, 128, tree_path, write_tree_path},
    {129, 130, tree_path},
    {131, 131, tree_path, write_tree_path},
    {132, 132, read_window_signal, write_window_signal},
    {133, 142, read_input},
    {144, 144, read_input, write_input},
    {145, 146, read_window_signal, write_window_signal},
    {147, 414, read_input, write_input},
    {415, 542, keymap_slot},
    {543, 547, joystick_slot},
};

// Row number + 1 in ACCESS for each number and type (1 integer, 2 real,
// 3 string), 0 for numbers that read 0 and ignore writes.
using AccessIndex = std::array<std::array<uint8_t, SYSTEM_VARIABLE_LIMIT>, 4>;

consteval AccessIndex make_access_index()
{
    static_assert(std::size(ACCESS) < 255);
    AccessIndex index{};
    for (size_t i = 0; i < std::size(ACCESS); ++i)
        for (uint32_t n = ACCESS[i].first; n <= ACCESS[i].last; ++n)
            index[size_t(ACCESS[i].type)][n] = uint8_t(i + 1);
    return index;
}
constexpr AccessIndex ACCESS_INDEX = make_access_index();

// Every number and type of the shared table has exactly one row here, and
// no row serves a number the shared table does not give.
consteval bool access_matches_shared_table()
{
    using Coverage = std::array<std::array<uint8_t, SYSTEM_VARIABLE_LIMIT>, 4>;
    Coverage served{}, given{};
    for (const SystemVariableAccess& a : ACCESS) {
        if (a.first > a.last || a.last >= SYSTEM_VARIABLE_LIMIT)
            return false;
        if (!a.read_integer && !a.read_real && !a.read_string)
            return false;
        for (uint32_t n = a.first; n <= a.last; ++n)
            served[size_t(a.type)][n] += 1;
    }
    for (const SystemVariableDef& d : system_variable_table())
        for (uint32_t n = d.first; n <= d.last; ++n)
            given[size_t(d.type)][n] += 1;
    for (size_t t = 0; t < served.size(); ++t)
        for (uint32_t n = 0; n < SYSTEM_VARIABLE_LIMIT; ++n)
            if (served[t][n] != given[t][n] || given[t][n] > 1)
                return false;
    return true;
}
static_assert(access_matches_shared_table(), "system_variable_table.h and ACCESS must serve the same numbers");

const SystemVariableAccess* access_of(uint32_t number, SystemValueType type)
{
    if (number >= SYSTEM_VARIABLE_LIMIT)
        return nullptr;
    uint8_t row = ACCESS_INDEX[size_t(type)][number];
    return row ? &ACCESS[row - 1] : nullptr;
}

}  // namespace

int64_t read_system_integer(Engine& e, uint32_t number, int64_t index)
{
    const SystemVariableAccess* a = access_of(number, SystemValueType::Integer);
    return a ? a->read_integer(e, number, index) : 0;
}

double read_system_real(Engine& e, uint32_t number, int64_t index)
{
    const SystemVariableAccess* a = access_of(number, SystemValueType::Real);
    return a ? a->read_real(e, number, index) : 0.0;
}

size_t read_system_string(Engine& e, uint32_t number, int64_t index, std::span<char> out)
{
    const SystemVariableAccess* a = access_of(number, SystemValueType::String);
    return a ? a->read_string(e, number, index, out) : put_text(out, {});
}

// ---- the system assignment ----

int write_system_integer(Engine& e, uint32_t number, int64_t index, int op, int64_t value)
{
    const SystemVariableAccess* a = access_of(number, SystemValueType::Integer);
    return a && a->write_integer ? a->write_integer(e, number, index, op, value) : 0;
}

int write_system_string(Engine& e, uint32_t number, int64_t index, int op, std::string_view value)
{
    const SystemVariableAccess* a = access_of(number, SystemValueType::String);
    return a && a->write_string ? a->write_string(e, number, index, op, value) : 0;
}

}  // namespace zv
