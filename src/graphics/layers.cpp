// The layer model: records attached to layer-tree nodes, layer sets with
// their canvases, dirty tracking and release.
#include <new>

#include "common/format.h"
#include "common/sjis.h"
#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "graphics/layer_walk.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Merges one rectangle into a record's dirty area: the first mark of a
// frame replaces the area, later marks widen it.
void merge_dirty(LayerRecord& r, const LayerRect& area)
{
    // The first mark of a frame (mark_count 0, as reset_frame_marks leaves it) replaces whatever
    // rectangle was left from before; for example marks {0, 0, 9, 9} then {5, 5, 20, 20} give {0,
    // 0, 20, 20} with mark_count 2.
    if (r.mark_count == 0) {
        r.dirty_rect = area;
        r.mark_count = 1;
    } else {
        r.dirty_rect.widen(area);
        // The count stops at INT32_MAX instead of overflowing; the code here only ever tests it
        // against zero.
        if (r.mark_count < INT32_MAX)
            ++r.mark_count;
    }
    r.dirty = 1;
}

}  // namespace

LayerRect LayerRecord::rect() const
{
    // Bounds are inclusive: a 100 x 50 layer at (10, 20) gives {10, 20, 109, 69}. The wrapping add
    // keeps the result defined for any script position.
    return {x, y, wrapping_add(x, int64_t(width()) - 1), wrapping_add(y, int64_t(height()) - 1)};
}

LayerPayload::~LayerPayload()
{
    if (!record)
        return;
    // The count never drops below zero, and the record is deleted once this payload held its last
    // share.
    if (record->share_count > 0)
        --record->share_count;
    if (record->share_count <= 0)
        delete record;
}

// Reaches a record's E-mote slot by node; null when the node shows no layer.
std::unique_ptr<EmoteAttachment>* layer_emote_attachment(ObjectNode* node)
{
    LayerRecord* r = layer_of(node);
    return r ? &r->emote : nullptr;
}

LayerRecord* layer_of(const ObjectNode* node)
{
    if (!node)
        return nullptr;
    // payload_as gives null for a payload that is not a LayerPayload, so nodes of any other kind
    // answer null.
    const auto* p = node->payload_as<LayerPayload>();
    return p ? p->record : nullptr;
}

LayerRecord* attach_new_record(ObjectNode* node)
{
    if (!node)
        return nullptr;
    // Allocation failure returns null instead of throwing; make_layer_set turns that null into a
    // script error.
    auto* record = new (std::nothrow) LayerRecord;
    if (!record)
        return nullptr;
    auto* payload = new (std::nothrow) LayerPayload(record);
    if (!payload) {
        delete record;
        return nullptr;
    }
    // Replacing the payload destroys any earlier LayerPayload, which gives up that record's share.
    node->payload.reset(payload);
    return record;
}

LayerRecord* attach_shared_record(ObjectNode* node, LayerRecord* record)
{
    if (!node || !record)
        return nullptr;
    // The share count is raised only once the payload exists, so a failed allocation leaves the
    // shared record's count as it was.
    auto* payload = new (std::nothrow) LayerPayload(record);
    if (!payload)
        return nullptr;
    ++record->share_count;
    // The increment comes before the old payload goes, so re-attaching a record to a node that
    // already shows it moves the count 1 to 2 and back to 1, never to zero.
    node->payload.reset(payload);
    return record;
}

