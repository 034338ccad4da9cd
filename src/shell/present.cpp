// Presentation: the composed canvas of a display root goes to its window,
// scaled for the main window when the presentation size differs from the
// canvas, and centred in full screen and in a maximised window.
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/pixel/pixel_ops.h"
#include "gpu/gpu.h"
#include "shell/display.h"
#include "engine/engine.h"

namespace zv {

namespace {

using RowScaler = void (*)(const pixel::ScaleJob&, int32_t, int32_t);

// The output rows are divided among the workers, each scaling its own band.
void run_scaler(Engine& e, RowScaler rows, const pixel::ScaleJob& job)
{
    const int workers = e.workers.size();
    if (workers <= 1) {
        rows(job, 0, job.dst_height);
        return;
    }
    e.workers.run_all([&](int worker) {
        const auto first = int32_t(int64_t(job.dst_height) * worker / workers);
        const auto end = int32_t(int64_t(job.dst_height) * (worker + 1) / workers);
        if (first < end)
            rows(job, first, end);
    });
}

// A job that scales all of `canvas` into `dst` of width x height.
pixel::ScaleJob scale_job(const PixelImage& canvas, uint8_t* dst, int32_t width, int32_t height, size_t pitch)
{
    pixel::ScaleJob job;
    job.src = canvas.pixels.data();
    job.src_width = canvas.width;
    job.src_height = canvas.height;
    job.src_pitch = canvas.pitch();
    job.dst = dst;
    job.dst_width = width;
    job.dst_height = height;
    job.dst_pitch = pitch;
    return job;
}

// Scales the canvas to the presentation size in the scale buffer and shows
// it at the view offset. Without a large enough buffer nothing is shown.
void present_scaled(Engine& e, const PixelImage& canvas, RowScaler rows)
{
    DisplayState& s = e.display;
    const size_t needed = pixel_buffer_bytes(s.presentation_width, s.presentation_height);
    if (needed == 0 || !s.scale_buffer || s.scale_buffer.capacity() < needed)
        return;
    const pixel::ScaleJob job = scale_job(canvas, s.scale_buffer.data(), s.presentation_width, s.presentation_height,
                                          size_t(s.presentation_width) * 4);
    run_scaler(e, rows, job);
    e.platform.present(job.dst, job.dst_width, job.dst_height, job.dst_pitch, s.view_x, s.view_y);
}

// The scaler display 0 uses: the bilinear one when smooth scaling is on
// (in a maximised window always), the nearest-neighbour one otherwise; the
// system stretch of setting 0 is a nearest-neighbour stretch too.
RowScaler choose_scaler(const Engine& e, bool fitted)
{
    const DisplayState& s = e.display;
    const EngineSettings& set = e.settings;
    if (fitted) {
        const bool fit_to_window = s.maximised && !s.full_screen;
        if ((set.scaling_setting != 0 && set.smooth_scaling) || fit_to_window)
            return pixel::scale_bilinear_rows;
        return pixel::scale_nearest_rows;
    }
    return set.smooth_scaling ? pixel::scale_bilinear_rows : pixel::scale_nearest_rows;
}

}  // namespace

bool presented_picture(Engine& e, const PixelImage& canvas, PixelImage& out)
{
    const DisplayState& s = e.display;
    const int w = s.presentation_width > 0 ? s.presentation_width : canvas.width;
    const int h = s.presentation_height > 0 ? s.presentation_height : canvas.height;
    if (!canvas.pixels || canvas.width <= 0 || canvas.height <= 0)
        return false;
    if (gpu_picture_at(e, canvas, w, h, out))
        return true;
    if (!out.allocate(w, h))
        return false;
    if (w == canvas.width && h == canvas.height) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.row(y), canvas.row(y), size_t(w) * 4);
        return true;
    }
    choose_scaler(e, s.full_screen || s.maximised)(scale_job(canvas, out.pixels.data(), w, h, out.pitch()), 0, h);
    return true;
}

void present_canvas(Engine& e, int index, const PixelImage& canvas)
{
    const DisplayState& s = e.display;
    if (e.quit_requested() || s.presentation_width <= 0 || s.presentation_height <= 0)
        return;
    if (canvas.width <= 0 || canvas.height <= 0 || !canvas.pixels)
        return;
    // A sub-window shows its picture unscaled at its client size.
    if (index != 0) {
        present_sub_window(e, index, canvas);
        return;
    }
    if (!e.platform.has_main_window())
        return;
    // GPU presentation scales through its pass; when it fails the CPU
    // presents from now on.
    if (gpu_presents(e) && present_through_gpu(e, canvas))
        return;
    if (s.full_screen || s.maximised) {
        present_scaled(e, canvas, choose_scaler(e, true));
        return;
    }
    if (s.presentation_width == canvas.width && s.presentation_height == canvas.height) {
        e.platform.present(canvas.pixels.data(), canvas.width, canvas.height, canvas.pitch(), 0, 0);
        return;
    }
    present_scaled(e, canvas, choose_scaler(e, false));
}

int present_display(Engine& e, int index)
{
    DisplayObject& d = e.displays[size_t(index)];
    // display_canvas is null when the display has no root or its root is
    // hidden: the window is painted black once.
    const PixelImage* canvas = d.in_use ? display_canvas(e, index) : nullptr;
    if (!canvas) {
        if (d.presented) {
            d.presented = false;
            clear_window(e, index);
        }
        return e.quit_requested() ? 1 : 0;
    }
    d.presented = true;
    // A frame that changed nothing copies nothing: the window still shows
    // the last picture, unless the picture's size or place changed since.
    const DisplayRootInfo root = display_root_info(e, index);
    const bool changed = root.subtree_changed && root.left <= root.right && root.top <= root.bottom;
    const bool repaint = index == 0 && e.display.repaint;
    if (changed || repaint) {
        present_canvas(e, index, *canvas);
        if (index == 0)
            e.display.repaint = false;
    }
    return e.quit_requested() ? 1 : 0;
}

void clear_window(Engine& e, int index)
{
    if (index == 0 && e.platform.has_main_window())
        e.platform.present(nullptr, 0, 0, 0, 0, 0);
    else if (index != 0 && e.displays[size_t(index)].window_state == 1)
        e.platform.present_sub_window(index, nullptr, 0, 0, 0);
}

void repaint_display(Engine& e, int index)
{
    if (const PixelImage* canvas = e.displays[size_t(index)].in_use ? display_canvas(e, index) : nullptr)
        present_canvas(e, index, *canvas);
}

}  // namespace zv
