// The frame-set commands: load a frame set into a layer and show one of its
// frames, release it, and query its frame count and header values.
#include <memory>

#include "common/sjis.h"
#include "graphics/frame_set.h"
#include "graphics/graphics.h"
#include "graphics/image/image.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_record.h"
#include "shell/engine.h"
#include "vm/command_table.h"
#include "vm/object_tree.h"
#include "vm/scheduler.h"
#include "vm/evaluator.h"

namespace zv {

namespace {

constexpr int ERROR_NO_LAYER = 101250;

// The leaf named by arguments 0 and 1; reports 101250 when it is missing.
ObjectNode* frame_set_layer(Engine& e)
{
    std::string path;
    if (layer_argument_path(e, 0, path) < 0)
        return nullptr;
    ObjectNode* node = find_object(e, e.vm.trees.layers.root, path, FindMode::Leaf);
    if (!layer_of(node)) {
        report_script_error(e, ERROR_NO_LAYER, true, {path});
        return nullptr;
    }
    return node;
}

// Reads and checks a frame set file; reports and gives nothing on failure.
std::unique_ptr<FrameSet> read_frame_set(Engine& e, std::string_view file)
{
    const std::string name = sjis_plain_name(file);
    Bytes data;
    switch (e.files.read(name, data)) {
    case LookupStatus::Ok:
        break;
    case LookupStatus::NotFound:
        report_script_error(e, 104060, true, {std::string(file)});
        return nullptr;
    case LookupStatus::ReadFailed:
        report_script_error(e, 104010, true, {std::string(file)});
        return nullptr;
    case LookupStatus::ArchiveFailed:
        report_script_error(e, 901040, true, {std::string(file)});
        return nullptr;
    case LookupStatus::Reported:
        return nullptr;
    }
    auto parsed = parse_frame_set(std::move(data));
    if (!parsed.ok()) {
        report_script_error(e, 104010, true, {std::string(file)});
        return nullptr;
    }
    return std::make_unique<FrameSet>(std::move(parsed.value()));
}

}  // namespace

int cmd_frame_set_load(Engine& e)
{
    if (bind_arguments(e, CMD_FRAME_SET_LOAD) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    ObjectNode* node = frame_set_layer(e);
    if (!node)
        return -1;
    LayerRecord& layer = *layer_of(node);
    if (a.has(2)) {
        auto set = read_frame_set(e, a.text(2));
        if (!set)
            return -1;
        layer.frame_set = std::move(set);
    }
    if (auto index = a.number(3); index && layer.frame_set) {
        // The old area and the new one (a frame may have another size).
        mark_area_in_parents(node);
        ImageFailure failure;
        if (!decode_frame(*layer.frame_set, *index, layer.image, failure)) {
            report_script_error(e, failure.code ? failure.code : 100210, true, {std::string(a.text(2))});
            return -1;
        }
        e.graphics.redraw = true;
        mark_area_in_parents(node);
    }
    return 0;
}

int cmd_frame_set_release(Engine& e)
{
    if (bind_arguments(e, CMD_FRAME_SET_RELEASE) < 0)
        return -1;
    ObjectNode* node = frame_set_layer(e);
    if (!node)
        return -1;
    layer_of(node)->frame_set.reset();
    return 0;
}

int cmd_frame_set_query(Engine& e)
{
    if (bind_arguments(e, CMD_FRAME_SET_QUERY) < 0)
        return -1;
    const BoundArguments& a = e.vm.args;
    ObjectNode* node = frame_set_layer(e);
    if (!node || !a.has(2))
        return node ? 0 : -1;
    const FrameSet* set = layer_of(node)->frame_set.get();
    int64_t value = 0;
    if (set) {
        if (a.has(3))
            value = set->count;
        else if (a.has(4))
            value = set->header_values[0];
        else if (a.has(5))
            value = set->header_values[1];
        else if (a.has(6))
            value = set->header_values[2];
    }
    const ReferenceRegisters target = bound_reference(e, 2);
    return set_numeric_element(e, target.variable, target.element, value) != 0 ? -1 : 0;
}

}  // namespace zv
