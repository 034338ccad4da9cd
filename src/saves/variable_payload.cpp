/*
 * Turns a variable, or one of its elements, into a save payload and back again. variable_payload
 * lays out the elements with put_element and wraps them with their type and dimensions.
 * check_variable_restore checks a payload against the live variable and fills a VariableRestore
 * without changing the variable; apply_variable_restore then writes it. Because checking and
 * writing are separate, a caller can check several payloads before applying any of them, as the
 * load command does for a class.
 */
#include "saves/variable_payload.h"

#include <cstring>
#include <vector>

#include "common/format.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "persist/persist.h"
#include "vm/vm.h"

namespace zv {
namespace {

// An integer is written as 8 bytes and a real as an 8-byte double; any other type is written as a
// string, a u32 length followed by its bytes. An index past the stored values writes 0, 0.0 or an
// empty string, so the payload has one entry for each index asked for.
void put_element(Bytes& data, const VariableRecord& r, uint64_t i)
{
    switch (r.type) {
    case VARIABLE_INTEGER: put_u64(data, uint64_t(i < r.integers.size() ? r.integers[i] : 0)); break;
    case VARIABLE_REAL: put_f64(data, i < r.reals.size() ? r.reals[i] : 0.0); break;
    default: {
        const std::string_view text = i < r.strings.size() ? std::string_view(r.strings[i]) : "";
        put_u32(data, uint32_t(text.size()));
        data.append(text);
    }
    }
}

// The command that declares variables of a type, named in the type error.
int declaring_command(int type)
{
    switch (type) {
    case VARIABLE_INTEGER: return command_code("declare_integer");
    case VARIABLE_REAL: return command_code("declare_real");
    default: return command_code("declare_string");
    }
}

}  // namespace

Bytes variable_payload(const VariableRecord& r, bool whole, int64_t element)
{
    Bytes data;
    if (whole) {
        // A whole variable writes element_count entries and records its dimensions.
        for (uint64_t i = 0; i < r.element_count; ++i)
            put_element(data, r, i);
        return encode_variable_payload(r.type, std::span(r.dimensions.data(), r.dimension_count), data);
    }
    // A negative element becomes UINT64_MAX, which is past every array, so element -1 of an
    // integer gives 8 zero bytes.
    put_element(data, r, element < 0 ? UINT64_MAX : uint64_t(element));
    return encode_variable_payload(r.type, {}, data);
}

int check_variable_restore(Engine& e, uint32_t v, bool whole, int64_t element, std::string_view payload,
                           std::string_view source, VariableRestore& out)
{
    const int load = command_code("load_data");
    if (v >= e.vm.variables.size() || e.vm.variables[v].type < VARIABLE_INTEGER ||
        e.vm.variables[v].type > VARIABLE_STRING) {
        report_script_error(e, ERROR_NO_VARIABLE, true);
        return -1;
    }
    const VariableRecord& r = e.vm.variables[v];
    auto p = parse_variable_payload(payload);
    // The type is compared before the data length is.
    const uint32_t saved_type = payload.size() >= 4 ? get_u32(payload.data()) : 0;
    // The type is compared only when the payload parsed or failed on its data length alone; any
    // other damage is reported below as damaged code.
    if (p || p.error().code == ERROR_SAVE_DATA_LENGTH) {
        if (saved_type != r.type) {
            report_script_error(e, ERROR_SAVE_TYPE, true, {command_name(e, load), command_name(e, declaring_command(r.type))});
            return -1;
        }
    }
    if (!p) {
        report_script_error(e, p.error().code == ERROR_SAVE_DATA_LENGTH ? ERROR_SAVE_DATA_LENGTH : ERROR_DAMAGED_CODE, true);
        return -1;
    }
    if (whole) {
        // A whole restore needs the same number of dimensions and the same size in each, so a
        // saved [10] is refused for a live [20].
        if (p->dimension_count != r.dimension_count) {
            report_script_error(e, ERROR_SAVE_DIMENSION_COUNT, true);
            return -1;
        }
        for (uint32_t i = 0; i < r.dimension_count; ++i)
            if (p->dimensions[i] != r.dimensions[i]) {
                report_script_error(e, ERROR_SAVE_DIMENSION_SIZE, true);
                return -1;
            }
    } else if (p->dimension_count != 0) {
        report_script_error(e, ERROR_SAVE_DIMENSION_COUNT, true);
        return -1;
    }
    const uint64_t count = whole ? r.element_count : 1;
    out.variable = v;
    out.first = whole ? 0 : element;
    // An element outside the variable is not written, as with any write.
    out.inside = whole || (element >= 0 && uint64_t(element) < r.element_count);
    out.numbers = {};
    out.texts.clear();
    if (r.type != VARIABLE_STRING) {
        // Numbers fill exactly the elements they name; data of another
        // length is damage.
        if (p->data.size() != count * 8) {
            report_script_error(e, ERROR_DAMAGED_CODE, true);
            return -1;
        }
        out.numbers = p->data;
        return 0;
    }
    // A string element that cannot be genuine stops the load before any
    // element is written.
    if (!parse_saved_strings(p->data, count, out.texts)) {
        show_notice(e, "",
                    format_message(utf8_to_sjis("※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\n"
                                                "このままこのセーブファイルを読み込むと、予期せぬ動作をおこなう恐れがあります。\r\n"
                                                "読み込みを強制的に中断します。"),
                                   {source}));
        return -1;
    }
    return 0;
}

void apply_variable_restore(Engine& e, const VariableRestore& restore)
{
    // An element outside the variable was accepted by the check and is skipped here.
    if (!restore.inside)
        return;
    VariableRecord& r = e.vm.variables[restore.variable];
    const uint64_t first = uint64_t(restore.first);
    const uint64_t count = restore.numbers.size() / 8;
    // For a string variable `numbers` is left empty, so count is 0 and the strings are written
    // below.
    if (count == 0 && r.type != VARIABLE_STRING)
        return;
    // Numbers are copied in one block only when the storage already holds first + count values;
    // otherwise nothing is written.
    if (r.type == VARIABLE_INTEGER && r.integers.size() >= first + count)
        std::memcpy(r.integers.data() + first, restore.numbers.data(), count * 8);
    else if (r.type == VARIABLE_REAL && r.reals.size() >= first + count)
        std::memcpy(r.reals.data() + first, restore.numbers.data(), count * 8);
    else if (r.type == VARIABLE_STRING)
        for (size_t i = 0; i < restore.texts.size(); ++i)
            set_string_element(e, restore.variable, restore.first + int64_t(i), restore.texts[i]);
}

}  // namespace zv