int allocate_canvas(Engine& e, LayerRecord& r, int32_t width, int32_t height)
{
    // Only the width is tested against MAX_IMAGE_SIDE; an oversized request also drops the pixels
    // the record had.
    if (width > MAX_IMAGE_SIDE) {
        show_notice(e, "", format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"), {width, height}));
        report_script_error(e, ERROR_NO_MEMORY, true);
        r.image.pixels.release();
        return -1;
    }
    // Sizes of zero or less are stored as given, so has_pixels() is false afterwards.
    if (width <= 0 || height <= 0) {
        r.image.pixels.release();
        r.image.width = width;
        r.image.height = height;
        return 0;
    }
    if (!r.image.allocate(width, height)) {
        show_notice(e, "", format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"), {"", width, height}));
        report_script_error(e, ERROR_NO_MEMORY_FOR_FILE, true, {""});
        return -1;
    }
    // A new canvas starts with every byte 0.
    r.image.clear();
    return 0;
}

LayerRecord* make_layer_set(Engine& e, ObjectNode* node, int32_t width, int32_t height)
{
    LayerRecord* r = attach_new_record(node);
    if (!r) {
        report_script_error(e, ERROR_NO_MEMORY, true);
        return nullptr;
    }
    // On a canvas failure the new record stays attached to the node; the failure has already been
    // reported.
    if (allocate_canvas(e, *r, width, height) != 0)
        return nullptr;
    r->full_present = 1;
    r->dirty = 1;
    // The whole canvas is dirty: a 640 x 480 set gets {0, 0, 639, 479}.
    r->dirty_rect = {0, 0, int64_t(width) - 1, int64_t(height) - 1};
    mark_subtree_dirty(node);
    return r;
}

LayerRecord* create_layer_set(Engine& e, std::string_view path, int32_t width, int32_t height, int64_t order_key)
{
    // With no layer-tree root nothing is created and nothing is reported.
    ObjectNode* root = e.vm.trees.layers.root;
    if (!root)
        return nullptr;
    ObjectNode* node = create_object(e, root, path, true, order_key);
    if (!node)
        return nullptr;
    return make_layer_set(e, node, width, height);
}

void mark_subtree_dirty(ObjectNode* node)
{
    // Starts at the node itself and climbs to the root; nodes without a record are skipped, not a
    // stop.
    for (ObjectNode* n = node; n; n = n->parent) {
        LayerRecord* r = layer_of(n);
        if (!r)
            continue;
        const LayerRect area = r->rect();
        r->subtree_changed = 1;
        // On a record's first mark the area runs from (0, 0) to its rect's right and bottom, so a
        // 100 x 50 layer at (10, 20) marks {0, 0, 109, 69}; later marks merge the rect itself,
        // {10, 20, 109, 69}.
        if (r->mark_count == 0)
            merge_dirty(*r, {0, 0, area.right, area.bottom});
        else
            merge_dirty(*r, area);
    }
}

void mark_area_in_parents(ObjectNode* node)
{
    // Each step marks the child's rectangle in its parent; the climb ends at the first child or
    // parent without a record.
    for (ObjectNode* child = node; child && child->parent; child = child->parent) {
        const LayerRecord* c = layer_of(child);
        LayerRecord* p = layer_of(child->parent);
        if (!c || !p)
            return;
        const LayerRect area = c->rect();
        // A rectangle wholly outside the parent's 0..width-1 by 0..height-1 is skipped for that
        // parent only and the climb goes on; one partly outside is merged unclipped.
        if (area.left >= p->width() || area.top >= p->height() || area.right < 0 || area.bottom < 0)
            continue;
        p->subtree_changed = 1;
        merge_dirty(*p, area);
    }
}

void apply_pending_attributes(Engine& e, ObjectNode* first)
{
    walk_layers(first, [&](ObjectNode* n) {
        LayerRecord* r = layer_of(n);
        if (!r)
            return;
        bool changed = false;
        // Each pending flag is consumed even when its value matches the current one; only a real
        // change asks for a redraw.
        if (r->pending_visible_set) {
            r->pending_visible_set = 0;
            if (r->pending_visible != r->visible) {
                r->visible = r->pending_visible;
                changed = true;
            }
        }
        if (r->pending_opacity_set) {
            r->pending_opacity_set = 0;
            if (r->pending_opacity != r->opacity) {
                r->opacity = r->pending_opacity;
                changed = true;
            }
        }
        if (changed) {
            e.graphics.redraw = true;
            mark_area_in_parents(n);
        }
    });
}

void reset_frame_marks(ObjectNode* first)
{
    // After this the next merge_dirty of each record replaces its dirty rectangle, and
    // present_rect is empty again.
    walk_layers(first, [](ObjectNode* n) {
        if (LayerRecord* r = layer_of(n)) {
            r->mark_count = 0;
            r->subtree_changed = 0;
            r->dirty = 0;
            r->present_rect.set_empty();
        }
    });
}

void free_layer_node(Engine& e, ObjectNode* node)
{
    if (!node)
        return;
    GraphicsState& g = e.graphics;
    // Display roots and flags are cleared over the whole subtree first, while its nodes still
    // exist.
    walk_subtree(node, [&](ObjectNode* n) {
        LayerRecord* r = layer_of(n);
        // Every display-root slot that points at a node being freed is nulled, and that node's
        // record stops counting as a display root.
        for (ObjectNode*& root : g.display_roots)
            if (root == n) {
                root = nullptr;
                if (r)
                    r->is_display_root = 0;
            }
        // A record still shown by another node keeps its text-target flag; only a record at its
        // last share loses it.
        if (r)
            if (r->share_count <= 1)
                r->is_text_target = 0;
    });
    free_object_subtree(node);
}

}  // namespace zv

namespace zv {

PixelImage* layer_pixels(ObjectNode* node)
{
    LayerRecord* r = layer_of(node);
    // Null both for nodes without a record and for records whose buffer is missing or holds fewer
    // than width x height pixels.
    return r && r->has_pixels() ? &r->image : nullptr;
}

void set_layer_text_target(ObjectNode* node, bool on)
{
    if (LayerRecord* r = layer_of(node))
        r->is_text_target = on ? 1 : 0;
}

void mark_layer_drawn(ObjectNode* node)
{
    // Only the node's rectangle in its ancestors is marked, not the node's own dirty area.
    if (layer_of(node))
        mark_area_in_parents(node);
}

}  // namespace zv
