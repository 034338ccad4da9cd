/*
 * Runs the save_data and discard commands. Each save_data call may build one pending block into
 * SaveState::pending: a class of variables, a layer's pixels or one variable. When the call also
 * names a file or a memory slot, all pending blocks go out in one image and the pending set is
 * released. The special slot value PACK_MEMORY_SLOTS instead packs every memory slot into pending
 * block MEMORY_SLOT_BLOCK. A write to a file merges the blocks into the file's existing image, or
 * builds a new image and its folders when there is no file. cmd_save_data turns an allocation
 * failure anywhere into a notice and -1.
 */
#include "saves/saves.h"

#include <cstring>
#include <new>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "graphics/graphics.h"
#include "persist/persist.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "saves/variable_payload.h"
#include "vm/vm.h"

namespace zv {
namespace {

constexpr CommandArguments SAVE{"save_data"};
constexpr CommandArguments LOAD{"load_data"};
constexpr int SAVE_CODE = command_code("save_data");
// The layer name and its number are neighbours in both commands.
static_assert(SAVE["number"] == SAVE["layer"] + 1 && LOAD["number"] == LOAD["layer"] + 1);
// The twelve class flags, from int_scope_1 to str_scope_4, must be consecutive, because
// build_block reads them as int_scope_1 + k for k from 0 to 11.
static_assert(SAVE["str_scope_4"] == SAVE["int_scope_1"] + 11);

void notice(Engine& e, std::string_view utf8) { show_notice(e, "", utf8_to_sjis(utf8)); }

// Swapping with an empty Bytes frees the capacity as well as the contents; save_data treats an
// empty block as free for building.
void release_pending(SaveState& s)
{
    for (Bytes& b : s.pending)
        Bytes().swap(b);
}

// The layer of the layer and number arguments; reports 101250 when it is
// missing. `none` is set when the command names no layer.
ObjectNode* named_layer(Engine& e, const BoundArguments& a, int layer_id, std::string& path, bool& failed)
{
    failed = false;
    if (!a.has(layer_id))
        return nullptr;
    std::string name(a.text(layer_id));
    // The number argument sits right after the layer argument, so a layer "bg" with number 3 is
    // looked up as "bg.3".
    if (auto n = a.number(layer_id + 1))
        name += "." + std::to_string(*n);
    ObjectNode* node = find_named_layer(e, name, path);
    if (!node) {
        report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, SAVE_CODE), name});
        failed = true;
    }
    // Returns null with `failed` set when a named layer is not found, and null with `failed` clear
    // when no layer is named.
    return node;
}

// The file name of argument 0 with its checks; empty after a report.
std::optional<std::string> checked_file_name(Engine& e, int code, std::string_view name)
{
    auto plain = save_file_name(name);
    if (!plain) {
        report_script_error(e, plain.error().code, true, {command_name(e, code), name});
        return std::nullopt;
    }
    return *plain;
}

std::string native_save_path(const Engine& e, std::string_view plain_name)
{
    // The folder is joined to the relative path with no separator added, so it must carry its own
    // trailing '/'; an empty folder falls back to "save/".
    const std::string folder = e.saves.folder.empty() ? std::string("save/") : e.saves.folder;
    return folder + native_relative_path(plain_name);
}

std::string c_error_text(const Engine& e, int number)
{
    // Uses the script's own text for this error number when one exists and is not empty; a
    // negative number, one outside the table or an empty entry falls back to the built-in text.
    if (number >= 0 && size_t(number) < e.vm.commands.c_error_texts.size() &&
        !e.vm.commands.c_error_texts[size_t(number)].empty())
        return std::string(e.vm.commands.c_error_texts[size_t(number)]);
    return utf8_to_sjis(error_number_text(number));
}

void report_write_failure(Engine& e, std::string_view file, const Error& err)
{
    report_script_error(e, ERROR_SAVE_WRITE, true,
                        {command_name(e, SAVE_CODE), file, err.code, c_error_text(e, err.code)});
}

// Builds pending block n from the arguments; 0, or -1 after a report.
int build_block(Engine& e, const BoundArguments& a, uint32_t n, const ObjectNode* layer)
{
    SaveState& s = e.saves;
    // Each of the twelve flags is set when its argument is nonzero; save_class_of turns the set
    // into one scope and type, and a scope of 0 means no class was chosen.
    std::array<bool, 12> set{};
    for (int k = 0; k < 12; ++k)
        set[size_t(k)] = a.number_or(SAVE["int_scope_1"] + k, 0) != 0;
    const SaveClass selected = save_class_of(set);
    const bool any_class = selected.scope != 0;
    const int scope = selected.scope, type = selected.type;
    if (any_class) {
        std::vector<Bytes> items;
        // Only script variables whose scope and type both match become items, each saved whole; a
        // class with no match still gets a block with no items.
        for (uint32_t v = FIRST_SCRIPT_VARIABLE; v < e.vm.variables.size(); ++v) {
            const VariableRecord& r = e.vm.variables[v];
            if (r.scope != scope || r.type != type)
                continue;
            items.push_back(make_variable_item(uint16_t(v), variable_payload(r, true, 0)));
        }
        s.pending[n] = make_class_block(items);
        return 0;
    }
    if (layer) {
        SavedLayerAttributes attributes;
        std::string pixels;
        saved_layer_of(layer, attributes, pixels);
        auto item = make_layer_item(encode_layer_payload(attributes, pixels));
        // A failure here is reported as lack of memory and leaves pending block n empty.
        if (!item) {
            notice(e, "メモリ不足です.");
            return -1;
        }
        s.pending[n] = std::move(*item);
        return 0;
    }
    const ReferenceRegisters ref = bound_reference(e, SAVE["variable"]);
    if (ref.variable >= e.vm.variables.size() || e.vm.variables[ref.variable].type < VARIABLE_INTEGER ||
        e.vm.variables[ref.variable].type > VARIABLE_STRING) {
        report_script_error(e, ERROR_NO_VARIABLE, true);
        return -1;
    }
    const VariableRecord& r = e.vm.variables[ref.variable];
    // The variable number is stored in 16 bits inside the item.
    s.pending[n] = make_variable_item(uint16_t(ref.variable), variable_payload(r, ref.whole_array, ref.element));
    return 0;
}

