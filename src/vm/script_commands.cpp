// Script-level commands that are not control flow: the label test, the
// command switch table, numeric functions, engine-wide settings and the
// queries about scripts and variables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Each table turns an argument name into its id at compile time, so the ids can serve as case
// labels in cmd_math and in the static_assert of cmd_system_settings.
constexpr CommandArguments LABEL_EXISTS{"label_exists"};
constexpr CommandArguments MATH{"math"};
constexpr CommandArguments SETTINGS{"system_settings"};
constexpr CommandArguments SCRIPT_INFO{"script_info"};
constexpr CommandArguments VARIABLE_INFO{"variable_info"};

// Entry n is the CRC remainder of the single byte n after eight shift-and-xor steps, so crc32_of
// can handle a whole byte per lookup instead of a bit at a time.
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
// Built at compile time; nothing fills it at run time.
constexpr auto CRC_TABLE = make_crc_table();

// Null for a number past the variable table, so callers must handle a missing variable themselves.
const VariableRecord* variable(const Engine& e, uint32_t number)
{
    return number < e.vm.variables.size() ? &e.vm.variables[number] : nullptr;
}

}  // namespace

// Starts from all ones and inverts at the end, as the standard CRC-32 does; the check string
// "123456789" gives 0xCBF43926 and an empty view gives 0.
uint32_t crc32_of(std::string_view bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Stores 1 or 0 only when argument 2 asks for the result.
int cmd_label_exists(Engine& e, const BoundArguments& a)
{
    if (!a.has(LABEL_EXISTS["test"]))
        return 0;
    // find_label gives a non-negative index when the label exists, so only that case stores 1.
    bool exists = find_label(e.vm.labels, bound_text(e, LABEL_EXISTS["label"])) >= 0;
    ReferenceRegisters r = bound_reference(e, LABEL_EXISTS["result"]);
    return set_numeric_element(e, r.variable, r.element, int64_t(exists)) < 0 ? -1 : 0;
}

// Argument id a sets switch a - 1. The argument list reaches beyond the
// ids a 100-byte map could hold; the map here covers every id, so the
// switches up to 127 are all reachable.
int cmd_set_command_switches(Engine& e, const BoundArguments& a)
{
    // Ids 2 to 128 map to switches 1 to 127; absent ids leave their switch as it was, and each
    // value is cut to its low byte.
    auto& switches = e.vm.scheduler.command_switches;
    for (int id = 2; id <= COMMAND_SWITCHES; ++id)
        if (auto v = a.number(id))
            switches[size_t(id - 1)] = uint8_t(*v);
    return 0;
}

int cmd_math(Engine& e, const BoundArguments& a)
{
    // The first selector given wins, in this order.
    static constexpr int ORDER[] = {MATH["sin"],  MATH["cos"],  MATH["tan"],   MATH["asin"],   MATH["acos"],
                                    MATH["sinh"], MATH["cosh"], MATH["tanh"],  MATH["atan"],   MATH["atan2"],
                                    MATH["sqrt"], MATH["abs"],  MATH["exp"],   MATH["log"],    MATH["log10"],
                                    MATH["pow"],  MATH["random"], MATH["crc32"]};
    // Stays 0 when no selector is given, and the command then stores nothing and succeeds.
    int function = 0;
    for (int id : ORDER)
        if (a.has(id)) {
            function = id;
            break;
        }
    if (function == 0)
        return 0;

    // A missing operand counts as 0.0, so for example pow with only x given yields 1.0 for any x.
    double x = a.has(MATH["x"]) ? bound_real(e, MATH["x"]) : 0.0;
    double y = a.has(MATH["y"]) ? bound_real(e, MATH["y"]) : 0.0;
    bool integer_result = false;
    int64_t integer = 0;
    double real = 0;
    switch (function) {
    case MATH["sin"]: real = std::sin(x); break;
    case MATH["cos"]: real = std::cos(x); break;
    case MATH["tan"]: real = std::tan(x); break;
    case MATH["asin"]: real = std::asin(x); break;
    case MATH["acos"]: real = std::acos(x); break;
    case MATH["sinh"]: real = std::sinh(x); break;
    case MATH["cosh"]: real = std::cosh(x); break;
    case MATH["tanh"]: real = std::tanh(x); break;
    case MATH["atan"]: real = std::atan(x); break;
    // x is the first operand of std::atan2, so x = 1, y = 0 gives pi / 2.
    case MATH["atan2"]: real = std::atan2(x, y); break;
    case MATH["sqrt"]: real = std::sqrt(x); break;
    case MATH["abs"]: {
        // An integer expression keeps all 64 bits; a real one stays real.
        const BoundSlot* s = a.slot(MATH["x"]);
        // Expression types 2 and 4 count as real here; with no x argument at all the real branch
        // runs on 0.0.
        bool real_expression = s && (s->expression_type == 2 || s->expression_type == 4);
        if (s && !real_expression) {
            // Evaluation kind 0 keeps the exact 64-bit value; other kinds go through the real x
            // and are truncated.
            int64_t v = s->evaluation_kind == 0 ? s->value : truncate_to_integer(x);
            // Negating through uint64_t keeps the step defined; the most negative value comes back
            // unchanged.
            integer = v < 0 ? int64_t(0 - uint64_t(v)) : v;
            integer_result = true;
        } else {
            real = std::fabs(x);
        }
        break;
    }
    case MATH["exp"]: real = std::exp(x); break;
    case MATH["log"]: real = std::log(x); break;
    case MATH["log10"]: real = std::log10(x); break;
    case MATH["pow"]: real = std::pow(x, y); break;
    case MATH["random"]: {
        // Both bounds are inclusive and may come in either order: x = 5, y = 2 swaps to 2..5, span
        // 4, giving 2 + r % 4.
        int64_t lo = truncate_to_integer(x), hi = truncate_to_integer(y);
        if (lo > hi)
            std::swap(lo, hi);
        uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;  // 0 only for the whole 64-bit range
        uint64_t r = e.vm.scheduler.random();
        integer = int64_t(uint64_t(lo) + (span ? r % span : r));
        integer_result = true;
        break;
    }
    case MATH["crc32"]:
        integer = int64_t(crc32_of(bound_text(e, MATH["text"])));
        integer_result = true;
        break;
    }
    // Evaluated only after the function ran; a failed store makes the command fail with -1.
    ReferenceRegisters r = bound_reference(e, MATH["result"]);
    int rc = integer_result ? set_numeric_element(e, r.variable, r.element, integer)
                            : set_numeric_element(e, r.variable, r.element, real);
    return rc < 0 ? -1 : 0;
}

int cmd_system_settings(Engine& e, const BoundArguments& a)
{
    Scheduler& s = e.vm.scheduler;
    // Each setting is applied on its own when present; absent ones keep their current value.
    if (auto v = a.number(SETTINGS["block_screen_saver"]))
        s.system.block_screen_saver = uint8_t(*v);
    // The run-inactive switch is ignored while the main window is inactive, so a script cannot
    // change the pause behaviour mid-pause.
    if (auto v = a.number(SETTINGS["run_inactive"]); v && e.proc.main_window_active)
        s.pause.keep_running_inactive = uint8_t(*v);
    auto width = a.number(SETTINGS["width"]), height = a.number(SETTINGS["height"]);
    // A resize needs both sizes and both above zero; each is clamped to INT32_MAX before the hook
    // gets it.
    if (width && height && *width > 0 && *height > 0)
        e.hooks.request_screen_size(e, int32_t(std::min<int64_t>(*width, INT32_MAX)),
                            int32_t(std::min<int64_t>(*height, INT32_MAX)));
    static_assert(SETTINGS["timer_3"] == SETTINGS["timer_0"] + 3);
    for (int k = 0; k < 4; ++k) {
        auto v = a.number(SETTINGS["timer_0"] + k);
        if (!v)
            continue;
        // Stopping a timer records the time; restarting moves its start time forward by the
        // stopped span. Stopped at 1000 ms and restarted at 1500 ms, the start time grows by 500,
        // so that gap never counts as elapsed time. Setting a timer to the state it already has
        // changes nothing.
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

int cmd_script_info(Engine& e, const BoundArguments& a)
{
    const ScriptList& list = e.vm.scripts;
    // A missing position is 0, which lies outside the 1-based list, so list_value then stores 0.
    int64_t position = a.number_or(SCRIPT_INFO["position"], 0);
    bool inside = position >= 1 && uint64_t(position) <= list.list_values.size();
    ReferenceRegisters r = bound_reference(e, SCRIPT_INFO["result"]);
    int rc = 0;
    // Only the first selector given, in this order, is answered; with none, nothing is stored.
    if (a.has(SCRIPT_INFO["count"]))
        rc = set_numeric_element(e, r.variable, r.element, int64_t(list.list_values.size()));
    else if (a.has(SCRIPT_INFO["list_value"]))
        rc = set_numeric_element(e, r.variable, r.element, inside ? int64_t(list.list_values[size_t(position - 1)]) : 0);
    else if (a.has(SCRIPT_INFO["name"]))
        rc = set_string_element(e, r.variable, r.element, script_name(list, position));
    else if (a.has(SCRIPT_INFO["emote_loaded"]))
        // FIXME: the E-mote plug-in does not exist yet, so it is never loaded.
        rc = set_numeric_element(e, r.variable, r.element, int64_t(0));
    return rc < 0 ? -1 : 0;
}

namespace {

// Index of the first element equal to the wanted value from `start` on, or
// -1; a start outside the array finds nothing.
int64_t search_array(Engine& e, const BoundArguments& a, const VariableRecord& v, int64_t start)
{
    // The start is checked against element_count, while each loop runs to the end of its own value
    // array.
    if (start < 0 || uint64_t(start) >= v.element_count)
        return -1;
    switch (v.type) {
    case VARIABLE_INTEGER: {
        int64_t want = a.number_or(VARIABLE_INFO["find_integer"], 0);
        for (size_t k = size_t(start); k < v.integers.size(); ++k)
            if (v.integers[k] == want)
                return int64_t(k);
        return -1;
    }
    case VARIABLE_REAL: {
        // The wanted real comes from the argument's integer value, so a fractional value cannot be
        // looked for here.
        double want = double(a.number_or(VARIABLE_INFO["find_real"], 0));
        for (size_t k = size_t(start); k < v.reals.size(); ++k)
            if (v.reals[k] == want)
                return int64_t(k);
        return -1;
    }
    case VARIABLE_STRING: {
        std::string_view want = bound_text(e, VARIABLE_INFO["find_string"]);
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
    // Ids are tried in rising order, so the lowest one given wins.
    for (int id = from; id <= to; ++id)
        if (a.has(id))
            return id;
    return 0;
}

size_t character_count(std::string_view s)
{
    size_t n = 0;
    // A Shift-JIS lead byte with a byte after it counts as one character with that byte; a lead
    // byte at the very end counts alone. The bytes of "a" plus one two-byte character (3 bytes)
    // give 2.
    for (size_t k = 0; k < s.size(); ++k, ++n)
        if (is_sjis_lead(static_cast<unsigned char>(s[k])) && k + 1 < s.size())
            ++k;
    return n;
}

}  // namespace

int cmd_variable_info(Engine& e, const BoundArguments& a)
{
    // Both references are taken before any selector is looked at, so the result target is known
    // for the string-result check below.
    ReferenceRegisters source = bound_reference(e, VARIABLE_INFO["variable"]);
    ReferenceRegisters result = bound_reference(e, VARIABLE_INFO["result"]);
    // An unknown variable number reads as a default-constructed record, so the queries give its
    // defaults instead of failing.
    static const VariableRecord NONE{};
    const VariableRecord* found = variable(e, source.variable);
    const VariableRecord& v = found ? *found : NONE;

    // The first selector given wins, in the order tested below; with none, nothing is stored.
    int64_t value = 0;
    if (a.has(VARIABLE_INFO["type"])) {
        value = v.type;
    } else if (a.has(VARIABLE_INFO["char_class"])) {
        const std::string* text = get_string_element(e, source.variable, source.element);
        if (!text || text->empty()) {
            report_script_error(e, ERROR_EMPTY_TEXT, true, {command_name(e, command_code("variable_info")), argument_name(e, command_code("variable_info"), VARIABLE_INFO["char_class"])});
            return -1;
        }
        const VariableRecord* target = variable(e, result.variable);
        if (target && target->type == VARIABLE_STRING) {
            report_script_error(e, ERROR_STRING_RESULT, true);
            return -1;
        }
        // 2 when the first byte is a Shift-JIS lead byte, else 1.
        value = is_sjis_lead(static_cast<unsigned char>((*text)[0])) ? 2 : 1;
    } else if (a.has(VARIABLE_INFO["dimension_count"])) {
        value = v.dimension_count;
    } else if (int k = first_present(a, VARIABLE_INFO["size_1"], VARIABLE_INFO["size_8"]); k != 0) {
        // size_1 asks for dimension 0; so size_3 reads dimensions[2], and a dimension beyond
        // dimension_count gives 0.
        int dimension = k - VARIABLE_INFO["size_1"];
        value = dimension < v.dimension_count ? int64_t(v.dimensions[size_t(dimension)]) : 0;
    } else if (a.has(VARIABLE_INFO["length"])) {
        if (v.type != VARIABLE_STRING) {
            report_script_error(e, ERROR_NOT_A_STRING, true, {command_name(e, command_code("variable_info"))});
            return -1;
        }
        const std::string* text = get_string_element(e, source.variable, source.element);
        // The length counts characters, not bytes, through character_count.
        value = text ? int64_t(character_count(*text)) : 0;
    } else if (a.has(VARIABLE_INFO["find"])) {
        // A missing start searches from element 0.
        value = search_array(e, a, v, a.number_or(VARIABLE_INFO["start"], 0));
    } else {
        return 0;
    }
    return set_numeric_element(e, result.variable, result.element, value) < 0 ? -1 : 0;
}

}  // namespace zv
