// Composition: the dirty rectangle of a layer set's canvas is redrawn from
// its children, bottom up, each blended with the row operation of its
// blend mode. An opaque child covering the whole rectangle hides everything
// below it; nested layer sets are composed into their own canvases first.
// The blits of a canvas run band by band, shared among the worker pool.
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/layer_record.h"
#include "graphics/layer_walk.h"
#include "graphics/pixel/pixel_ops.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Opacity and rule progress are stored as written by the set operator;
// values beyond 0..256 draw as the nearest end of the range, and blend
// modes beyond the table draw as the last mode, so no value can index past
// a dispatch or weight table.
int opacity_of(const LayerRecord& r) { return std::clamp<int>(r.opacity, 0, 256); }
int progress_of(const LayerRecord& r) { return std::clamp<int>(r.rule_progress, 0, 256); }
int mode_of(const LayerRecord& r) { return std::min<int>(r.blend_mode, pixel::BLEND_MODE_COUNT - 1); }

bool has_rule(const LayerRecord& r) { return !r.rule_layer_path.empty(); }

bool covers(const LayerRect& outer, const LayerRect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool is_occluder(const LayerRecord& r, const LayerRect& dirty)
{
    return r.visible != 0 && r.blend_mode == 0 && opacity_of(r) == 256 && !r.has_alpha() &&
           (!has_rule(r) || progress_of(r) == 256) && covers(r.rect(), dirty);
}

// One blit: rows of a rectangle, each combined by one row operation, or
// cleared when it has none. `top` is the canvas row of its first row.
struct Blit {
    uint8_t* dst = nullptr;
    size_t dst_pitch = 0;
    const uint8_t* src = nullptr;
    size_t src_pitch = 0;
    const uint8_t* rule = nullptr;
    size_t rule_pitch = 0;
    size_t bytes = 0;
    int64_t top = 0;
    int64_t rows = 0;
    int opacity = 256;
    pixel::RowOp op = nullptr;
    pixel::RuleOp rule_op = nullptr;
    void (*clear)(uint8_t* row, size_t bytes) = nullptr;
    std::array<int32_t, 256> weights{};

    // Its rows that fall on the canvas rows first .. end - 1.
    void run(int64_t first, int64_t end) const
    {
        for (int64_t k = std::max<int64_t>(first - top, 0), last = std::min(end - top, rows); k < last; ++k) {
            uint8_t* d = dst + size_t(k) * dst_pitch;
            const uint8_t* s = src + size_t(k) * src_pitch;
            if (clear)
                clear(d, bytes);
            else if (rule_op)
                rule_op(d, s, rule + size_t(k) * rule_pitch, weights.data(), bytes);
            else
                op(d, s, opacity, bytes);
        }
    }
};

// The blits of one canvas run band by band: every blit of a band of rows
// before the next band, so the band of the canvas stays in the cache while
// the layers are laid on it, instead of the whole canvas being read and
// written once per layer. Rows are independent, so the result is the same
// in any order. Worker k takes bands k, k + n, k + 2n, ...; without a pool
// the bands run here.
void run_blits(Engine& e, const std::vector<Blit>& blits, int64_t top, int64_t bottom, size_t row_bytes)
{
    if (blits.empty())
        return;
    // About 128 KiB of canvas per band.
    const int64_t band = std::max<int64_t>(1, int64_t((size_t(128) << 10) / std::max<size_t>(row_bytes, 1)));
    const int64_t bands = (bottom - top + band) / band;
    auto run_bands = [&](int64_t first_band, int64_t step) {
        for (int64_t k = first_band; k < bands; k += step) {
            const int64_t y = top + k * band, end = std::min(y + band, bottom + 1);
            for (const Blit& b : blits)
                b.run(y, end);
        }
    };
    const int n = e.workers.size();
    if (n <= 1 || bands < 2) {
        run_bands(0, 1);
        return;
    }
    e.workers.run_all([&run_bands, n](int k) { run_bands(k, n); });
}

// The rule layer a child names, or none when it names none that exists.
// -1 when the path is refused (reported by the normaliser).
int find_rule_layer(Engine& e, const LayerRecord& child, std::string& path, const LayerRecord*& rule)
{
    rule = nullptr;
    ObjectTree& tree = e.vm.trees.layers;
    if (normalize_object_path(e, path, child.rule_layer_path, tree.current_path, false) < 0)
        return -1;
    const LayerRecord* r = layer_of(find_object(e, tree.root, path, FindMode::Leaf));
    if (r && r->has_pixels())
        rule = r;
    return 0;
}

int blit_child(Engine& e, LayerRecord& g, const ObjectNode& node, const LayerRecord& c, const LayerRect& dirty,
               std::vector<Blit>& blits)
{
    const LayerRect area = c.rect();
    const int64_t left = std::max(area.left, dirty.left), top = std::max(area.top, dirty.top);
    const int64_t right = std::min(area.right, dirty.right), bottom = std::min(area.bottom, dirty.bottom);
    const int64_t sx = left - c.x, sy = top - c.y;

    const LayerRecord* rule = nullptr;
    std::string rule_path;
    if (has_rule(c) && find_rule_layer(e, c, rule_path, rule) < 0)
        return -1;
    if (!c.has_pixels())
        return 0;

    const pixel::PixelOps& ops = *e.graphics.ops;
    const int mode = mode_of(c);
    const int opacity = opacity_of(c);
    const bool full = opacity == 256;
    Blit b;
    b.top = top;
    b.dst = g.image.row(int32_t(top)) + size_t(left) * 4;
    b.dst_pitch = g.image.pitch();
    b.src = c.image.row(int32_t(sy)) + size_t(sx) * 4;
    b.src_pitch = c.image.pitch();
    b.bytes = size_t(right - left + 1) * 4;
    b.rows = bottom - top + 1;
    b.opacity = opacity;
    if (rule && progress_of(c) < 256) {
        if (rule->width() != c.width() || rule->height() != c.height()) {
            report_script_error(e, ERROR_RULE_SIZE, true,
                                {node.name, c.width(), c.height(), rule_path, rule->width(), rule->height()});
            return -1;
        }
        pixel::build_rule_weights(b.weights.data(), progress_of(c), c.rule_softness, opacity);
        b.rule = rule->image.row(int32_t(sy)) + size_t(sx) * 4;
        b.rule_pitch = rule->image.pitch();
        b.rule_op = c.has_alpha() ? ops.rule_alpha[mode] : ops.rule[mode][full];
    } else {
        b.op = c.has_alpha() ? ops.alpha[mode][full] : ops.opaque[mode][full];
    }
    if (b.op || b.rule_op)
        blits.push_back(b);
    return 0;
}

}  // namespace