// Writes the pending blocks into the file; 0, or -1 after a report. The
// file is replaced as a whole, so a failure leaves the old one.
int write_save_file(Engine& e, const std::string& plain_name)
{
    SaveState& s = e.saves;
    const std::string path = native_save_path(e, plain_name);
    Bytes image;
    auto old = read_file_checked(path);
    // An existing file keeps its other blocks: update_save_image merges the pending blocks into
    // the old image.
    if (old) {
        uint32_t bad_dno = 0;
        auto update = update_save_image(*old, s.pending, bad_dno);
        if (!update) {
            const int code = update.error().code;
            // SAVE_BAD_DNO gets a notice naming the bad block number, not a script error.
            if (code == SAVE_BAD_DNO)
                notice(e, format_message("( DNO = %d ) 不正なDNO番号を検出しました。", {int64_t(bad_dno)}));
            else
                report_script_error(e, code == ERROR_SAVE_VERSION ? ERROR_SAVE_VERSION : ERROR_SAVE_MAGIC, true,
                                    {plain_name});
            return -1;
        }
        image = std::move(update->image);
    } else if (!is_missing_file_error(old.error().code)) {
        report_write_failure(e, plain_name, old.error());
        return -1;
    } else {
        image = build_save_image(s.pending, SAVE_TABLE_ENTRIES);
        // The folder is the path up to and including its last '/', so "save/a/b.dat" gives
        // "save/a/"; a path with no '/' gives an empty string.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        if (Status made = create_private_folders(folder); !made) {
            report_write_failure(e, plain_name, made.error());
            return -1;
        }
    }
    // The image is written in one replacement, so a failed write leaves the previous file in
    // place.
    if (Status written = replace_file_durably(path, image); !written) {
        report_write_failure(e, plain_name, written.error());
        return -1;
    }
    return 0;
}

int save_data(Engine& e, const BoundArguments& a)
{
    SaveState& s = e.saves;
    std::string layer_path;
    bool failed = false;
    const ObjectNode* layer = named_layer(e, a, SAVE["layer"], layer_path, failed);
    if (failed)
        return -1;
    std::optional<std::string> file;
    if (a.has(SAVE["file"]) && !(file = checked_file_name(e, SAVE_CODE, a.text(SAVE["file"]))))
        return -1;
    const std::optional<int64_t> slot = a.number(SAVE["memory_slot"]);
    // This value packs every memory slot into the pending MEMORY_SLOT_BLOCK and returns at once,
    // ignoring any block or file argument in the same call. A packing failure also asks the engine
    // to quit.
    if (slot == PACK_MEMORY_SLOTS) {
        auto block = pack_memory_slots(s.memory_slots);
        if (!block) {
            notice(e, "圧縮エラー.");
            e.set_quit_requested();
            return -1;
        }
        s.pending[MEMORY_SLOT_BLOCK] = std::move(*block);
        return 0;
    }
    if (slot && *slot >= MEMORY_SLOTS) {
        report_script_error(e, ERROR_ARGUMENT_RANGE, true,
                            {command_name(e, SAVE_CODE), argument_name(e, SAVE_CODE, SAVE["memory_slot"]), *slot,
                             int64_t(0), int64_t(MEMORY_SLOTS - 1)});
        return -1;
    }
    if (auto n = a.number(SAVE["block"])) {
        // A block that is already pending cannot be built again until it is written out or
        // discarded.
        if (!s.pending[size_t(*n)].empty()) {
            report_script_error(e, ERROR_SAVE_BLOCK_PENDING, true,
                                {command_name(e, SAVE_CODE), argument_name(e, SAVE_CODE, SAVE["block"]), *n});
            return -1;
        }
        if (build_block(e, a, uint32_t(*n), layer) < 0)
            return -1;
    }
    // With neither a file nor a slot, the new block stays pending for a later call to write.
    if (!file && !slot)
        return 0;
    if (slot) {
        // A memory-slot image gets SAVE_TABLE_ENTRIES - 2 table entries, two fewer than a new
        // file.
        s.memory_slots[size_t(*slot)] = build_save_image(s.pending, SAVE_TABLE_ENTRIES - 2);
    } else if (write_save_file(e, *file) < 0) {
        return -1;
    }
    // Pending blocks are freed only after a successful write, so after a failed write they stay
    // pending and a later call can write them again.
    release_pending(s);
    return 0;
}

}  // namespace

int cmd_save_data(Engine& e, const BoundArguments& a)
{
    try {
        return save_data(e, a);
    } catch (const std::bad_alloc&) {
        notice(e, "メモリ不足です.");
        return -1;
    }
}

int cmd_discard_save_blocks(Engine& e, const BoundArguments&)
{
    // Drops every pending block without writing any of them.
    release_pending(e.saves);
    return 0;
}

}  // namespace zv
