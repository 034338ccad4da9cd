// Script-level commands that are not control flow: the label test, the
// command switch table, numeric functions, engine-wide settings and the
// queries about scripts and variables.
#include <array>
#include <cmath>

#include "common/sjis.h"
#include "shell/engine.h"
#include "vm/vm.h"

namespace zv {

namespace {

constexpr int CMD_SET_COMMAND_SWITCHES = 15;
constexpr int CMD_LABEL_EXISTS = 53;
constexpr int CMD_MATH = 61;
constexpr int CMD_SYSTEM_SETTINGS = 91;
constexpr int CMD_SCRIPT_INFO = 92;
constexpr int CMD_VARIABLE_INFO = 101;

constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr auto CRC_TABLE = make_crc_table();

const VariableRecord* variable(const Engine& e, uint32_t number)
{
    return number < e.vm.variables.size() ? &e.vm.variables[number] : nullptr;
}

}  // namespace

uint32_t crc32_of(std::string_view bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Stores 1 or 0 only when argument 2 asks for the result.
int cmd_label_exists(Engine& e)
{
    if (bind_arguments(e, CMD_LABEL_EXISTS) < 0)
        return -1;
    if (!e.vm.args.has(2))
        return 0;
    bool exists = find_label(e.vm.labels, bound_text(e, 0)) >= 0;
    ReferenceRegisters r = bound_reference(e, 1);
    return set_numeric_element(e, r.variable, r.element, int64_t(exists)) < 0 ? -1 : 0;
}

// Argument id a sets switch a - 1. The argument list reaches beyond the
// ids a 100-byte map could hold; the map here covers every id, so the
// switches up to 127 are all reachable.
int cmd_set_command_switches(Engine& e)
{
    if (bind_arguments(e, CMD_SET_COMMAND_SWITCHES) < 0)
        return -1;
    auto& switches = e.vm.scheduler.command_switches;
    for (int a = 2; a <= COMMAND_SWITCHES; ++a)
        if (auto v = e.vm.args.number(a))
            switches[size_t(a - 1)] = uint8_t(*v);
    return 0;
}

int cmd_math(Engine& e)
{
    if (bind_arguments(e, CMD_MATH) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    static constexpr int ORDER[] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
    int function = 0;
    for (int id : ORDER)
        if (a.has(id)) {
            function = id;
            break;
        }
    if (function == 0)
        return 0;

    double x = a.has(1) ? bound_real(e, 1) : 0.0;
    double y = a.has(2) ? bound_real(e, 2) : 0.0;
    bool integer_result = false;
    int64_t integer = 0;
    double real = 0;
    switch (function) {
    case 4: real = std::sin(x); break;
    case 7: real = std::cos(x); break;
    case 10: real = std::tan(x); break;
    case 5: real = std::asin(x); break;
    case 8: real = std::acos(x); break;
    case 6: real = std::sinh(x); break;
    case 9: real = std::cosh(x); break;
    case 13: real = std::tanh(x); break;
    case 11: real = std::atan(x); break;
    case 12: real = std::atan2(x, y); break;
    case 14: real = std::sqrt(x); break;
    case 15: {
        // An integer expression keeps all 64 bits; a real one stays real.
        const BoundSlot* s = a.slot(1);
        bool real_expression = s && (s->expression_type == 2 || s->expression_type == 4);
        if (s && !real_expression) {
            int64_t v = s->evaluation_kind == 0 ? s->value : truncate_to_integer(x);
            integer = v < 0 ? int64_t(0 - uint64_t(v)) : v;
            integer_result = true;
        } else {
            real = std::fabs(x);
        }
        break;
    }
    case 16: real = std::exp(x); break;
    case 17: real = std::log(x); break;
    case 18: real = std::log10(x); break;
    case 19: real = std::pow(x, y); break;
    case 20: {
        int64_t lo = truncate_to_integer(x), hi = truncate_to_integer(y);
        if (lo > hi)
            std::swap(lo, hi);
        uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;  // 0 only for the whole 64-bit range
        uint64_t r = e.vm.scheduler.random();
        integer = int64_t(uint64_t(lo) + (span ? r % span : r));
        integer_result = true;
        break;
    }
    case 21:
        integer = int64_t(crc32_of(bound_text(e, 3)));
        integer_result = true;
        break;
    }
    ReferenceRegisters r = bound_reference(e, 0);
    int rc = integer_result ? set_numeric_element(e, r.variable, r.element, integer)
                            : set_numeric_element(e, r.variable, r.element, real);
    return rc < 0 ? -1 : 0;
}

int cmd_system_settings(Engine& e)
{
    if (bind_arguments(e, CMD_SYSTEM_SETTINGS) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    Scheduler& s = e.vm.scheduler;
    if (auto v = a.number(0))
        s.system.block_screen_saver = uint8_t(*v);
    if (auto v = a.number(1); v && e.proc.main_window_active)
        s.pause.keep_running_inactive = uint8_t(*v);
    auto width = a.number(2), height = a.number(3);
    if (width && height && *width > 0 && *height > 0) {
        // FIXME: full screen and display mode changes do not exist yet; the
        // size is kept for the next switch, and a screen that is already
        // switched is not rebuilt at it.
        s.system.pending_width = uint32_t(*width);
        s.system.pending_height = uint32_t(*height);
    }
    for (int k = 0; k < 4; ++k) {
        auto v = a.number(4 + k);
        if (!v)
            continue;
        uint8_t running = *v != 0;
        uint8_t& flag = s.pause.timer_running[size_t(k)];
        if (flag && !running)
            s.pause.timer_stopped_at[size_t(k)] = e.now_ms();
        else if (!flag && running)
            e.proc.start_times[size_t(k)] += e.now_ms() - s.pause.timer_stopped_at[size_t(k)];
        flag = running;
    }
    return 0;
}

namespace {

// Argument 4 gives a 1-based list position for the list value, but a script
// number for the name; the name table is indexed by script number.
std::string_view script_name(const ScriptList& list, int64_t number)
{
    return number >= 0 && uint64_t(number) < list.names.size() ? std::string_view(list.names[size_t(number)])
                                                               : std::string_view();
}

}  // namespace

int cmd_script_info(Engine& e)
{
    if (bind_arguments(e, CMD_SCRIPT_INFO) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    const ScriptList& list = e.vm.scripts;
    int64_t position = a.number_or(4, 0);
    bool inside = position >= 1 && uint64_t(position) <= list.list_values.size();
    ReferenceRegisters r = bound_reference(e, 5);
    int rc = 0;
    if (a.has(1))
        rc = set_numeric_element(e, r.variable, r.element, int64_t(list.list_values.size()));
    else if (a.has(2))
        rc = set_numeric_element(e, r.variable, r.element, inside ? int64_t(list.list_values[size_t(position - 1)]) : 0);
    else if (a.has(0))
        rc = set_string_element(e, r.variable, r.element, script_name(list, position));
    else if (a.has(3))
        // FIXME: the E-mote plug-in does not exist yet, so it is never loaded.
        rc = set_numeric_element(e, r.variable, r.element, int64_t(0));
    return rc < 0 ? -1 : 0;
}

namespace {

// Index of the first element equal to the wanted value from `start` on, or
// -1; a start outside the array finds nothing.
int64_t search_array(Engine& e, const VariableRecord& v, int64_t start)
{
    const BoundArguments& a = e.vm.args;
    if (start < 0 || uint64_t(start) >= v.element_count)
        return -1;
    switch (v.type) {
    case VARIABLE_INTEGER: {
        int64_t want = a.number_or(15, 0);
        for (size_t k = size_t(start); k < v.integers.size(); ++k)
            if (v.integers[k] == want)
                return int64_t(k);
        return -1;
    }
    case VARIABLE_REAL: {
        double want = double(a.number_or(16, 0));
        for (size_t k = size_t(start); k < v.reals.size(); ++k)
            if (v.reals[k] == want)
                return int64_t(k);
        return -1;
    }
    case VARIABLE_STRING: {
        std::string_view want = bound_text(e, 17);
        for (size_t k = size_t(start); k < v.strings.size(); ++k)
            if (v.strings[k] == want)
                return int64_t(k);
        return -1;
    }
    default:
        return 0;
    }
}

// The first id of from..to that the instruction gives, or 0.
int first_present(const BoundArguments& a, int from, int to)
{
    for (int id = from; id <= to; ++id)
        if (a.has(id))
            return id;
    return 0;
}

size_t character_count(std::string_view s)
{
    size_t n = 0;
    for (size_t k = 0; k < s.size(); ++k, ++n)
        if (is_sjis_lead(static_cast<unsigned char>(s[k])) && k + 1 < s.size())
            ++k;
    return n;
}

}  // namespace

int cmd_variable_info(Engine& e)
{
    if (bind_arguments(e, CMD_VARIABLE_INFO) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    ReferenceRegisters source = bound_reference(e, 0);
    ReferenceRegisters result = bound_reference(e, 1);
    static const VariableRecord NONE{};
    const VariableRecord* found = variable(e, source.variable);
    const VariableRecord& v = found ? *found : NONE;

    int64_t value = 0;
    if (a.has(2)) {
        value = v.type;
    } else if (a.has(3)) {
        const std::string* text = get_string_element(e, source.variable, source.element);
        if (!text || text->empty()) {
            report_script_error(e, 101450, true, {command_name(e, CMD_VARIABLE_INFO), argument_name(e, CMD_VARIABLE_INFO, 3)});
            return -1;
        }
        const VariableRecord* target = variable(e, result.variable);
        if (target && target->type == VARIABLE_STRING) {
            report_script_error(e, 101140, true);
            return -1;
        }
        value = is_sjis_lead(static_cast<unsigned char>((*text)[0])) ? 2 : 1;
    } else if (a.has(4)) {
        value = v.dimension_count;
    } else if (int k = first_present(a, 5, 12); k != 0) {
        int dimension = k - 5;
        value = dimension < v.dimension_count ? int64_t(v.dimensions[size_t(dimension)]) : 0;
    } else if (a.has(13)) {
        if (v.type != VARIABLE_STRING) {
            report_script_error(e, 108220, true, {command_name(e, CMD_VARIABLE_INFO)});
            return -1;
        }
        const std::string* text = get_string_element(e, source.variable, source.element);
        value = text ? int64_t(character_count(*text)) : 0;
    } else if (a.has(14)) {
        value = search_array(e, v, a.number_or(18, 0));
    } else {
        return 0;
    }
    return set_numeric_element(e, result.variable, result.element, value) < 0 ? -1 : 0;
}

}  // namespace zv
