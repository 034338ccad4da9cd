// Layers as save files hold them: the picture and the record's visible
// attributes out, a fresh layer with the saved picture back in.
#include <cstring>

#include "engine/engine.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"

namespace zv {

// Resolves `name` against the current layer path into `path`, which the caller gets back even when
// the lookup fails. A kind of 1 searches for a group and any other kind for a leaf. The result is
// null when the tree has no root, the path is refused, nothing is found, or the node found has no
// layer record.
ObjectNode* find_named_layer(Engine& e, std::string_view name, std::string& path)
{
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return nullptr;
    const int kind = normalize_object_path(e, path, name, e.vm.trees.layers.current_path, false);
    if (kind < 0)
        return nullptr;
    ObjectNode* node = find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf);
    return node && layer_of(node) ? node : nullptr;
}

// Fills `out` and `pixels` from the node's record and is false only when there is no record.
// `pixels` is always cleared first and then holds width * 4 * height bytes, or nothing when either
// side is zero; for example, a 3 x 2 layer gives 24 bytes.
bool saved_layer_of(const ObjectNode* node, SavedLayerAttributes& out, std::string& pixels)
{
    const LayerRecord* r = layer_of(node);
    if (!r)
        return false;
    out.width = r->width();
    out.height = r->height();
    out.x = r->x;
    out.y = r->y;
    out.user_value_1 = r->user_value_1;
    out.user_value_2 = r->user_value_2;
    out.opacity = r->opacity;
    out.has_alpha = r->has_alpha();
    out.blend_mode = r->blend_mode;
    out.visible = r->visible;
    pixels.clear();
    // A layer without pixels (an empty 1 x 1 layer) is saved as transparent.
    if (r->width() > 0 && r->height() > 0) {
        pixels.assign(size_t(r->width()) * 4 * size_t(r->height()), '\0');
        if (r->has_pixels())
            std::memcpy(pixels.data(), r->image.pixels.data(), pixels.size());
    }
    return true;
}

int restore_saved_layer(Engine& e, ObjectNode* node, const std::string& path, int32_t width, int32_t height,
                        std::string_view pixels)
{
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root || !node)
        return -1;
    // The old area is marked while the node can still be reached. `node` must not be used after
    // the free, and a failure past this point leaves the layer removed with nothing in its place.
    mark_area_in_parents(node);
    free_layer_node(e, node);
    ObjectNode* fresh = create_object(e, root, path, false, 1);
    if (!fresh)
        return -1;
    LayerRecord* r = attach_new_record(fresh);
    if (!r) {
        report_script_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    if (allocate_canvas(e, *r, width, height) != 0)
        return -1;
    // Saved bytes of any other length are skipped, and the canvas keeps whatever allocate_canvas
    // gave it; a 3 x 2 canvas takes exactly 24 bytes.
    if (r->has_pixels() && pixels.size() == size_t(width) * 4 * size_t(height))
        std::memcpy(r->image.pixels.data(), pixels.data(), pixels.size());
    r->full_present = 1;
    mark_subtree_dirty(fresh);
    mark_area_in_parents(fresh);
    e.graphics.redraw = true;
    return 0;
}

}  // namespace zv
