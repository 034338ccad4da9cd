// The frame-set commands: load a frame set into a layer and show one of its
// frames, release it, and query its frame count and header values.
#include <memory>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/frame_set.h"
#include "graphics/graphics.h"
#include "graphics/image/image.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_record.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments LOAD{"frame_set_load"};
constexpr CommandArguments QUERY{"frame_set_query"};

namespace {

// The three commands name their layer alike: a name, then its number.
constexpr int LAYER_NAME = LOAD["name"];
static_assert(LOAD["number"] == LAYER_NAME + 1 && QUERY["name"] == LAYER_NAME && QUERY["number"] == LAYER_NAME + 1 &&
              argument_id("frame_set_release", "name") == LAYER_NAME &&
              argument_id("frame_set_release", "number") == LAYER_NAME + 1);

// The leaf named by the layer name and number; reports 101250 when it is
// missing.
ObjectNode* frame_set_layer(Engine& e, const BoundArguments& a, int command)
{
    std::string path;
    if (layer_argument_path(e, a, LAYER_NAME, path) < 0)
        return nullptr;
    ObjectNode* node = find_object(e, e.vm.trees.layers.root, path, FindMode::Leaf);
    if (!layer_of(node)) {
        report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, command), path});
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
        report_script_error(e, ERROR_FILE_MISSING, true, {std::string(file)});
        return nullptr;
    case LookupStatus::ReadFailed:
        report_script_error(e, ERROR_FILE_READ, true, {std::string(file)});
        return nullptr;
    case LookupStatus::ArchiveFailed:
        report_script_error(e, ERROR_CANNOT_OPEN, true, {std::string(file)});
        return nullptr;
    case LookupStatus::Reported:
        return nullptr;
    }
    auto parsed = parse_frame_set(std::move(data));
    if (!parsed.ok()) {
        report_script_error(e, ERROR_FILE_READ, true, {std::string(file)});
        return nullptr;
    }
    return std::make_unique<FrameSet>(std::move(parsed.value()));
}

}  // namespace

int cmd_frame_set_load(Engine& e, const BoundArguments& a)
{
    ObjectNode* node = frame_set_layer(e, a, command_code("frame_set_load"));
    if (!node)
        return -1;
    LayerRecord& layer = *layer_of(node);
    if (a.has(LOAD["file"])) {
        auto set = read_frame_set(e, a.text(LOAD["file"]));
        if (!set)
            return -1;
        layer.frame_set = std::move(set);
    }
    if (auto index = a.number(LOAD["frame"]); index && layer.frame_set) {
        // The old area and the new one (a frame may have another size).
        mark_area_in_parents(node);
        if (Status decoded = decode_frame(*layer.frame_set, *index, layer.image); !decoded.ok()) {
            report_script_error(e, decoded.error().code, true, {std::string(a.text(LOAD["file"]))});
            return -1;
        }
        e.graphics.redraw = true;
        mark_area_in_parents(node);
    }
    return 0;
}

int cmd_frame_set_release(Engine& e, const BoundArguments& a)
{
    ObjectNode* node = frame_set_layer(e, a, command_code("frame_set_release"));
    if (!node)
        return -1;
    layer_of(node)->frame_set.reset();
    return 0;
}

int cmd_frame_set_query(Engine& e, const BoundArguments& a)
{
    ObjectNode* node = frame_set_layer(e, a, command_code("frame_set_query"));
    if (!node || !a.has(QUERY["result"]))
        return node ? 0 : -1;
    const FrameSet* set = layer_of(node)->frame_set.get();
    int64_t value = 0;
    if (set) {
        if (a.has(QUERY["frame_count"]))
            value = set->count;
        else if (a.has(QUERY["header_value_1"]))
            value = set->header_values[0];
        else if (a.has(QUERY["header_value_2"]))
            value = set->header_values[1];
        else if (a.has(QUERY["header_value_3"]))
            value = set->header_values[2];
    }
    const ReferenceRegisters target = bound_reference(e, QUERY["result"]);
    return set_numeric_element(e, target.variable, target.element, value) != 0 ? -1 : 0;
}

}  // namespace zv