int compose_layer_set(Engine& e, ObjectNode* node, bool nested)
{
    LayerRecord* g = layer_of(node);
    if (!g)
        return 0;
    g->image.has_alpha = !nested;
    if (!g->has_pixels() || !g->dirty)
        return 0;

    LayerRect& d = g->dirty_rect;
    d.left = std::clamp<int64_t>(d.left, 0, g->width() - 1);
    d.right = std::clamp<int64_t>(d.right, 0, g->width() - 1);
    d.top = std::clamp<int64_t>(d.top, 0, g->height() - 1);
    d.bottom = std::clamp<int64_t>(d.bottom, 0, g->height() - 1);
    // A rectangle whose edges crossed (a mark left of the canvas, say)
    // covers nothing; filling it would run backwards.
    if (d.empty())
        return 0;
    g->present_rect.widen(d);
    if (g->full_present) {
        g->full_present = 0;
        g->present_rect = {0, 0, int64_t(g->width()) - 1, int64_t(g->height()) - 1};
    }

    ObjectNode* start = nullptr;
    for (ObjectNode* c = node->last_child; c && !start; c = c->prev_sibling)
        if (const LayerRecord* r = layer_of(c); r && is_occluder(*r, d))
            start = c;
    const size_t row_bytes = size_t(d.right - d.left + 1) * 4;
    std::vector<Blit> blits;
    if (!start) {
        Blit clear;
        clear.clear = e.graphics.ops->fill_zero;
        clear.dst = g->image.row(int32_t(d.top)) + size_t(d.left) * 4;
        clear.dst_pitch = g->image.pitch();
        clear.bytes = row_bytes;
        clear.top = d.top;
        clear.rows = d.bottom - d.top + 1;
        blits.push_back(clear);
        start = node->first_child;
    }

    for (ObjectNode* c = start; c; c = c->next_sibling) {
        LayerRecord* r = layer_of(c);
        if (!r)
            continue;
        // A nested set is composed into its own canvas before the blits of
        // this one run; a failure still draws the children before it.
        if (c->is_group && compose_layer_set(e, c, true) < 0) {
            run_blits(e, blits, d.top, d.bottom, row_bytes);
            return -1;
        }
        if (!r->visible || r->opacity == 0 || (has_rule(*r) && r->rule_progress == 0))
            continue;
        const LayerRect area = r->rect();
        if (!(area.left <= d.right && area.top <= d.bottom && area.right >= d.left && area.bottom >= d.top))
            continue;
        if (r->texture_kind != 0)
            continue;
        if (blit_child(e, *g, *c, *r, d, blits) < 0) {
            run_blits(e, blits, d.top, d.bottom, row_bytes);
            return -1;
        }
        r->drawn = 1;
    }
    run_blits(e, blits, d.top, d.bottom, row_bytes);
    return 0;
}

}  // namespace zv
