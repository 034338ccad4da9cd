// The load command: one block from a save file or a memory slot into a
// variable, a layer, a class of variables, or (block 1024 of a file) the
// memory slots.
#include <new>
#include <vector>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "graphics/graphics.h"
#include "persist/persist.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "saves/saves.h"
#include "saves/variable_payload.h"
#include "vm/vm.h"

namespace zv {
namespace {

constexpr CommandArguments LOAD{"load_data"};
constexpr int LOAD_CODE = command_code("load_data");

void notice(Engine& e, std::string_view utf8) { show_notice(e, "", utf8_to_sjis(utf8)); }

// The notice for data that does not unpack, by the codec its kind uses.
void uncompress_notice(Engine& e, int code)
{
    notice(e, code == SAVE_UNCOMPRESS ? "Uncompress Error." : code == SAVE_SNP_UNCOMPRESS ? "Snp Uncompress Error."
                                                                                           : "Load Error.");
}

int load_data(Engine& e, const BoundArguments& a)
{
    SaveState& s = e.saves;
    // 1. The target layer.
    std::string layer_path;
    ObjectNode* layer = nullptr;
    if (a.has(LOAD["layer"])) {
        std::string name(a.text(LOAD["layer"]));
        if (auto n = a.number(LOAD["number"]))
            name += "." + std::to_string(*n);
        if (!(layer = find_named_layer(e, name, layer_path))) {
            report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, LOAD_CODE), name});
            return -1;
        }
    }
    // 2. The source: a memory slot or the file.
    Bytes file_image;
    std::string_view image;
    std::string source;
    const bool from_slot = a.has(LOAD["memory_slot"]);
    if (from_slot) {
        const int64_t k = a.number_or(LOAD["memory_slot"], 0);
        if (k >= MEMORY_SLOTS) {
            report_script_error(e, ERROR_ARGUMENT_RANGE, true,
                                {command_name(e, LOAD_CODE), argument_name(e, LOAD_CODE, LOAD["memory_slot"]), k,
                                 int64_t(0), int64_t(MEMORY_SLOTS - 1)});
            return -1;
        }
        image = s.memory_slots[size_t(k)];
        source = "(mem)";
    } else {
        const std::string_view given = a.text(LOAD["file"]);
        auto plain = save_file_name(given);
        if (!plain) {
            report_script_error(e, plain.error().code, true, {command_name(e, LOAD_CODE), given});
            return -1;
        }
        source = *plain;
        const std::string folder = e.saves.folder.empty() ? std::string("save/") : e.saves.folder;
        auto read = read_file_checked(folder + native_relative_path(*plain));
        if (!read) {
            report_script_error(e, ERROR_SAVE_OPEN, true,
                                {command_name(e, LOAD_CODE), argument_name(e, LOAD_CODE, LOAD["file"]), source});
            return -1;
        }
        file_image = std::move(*read);
        image = file_image;
    }
    // 3. Header and table entry.
    auto header = parse_save_header(image);
    if (!header) {
        report_script_error(e, header.error().code == ERROR_SAVE_VERSION ? ERROR_SAVE_VERSION : ERROR_SAVE_MAGIC,
                            true, {source});
        return -1;
    }
    const auto n = uint32_t(a.number_or(LOAD["block"], 0));
    auto block = find_save_block(image, *header, n);
    if (!block) {
        if (block.error().code == ERROR_SAVE_NO_BLOCK) {
            report_script_error(e, ERROR_SAVE_NO_BLOCK, true,
                                {command_name(e, LOAD_CODE), argument_name(e, LOAD_CODE, LOAD["block"])});
            return 0;
        }
        notice(e, "Load Error.");
        return -1;
    }
    // A file with any damaged block is not trusted for this one either.
    if (!check_save_blocks(image, *header)) {
        notice(e, "Load Error.");
        return -1;
    }
    // 4. Block 1024 of a file: the memory slots, all or none.
    if (n == MEMORY_SLOT_BLOCK && !from_slot) {
        auto slots = unpack_memory_slots(block->data);
        if (!slots) {
            notice(e, "Load Error.");
            return -1;
        }
        for (int k = 0; k < MEMORY_SLOTS; ++k)
            s.memory_slots[size_t(k)] = std::move((*slots)[size_t(k)]);
        return 0;
    }
    // 6. A class: every item restores its own variable, then the turn ends.
    // All items are unpacked and checked before the first is applied, so
    // that a damaged item leaves every variable of the class as it was.
    if (block->kind == SAVE_ITEM_CLASS) {
        auto items = parse_class_items(block->data);
        if (!items) {
            notice(e, "Snp Uncompress Error.");
            return -1;
        }
        std::vector<Bytes> payloads;
        payloads.reserve(items->size());
        for (const SaveItem& item : *items) {
            auto payload = unpack_item(item);
            if (!payload) {
                uncompress_notice(e, payload.error().code);
                return -1;
            }
            payloads.push_back(std::move(*payload));
        }
        std::vector<VariableRestore> restores(items->size());
        for (size_t i = 0; i < items->size(); ++i)
            if (check_variable_restore(e, (*items)[i].number, true, 0, payloads[i], source, restores[i]) < 0)
                return -1;
        for (const VariableRestore& r : restores)
            apply_variable_restore(e, r);
        return 1;
    }
    if (block->kind != SAVE_ITEM_VARIABLE && block->kind != SAVE_ITEM_LAYER) {
        report_script_error(e, ERROR_DAMAGED_CODE, true);
        return -1;
    }
    // 7. One item into the layer or the variable.
    if (layer && block->kind == SAVE_ITEM_VARIABLE) {
        report_script_error(e, ERROR_SAVE_NOT_LAYER_ITEM, true);
        return -1;
    }
    if (!layer && block->kind == SAVE_ITEM_LAYER) {
        report_script_error(e, ERROR_SAVE_LAYER_ITEM, true);
        return -1;
    }
    auto payload = unpack_item(*block);
    if (!payload) {
        uncompress_notice(e, payload.error().code);
        return -1;
    }
    if (layer) {
        auto saved = parse_layer_payload(*payload);
        if (!saved) {
            report_script_error(e, saved.error().code == ERROR_SAVE_NOT_A_LAYER ? ERROR_SAVE_NOT_A_LAYER : ERROR_DAMAGED_CODE,
                                true);
            return -1;
        }
        if (restore_saved_layer(e, layer, layer_path, saved->attributes.width, saved->attributes.height,
                                saved->pixels) < 0)
            return -1;
        e.hooks.restart_frame_clock(e);
        return 0;
    }
    const ReferenceRegisters ref = bound_reference(e, LOAD["variable"]);
    VariableRestore restore;
    if (check_variable_restore(e, ref.variable, ref.whole_array, ref.element, *payload, source, restore) < 0)
        return -1;
    apply_variable_restore(e, restore);
    return 0;
}

}  // namespace

int cmd_load_data(Engine& e, const BoundArguments& a)
{
    try {
        return load_data(e, a);
    } catch (const std::bad_alloc&) {
        notice(e, "[Load]メモリ不足エラーです。");
        return -1;
    }
}

}  // namespace zv
