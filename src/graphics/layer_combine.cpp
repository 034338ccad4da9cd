// The operations of the image command that combine or restructure layers:
// pasting with alpha-correct blending, cross-fades, rule transitions into a
// layer, masks by pixel equality, trimming transparent borders, extending
// or cropping the canvas, and swapping two layers.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "graphics/image_process.h"
#include "graphics/layer_record.h"
#include "graphics/pixel/pixel_ops.h"

namespace zv {

namespace {

int opacity_of(const LayerRecord& r) { return std::clamp<int>(r.opacity, 0, 256); }

// The intersection of a placed picture put at (x, y) with the target: the
// target's start column and row, the placed picture's start column and
// row, the width and the row count.
struct PlacementRect {
    int64_t target_x = 0, target_y = 0, placed_x = 0, placed_y = 0, width = 0, rows = 0;
    bool empty() const { return width <= 0 || rows <= 0; }
};

PlacementRect clip_placement(const LayerRecord& target, int64_t placed_width, int64_t placed_height, int64_t x,
                             int64_t y)
{
    PlacementRect p;
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + placed_width, target.width());
    const int64_t bottom = std::min<int64_t>(y + placed_height, target.height());
    p.target_x = left;
    p.target_y = top;
    p.placed_x = left - x;
    p.placed_y = top - y;
    p.width = right - left;
    p.rows = bottom - top;
    return p;
}

uint8_t* at(LayerRecord& r, int64_t x, int64_t y) { return r.image.row(int32_t(y)) + size_t(x) * 4; }
const uint8_t* at(const LayerRecord& r, int64_t x, int64_t y) { return r.image.row(int32_t(y)) + size_t(x) * 4; }

// The rule transition of one pixel from s0 to s1 with the rule weight w.
void rule_pixel(uint8_t* out, const uint8_t* s0, const uint8_t* s1, int32_t w)
{
    for (int c = 0; c < 4; ++c)
        out[c] = w > 1 ? uint8_t(s1[c] - ((w * (s1[c] - s0[c])) >> 8)) : s1[c];
}

}  // namespace

void run_placement(Engine& e, const PlacementJob& job)
{
    const int target_index = job.selector == 36 ? 2 : job.selector == 37 ? 3 : 1;
    const LayerRecord* s = layer_of(job.layers[0]);
    LayerRecord* t = layer_of(job.layers[target_index]);
    if (!s || !t)
        return;
    if (job.selector == 34 && opacity_of(*s) == 0)
        return;
    t->image.has_alpha = true;

    // The extra layers that 36 and 37 read at the source's positions limit
    // the placed rectangle to what they hold.
    const LayerRecord* second = layer_of(job.layers[1]);
    const LayerRecord* rule = layer_of(job.layers[2]);
    int64_t placed_w = s->width(), placed_h = s->height();
    if (job.selector == 36 || job.selector == 37) {
        if (!second || !second->has_pixels() || (job.selector == 37 && (!rule || !rule->has_pixels())))
            return;
        placed_w = std::min<int64_t>(placed_w, second->width());
        placed_h = std::min<int64_t>(placed_h, second->height());
        if (job.selector == 37) {
            placed_w = std::min<int64_t>(placed_w, rule->width());
            placed_h = std::min<int64_t>(placed_h, rule->height());
        }
    }
    if (!s->has_pixels() || !t->has_pixels())
        return;
    const PlacementRect p = clip_placement(*t, placed_w, placed_h, job.x, job.y);
    if (p.empty())
        return;

    const pixel::PixelOps& ops = *e.graphics.ops;
    const size_t bytes = size_t(p.width) * 4;
    std::array<int32_t, 256> weights{};
    const int64_t progress = std::min<int64_t>(job.p1, 255);
    if (job.selector == 37)
        pixel::build_rule_weights(weights.data(), int(256 - std::max<int64_t>(progress, 0)), job.p2, 256);
    // A weight below 0 mixes nothing of the second layer in; P1 255 and
    // above copy it.
    const int mix = std::clamp<int>(job.p1 < 256 ? job.p1 + 1 : 256, 0, 256);

    for (int64_t k = 0; k < p.rows; ++k) {
        uint8_t* out = at(*t, p.target_x, p.target_y + k);
        const int64_t sx = p.placed_x, sy = p.placed_y + k;
        const uint8_t* in = at(*s, sx, sy);
        switch (job.selector) {
        case 34:
            if (opacity_of(*s) == 256)
                ops.over_full(out, in, bytes);
            else
                ops.over_opacity(out, in, opacity_of(*s), bytes);
            break;
        case 35:
            if (opacity_of(*s) == 256)
                ops.over_faded_dst(out, in, opacity_of(*t), bytes);
            else
                ops.over_weighted(out, in, opacity_of(*t), opacity_of(*s), bytes);
            break;
        case 36:
            ops.mix_rows(out, in, at(*second, sx, sy), mix, bytes);
            break;
        case 37: {
            const uint8_t* to = at(*second, sx, sy);
            if (progress <= 0) {
                std::memmove(out, in, bytes);
            } else if (progress >= 255) {
                std::memmove(out, to, bytes);
            } else {
                const uint8_t* r = at(*rule, sx, sy);
                for (int64_t i = 0; i < p.width; ++i)
                    rule_pixel(out + i * 4, in + i * 4, to + i * 4, weights[r[i * 4]]);
            }
            break;
        }
        default:
            // 38 clears the pixels equal to the placed ones and takes the
            // others from it; 39 keeps the equal ones and clears the others.
            for (int64_t i = 0; i < p.width; ++i) {
                const bool equal = std::memcmp(out + i * 4, in + i * 4, 4) == 0;
                if (job.selector == 38)
                    equal ? (void)std::memset(out + i * 4, 0, 4) : (void)std::memmove(out + i * 4, in + i * 4, 4);
                else if (!equal)
                    std::memset(out + i * 4, 0, 4);
            }
            break;
        }
    }
    mark_area_in_parents(job.layers[target_index]);
}

