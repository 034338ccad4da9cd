// The getters of the system variables 0..999: every read of a number below
// 1000 comes through here, selected by the variable's declared type, and
// every write goes through the system assignment at the end of the file.
// Numbers whose state belongs to a subsystem that does not exist yet read
// 0 (or the empty text) and ignore writes; each group carries its FIXME.
#include <algorithm>
#include <cstring>
#include <numbers>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/variable_commands.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Subscripts 0..7: year, month, day, day of week, hour, minute, second and
// millisecond of the platform's local time now; 8..15 the same of the
// start-up time.
int64_t date_and_time(Engine& e, int64_t index)
{
    if (index < 0 || index >= 16)
        return 0;
    const LocalTime t = index < 8 ? e.platform.local_time() : e.proc.startup_local_time;
    const std::array<int64_t, 8> fields{t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second, t.millisecond};
    return fields[size_t(index % 8)];
}

// Subscript 0 the clock, 1..4 the elapsed time of the script timers.
int64_t timers(Engine& e, int64_t index)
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

int64_t innermost_loop_iteration(const Engine& e)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    if (!t || t->loop_depth <= 0)
        return 0;
    return t->loops[size_t(t->loop_depth - 1)].iteration;
}

int64_t task_integer_parameter(const Engine& e, int64_t i)
{
    const TaskRecord* t = e.vm.scheduler.current_task;
    if (!t || i < 0 || size_t(i) >= t->integer_parameters.size())
        return 0;
    return t->integer_parameters[size_t(i)];
}

int64_t top_group_task_count(const Engine& e)
{
    const ObjectNode* root = e.vm.trees.tasks.root;
    const ObjectNode* top = root ? find_group_child(root, "") : nullptr;
    return top ? top->child_count : 0;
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

}  // namespace

int64_t read_system_integer(Engine& e, uint32_t number, int64_t index)
{
    const ProcessState& p = e.proc;
    switch (number) {
    case 0:
        return date_and_time(e, index);
    case 1:
        return timers(e, index);
    case 2:
        return p.os_version_code;
    case 3:
        return p.directx_version;
    case 4:
        return e.vm.config.sound_mode > 0 ? 1 : 0;
    // FIXME: 5, 6 and 7 (physical memory, load, available memory) wait
    // for the memory query of the system probe in the platform layer.
    case 9:
        return p.read_only_project_folder ? 1 : 0;
    case 11:
        return e.vm.config.debug_mode;
    case 13: {
        int64_t n = 0;
        for (size_t i = 1; i < p.command_line.size(); ++i)
            n += !p.command_line[i].empty();
        return std::min<int64_t>(n, 8);
    }
    case 15:
        return dropped_file_count(e);
    case 48:
        return innermost_loop_iteration(e);
    case 49:
        return 999;
    case 53:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 63:
    case 64:
    case 65:
    case 66:
        return call_frame_integer(e, number, index);
    case 67:
        return task_integer_parameter(e, index);
    case 108:
        return PROJECT_FORMAT_VERSION;
    case 109:
        return int64_t(p.frame_counter);
    case 110:
        return int64_t(p.pass_counter);
    case 111:
        return int64_t(uint32_t(e.now_ms() - p.start_times[0]));
    // FIXME: 112 (save folder choice) and 121 (settings word 10) wait for
    // the engine settings files; 113 for the Direct3D renderer, which this
    // engine does not have, so it stays 0.
    case 114:
        return p.desktop.bits_per_pixel;
    case 115:
        return e.display.monitor_width;
    case 116:
        return e.display.monitor_height;
    case 117:
    case 118:
    case 119:
    case 120:
    case 132:
    case 145:
    case 146:
        return *window_signal(e, number);
    case 124:
        return e.vm.project_value;
    case 126:
        return top_group_task_count(e);
    }
    // Mouse positions, key counters and press counts.
    if (auto v = read_input_variable(e, number, index))
        return *v;
    // The slot numbers need no input state: they come from the keymap of
    // "zvc.zbn" and the fixed layout of the joystick slots.
    if (number >= 415 && number <= 542)
        return e.vm.commands.keymap[number - 415];
    if (number >= 543 && number <= 546)
        return joystick_direction_slot(number - 543, index);
    if (number == 547)
        return joystick_button_slot(index);
    return 0;
}

double read_system_real(Engine& e, uint32_t number, int64_t index)
{
    const CallFrame* f = current_frame(e);
    switch (number) {
    case 10:
        return std::numbers::pi;
    case 54:
        return f ? frame_value<double>(f->parameters.reals, f->parameters.real_count, index) : 0.0;
    case 61:
        return f ? frame_value<double>(f->results.reals, f->results.real_count, index) : 0.0;
    case 68: {
        const TaskRecord* t = e.vm.scheduler.current_task;
        if (!t || index < 0 || size_t(index) >= t->real_parameters.size())
            return 0;
        return t->real_parameters[size_t(index)];
    }
    }
    return 0;
}

size_t read_system_string(Engine& e, uint32_t number, int64_t index, std::span<char> out)
{
    const ProcessState& p = e.proc;
    std::string_view text;
    std::string converted;
    switch (number) {
    case 12:
        if (index >= 0 && size_t(index) < p.command_line.size())
            text = p.command_line[size_t(index)];
        break;
    case 14:
        // A subscript at or beyond the count is a script error.
        if (auto name = dropped_file(e, index))
            return put_text(out, *name);
        report_script_error(e, ERROR_SUBSCRIPT_RANGE, true);
        break;
    // FIXME: 105 (save folder) waits for the engine settings files.
    case 103:
        text = p.exe_folder;
        break;
    // Native folder names are UTF-8; scripts see Shift-JIS.
    case 104:
        text = converted = utf8_to_sjis(p.project_folder);
        break;
    case 106:
        text = converted = utf8_to_sjis(p.app_data_folder);
        break;
    case 107:
        text = converted = utf8_to_sjis(p.documents_folder);
        break;
    case 128:
    case 129:
    case 130:
    case 131:
        text = path_tree(e, number)->current_path;
        break;
    // The string parameters and results of the current call frame sit
    // beside their integer (53, 60) and real (54, 61) counterparts.
    case 55:
    case 62:
        if (const CallFrame* f = current_frame(e)) {
            const CallValues& v = number == 55 ? f->parameters : f->results;
            if (index >= 1 && index <= v.string_count && size_t(index) <= v.strings.size())
                text = v.strings[size_t(index - 1)];
        }
        break;
    }
    return put_text(out, text);
}

// ---- the system assignment ----

int write_system_integer(Engine& e, uint32_t number, int64_t index, int op, int64_t value)
{
    if (number == 53) {
        TaskRecord* t = e.vm.scheduler.current_task;
        CallFrame* f = t && t->call_frame_if_any(t->call_depth) ? &t->call_frame(t->call_depth) : nullptr;
        if (!f || index < 1 || index > f->parameters.integer_count || size_t(index) > CALL_VALUES)
            return 0;
        apply_integer_operator(op, f->parameters.integers[size_t(index - 1)], value);
        return 0;
    }
    if (number == 15) {
        int64_t count = dropped_file_count(e);
        apply_integer_operator(op, count, value);
        set_dropped_file_count(e, count);
        return 0;
    }
    if (int64_t* signal = window_signal(e, number)) {
        apply_integer_operator(op, *signal, value);
        return 0;
    }
    if (write_input_variable(e, number, index, op, value))
        return 0;
    return 0;
}

int write_system_string(Engine& e, uint32_t number, int64_t index, int op, std::string_view value)
{
    (void)index;
    if (number != 128 && number != 131)
        return 0;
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

}  // namespace zv
