// Resizing and rotating a layer's picture into a destination layer or back
// into the source: the choice of the output buffer (a destination's own
// buffer where it can be reused), the drawing, and the installation of a
// new picture only once it is complete.
#include <utility>

#include "common/format.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/image_process.h"
#include "graphics/layer_record.h"

namespace zv {

int allocate_image(Engine& e, PixelImage& image, int64_t width, int64_t height)
{
    // Only the width has a limit; a tall picture is refused when its pixels
    // would pass MAX_PICTURE_BYTES, before anything is allocated.
    if (width > MAX_IMAGE_SIDE) {
        show_notice(e, "", format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"), {width, height}));
        report_script_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    PixelImage fresh;
    if (pixel_buffer_bytes(width, height) == 0 || !fresh.allocate(int32_t(width), int32_t(height))) {
        show_notice(e, "", format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"), {"", width, height}));
        report_script_error(e, ERROR_NO_MEMORY_FOR_FILE, true, {""});
        return -1;
    }
    fresh.clear();
    image = std::move(fresh);
    return 0;
}

namespace {

// Output rows shared among the worker pool, worker k taking rows
// k * H / n up to (k + 1) * H / n; without workers they run here.
template <typename F>
void run_rows(Engine& e, int32_t rows, const F& rows_of)
{
    const int n = e.workers.size();
    if (n <= 1 || rows < 2) {
        rows_of(0, rows);
        return;
    }
    e.workers.run_all([&rows_of, rows, n](int k) {
        rows_of(int32_t(int64_t(rows) * k / n), int32_t(int64_t(rows) * (k + 1) / n));
    });
}

SourceView view_of(const LayerRecord& r)
{
    if (!r.has_pixels())
        return {};
    return {r.image.pixels.data(), r.width(), r.height()};
}

bool known_resize_method(int method)
{
    return method == 10 || method == 21 || method == 31 || method == 41 || method == 51;
}

// Draws one resize into `out`. False when Lanczos ran out of memory.
bool draw_resize(Engine& e, const SourceView& src, const TargetView& out, const ResizeRect& rect, int method)
{
    switch (method) {
    case 10:
        run_rows(e, out.height, [&](int32_t a, int32_t b) { resize_nearest_rows(src, out, rect, a, b); });
        return true;
    case 21:
        run_rows(e, out.height, [&](int32_t a, int32_t b) { resize_bilinear_rows(src, out, rect, a, b); });
        return true;
    case 41:
        run_rows(e, out.height, [&](int32_t a, int32_t b) { resize_supersampled_rows(src, out, rect, a, b); });
        return true;
    case 31: {
        ImageProcessState& state = e.graphics.processing;
        if (!state.bicubic_built) {
            build_bicubic_tables(state.bicubic);
            state.bicubic_built = true;
        }
        resize_bicubic(src, out, rect, state.bicubic);
        return true;
    }
    default:
        return resize_lanczos(src, out);
    }
}

}  // namespace

int resize_layer(Engine& e, ObjectNode* source, ObjectNode* destination, const ResizeRect& rect, int method)
{
    LayerRecord* s = layer_of(source);
    ObjectNode* target_node = destination ? destination : source;
    LayerRecord* t = layer_of(target_node);
    if (!s || !t || !known_resize_method(method))
        return 0;
    const int32_t w = int32_t(rect.width_h / 100), h = int32_t(rect.height_h / 100);
    const SourceView src = view_of(*s);
    mark_area_in_parents(target_node);

    // A destination's own buffer is drawn into when it already has the
    // output size, or when it may shrink in place. A destination that shows
    // the source's own record cannot be both read and written.
    const bool other = destination && t != s && t->has_pixels();
    const bool same_size = other && t->width() == w && t->height() == h;
    const bool shrink = other && !same_size && t->shrink_in_place == 1 && t->width() > w && t->height() > h;
    if (same_size || shrink) {
        const TargetView out{t->image.pixels.data(), w, h};
        if (!draw_resize(e, src, out, rect, method)) {
            report_script_error(e, ERROR_NO_MEMORY_FOR_FILE, true, {""});
            return -1;
        }
        if (same_size)
            return 0;
        t->image.width = w;
        t->image.height = h;
        mark_area_in_parents(target_node);
        return 0;
    }

    PixelImage fresh;
    if (allocate_image(e, fresh, w, h) < 0)
        return -1;
    if (!draw_resize(e, src, {fresh.pixels.data(), w, h}, rect, method)) {
        show_notice(e, "", format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"), {"", w, h}));
        report_script_error(e, ERROR_NO_MEMORY_FOR_FILE, true, {""});
        return -1;
    }
    fresh.has_alpha = s->has_alpha();
    t->image = std::move(fresh);
    mark_area_in_parents(target_node);
    return 0;
}

int rotate_layer(Engine& e, ObjectNode* source, ObjectNode* destination, int64_t degrees, int method)
{
    LayerRecord* s = layer_of(source);
    ObjectNode* target_node = destination ? destination : source;
    LayerRecord* t = layer_of(target_node);
    if (!s || !t || !s->has_pixels() || (method != 11 && method != 12))
        return 0;
    const int32_t w = s->width(), h = s->height();
    const SourceView src = view_of(*s);
    const bool source_alpha = s->has_alpha();

    // A destination with as many pixels is drawn into directly (with the
    // source's rows), which keeps its old picture where method 12 leaves
    // pixels unwritten; its width and height stay as they are.
    if (destination && t != s && t->has_pixels() && int64_t(t->width()) * t->height() == int64_t(w) * h) {
        rotate_picture(src, {t->image.pixels.data(), w, h}, degrees, method);
    } else {
        PixelImage fresh;
        if (allocate_image(e, fresh, w, h) < 0)
            return -1;
        rotate_picture(src, {fresh.pixels.data(), w, h}, degrees, method);
        t->image = std::move(fresh);
    }
    t->image.has_alpha = degrees % 180 == 0 ? source_alpha : true;
    mark_area_in_parents(target_node);
    return 0;
}

}  // namespace zv