int trim_layer(Engine& e, ObjectNode* source, ObjectNode* destination, int sides)
{
    const LayerRecord* s = layer_of(source);
    ObjectNode* target_node = destination ? destination : source;
    LayerRecord* t = layer_of(target_node);
    if (!s || !t || !s->has_pixels())
        return 0;
    const int32_t w = s->width(), h = s->height();
    int64_t left = w, top = h, right = -1, bottom = -1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (at(*s, x, y)[3] != 0) {
                left = std::min<int64_t>(left, x);
                right = std::max<int64_t>(right, x);
                top = std::min<int64_t>(top, y);
                bottom = std::max<int64_t>(bottom, y);
            }
    // A picture without a visible pixel has nothing to trim to: it is kept
    // whole.
    if (right < 0) {
        left = top = 0;
        right = w - 1;
        bottom = h - 1;
    }
    if (!(sides & 2))
        left = 0;
    if (!(sides & 1))
        right = w - 1;
    if (!(sides & 8))
        top = 0;
    if (!(sides & 4))
        bottom = h - 1;
    const int64_t rw = right - left + 1, rh = bottom - top + 1;
    const bool alpha = s->has_alpha();
    mark_area_in_parents(target_node);
    if (destination && t != s && t->has_pixels() && t->width() == rw && t->height() == rh) {
        for (int64_t y = 0; y < rh; ++y)
            std::memmove(at(*t, 0, y), at(*s, left, top + y), size_t(rw) * 4);
        t->image.has_alpha = alpha;
        return 0;
    }
    PixelImage fresh;
    if (allocate_image(e, fresh, rw, rh) < 0)
        return -1;
    for (int64_t y = 0; y < rh; ++y)
        std::memcpy(fresh.row(int32_t(y)), at(*s, left, top + y), size_t(rw) * 4);
    fresh.has_alpha = alpha;
    t->image = std::move(fresh);
    mark_area_in_parents(target_node);
    return 0;
}

int extend_canvas(Engine& e, ObjectNode* source, ObjectNode* destination, int64_t left, int64_t right, int64_t top,
                  int64_t bottom)
{
    const LayerRecord* s = layer_of(source);
    ObjectNode* target_node = destination ? destination : source;
    LayerRecord* t = layer_of(target_node);
    if (!s || !t || !s->has_pixels())
        return 0;
    const int64_t w = s->width(), h = s->height();
    const int64_t new_w = left + right + w, new_h = top + bottom + h;
    if (new_w <= 0 || new_h <= 0) {
        show_notice(e, "", utf8_to_sjis("リサイズ後のサイズが不正です。"));
        return -1;
    }
    PixelImage fresh;
    if (allocate_image(e, fresh, new_w, new_h) < 0)
        return -1;
    for (int64_t y = 0; y < new_h; ++y)
        e.graphics.ops->fill_u32(fresh.row(int32_t(y)), size_t(new_w) * 4, TRANSPARENT_PIXEL);
    // The source goes to (left, top), cut where it leaves the new canvas.
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + w, new_w);
    for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(top + h, new_h) && x0 < x1; ++y)
        std::memcpy(fresh.row(int32_t(y)) + size_t(x0) * 4, at(*s, x0 - left, y - top), size_t(x1 - x0) * 4);
    fresh.has_alpha = (left > 0 || right > 0 || top > 0 || bottom > 0) ? true : s->has_alpha();
    mark_area_in_parents(target_node);
    t->image = std::move(fresh);
    mark_area_in_parents(target_node);
    return 0;
}

int swap_layers(Engine& e, ObjectNode* a, ObjectNode* b, int mode)
{
    (void)e;
    LayerRecord* ra = layer_of(a);
    LayerRecord* rb = layer_of(b);
    if (!ra || !rb || a == b)
        return 0;
    mark_area_in_parents(a);
    mark_area_in_parents(b);
    swap_object_identities(a, b);
    // Two names showing one record exchange nothing but their names.
    if (ra != rb) {
        std::swap(ra->x, rb->x);
        std::swap(ra->y, rb->y);
        if (mode == 2) {
            std::swap(ra->visible, rb->visible);
            std::swap(ra->opacity, rb->opacity);
            std::swap(ra->rule_progress, rb->rule_progress);
            std::swap(ra->rule_softness, rb->rule_softness);
            std::swap(ra->blend_mode, rb->blend_mode);
        }
    }
    mark_area_in_parents(a);
    mark_area_in_parents(b);
    return 0;
}

}  // namespace zv
