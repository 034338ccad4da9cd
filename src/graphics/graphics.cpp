// Graphics state and the per-frame steps: start-up of the layer tree's
// records, pending attributes, drawing each display object's root, and
// what presentation reads back.
#include "graphics/graphics.h"

#include "graphics/layer_record.h"
#include "graphics/pixel/pixel_ops.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

ObjectNode* first_layer(const Engine& e)
{
    const ObjectNode* root = e.vm.trees.layers.root;
    return root ? root->first_child : nullptr;
}

const LayerRecord* root_record(const Engine& e, int index)
{
    if (index < 0 || index >= 4)
        return nullptr;
    return layer_of(e.graphics.display_roots[size_t(index)]);
}

}  // namespace

int init_graphics(Engine& e)
{
    GraphicsState& g = e.graphics;
    g.ops = &pixel::pixel_ops(pixel::best_isa(e.settings.allow_sse, e.settings.allow_sse2));
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return -1;

    const auto width = int32_t(std::min<uint32_t>(e.displays[0].width, INT32_MAX));
    const auto height = int32_t(std::min<uint32_t>(e.displays[0].height, INT32_MAX));
    // The tree's root carries a record of the main display's size, without
    // pixels: the rectangle that marks of "W0" are clipped against.
    LayerRecord* top = attach_new_record(root);
    if (!top) {
        report_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    top->image.width = width;
    top->image.height = height;

    ObjectNode* w0 = find_object(e, root, "W0", FindMode::Group);
    LayerRecord* r = w0 ? make_layer_set(e, w0, width, height) : create_layer_set(e, "W0", width, height, 1);
    if (!r)
        return -1;
    set_display_root(e, 0, w0 ? w0 : find_object(e, root, "W0", FindMode::Group));
    return 0;
}

void apply_pending_attributes(Engine& e)
{
    apply_pending_attributes(e, first_layer(e));
}

void reset_frame_marks(Engine& e)
{
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return;
    // The root record collects the marks of "W0"; it is never composed but
    // is kept clean like the rest.
    reset_frame_marks(root);
}

int draw_display(Engine& e, int index)
{
    const int quit = e.quit_requested() ? 1 : 0;
    if (index < 0 || index >= 4 || !e.displays[size_t(index)].in_use)
        return quit;
    ObjectNode* node = e.graphics.display_roots[size_t(index)];
    LayerRecord* r = layer_of(node);
    if (!r || !r->visible)
        return quit;
    // With GPU layer drawing, a redraw first draws the GPU layers (into the
    // direct frame source layer), and the whole root is composed again.
    if (index == 0 && e.graphics.redraw && e.hooks.draw_gpu_frame && e.hooks.draw_gpu_frame(e)) {
        r->full_present = 1;
        r->dirty = 1;
        r->subtree_changed = 1;
        r->dirty_rect = LayerRect{0, 0, int64_t(r->width()) - 1, int64_t(r->height()) - 1};
    }
    e.displays[size_t(index)].presented = true;
    if (r->subtree_changed && compose_layer_set(e, node, false) < 0)
        return -1;
    return e.quit_requested() ? 1 : 0;
}

const PixelImage* display_canvas(const Engine& e, int index)
{
    const LayerRecord* r = root_record(e, index);
    return r && r->visible && r->has_pixels() ? &r->image : nullptr;
}

DisplayRootInfo display_root_info(const Engine& e, int index)
{
    DisplayRootInfo info;
    const LayerRecord* r = root_record(e, index);
    if (!r)
        return info;
    info.exists = true;
    info.visible = r->visible != 0;
    info.subtree_changed = r->subtree_changed != 0;
    info.left = r->present_rect.left;
    info.top = r->present_rect.top;
    info.right = r->present_rect.right;
    info.bottom = r->present_rect.bottom;
    info.x = r->x;
    info.y = r->y;
    info.width = r->width();
    info.height = r->height();
    return info;
}

void clear_display_changes(Engine& e, int index)
{
    if (index < 0 || index >= 4)
        return;
    if (LayerRecord* r = layer_of(e.graphics.display_roots[size_t(index)])) {
        r->present_rect.set_empty();
        r->subtree_changed = 0;
    }
}

void set_display_root(Engine& e, int index, ObjectNode* node)
{
    if (index < 0 || index >= 4)
        return;
    ObjectNode*& slot = e.graphics.display_roots[size_t(index)];
    if (LayerRecord* old = layer_of(slot)) {
        bool elsewhere = false;
        for (size_t i = 0; i < 4; ++i)
            elsewhere |= i != size_t(index) && e.graphics.display_roots[i] == slot;
        if (!elsewhere)
            old->is_display_root = 0;
    }
    slot = nullptr;
    LayerRecord* r = layer_of(node);
    if (!r)
        return;
    slot = node;
    r->is_display_root = 1;
    r->full_present = 1;
    mark_subtree_dirty(node);
}

bool layer_placement(const ObjectNode* node, int64_t& x, int64_t& y, const PixelImage*& pixels)
{
    const LayerRecord* r = layer_of(node);
    if (!r)
        return false;
    x = r->x;
    y = r->y;
    for (const ObjectNode* up = node->parent; up && up->parent; up = up->parent)
        if (const LayerRecord* a = layer_of(up)) {
            x += a->x;
            y += a->y;
        }
    pixels = r->has_pixels() ? &r->image : nullptr;
    return true;
}

}  // namespace zv
