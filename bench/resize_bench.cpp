// Resizing a 1920 x 1080 picture to 1280 x 720 and to 2560 x 1440 on one
// thread, bilinear and Lanczos, against pixman doing the same with a
// scaling transform (bilinear filter, and a two-lobe Lanczos separable
// convolution); and the running-sum box blur of radius 8 against a plain
// separable blur that sums every window anew. Best of several runs; the
// ratios are printed, since absolute times on shared machines vary.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "graphics/image_process.h"
#include "graphics/resample.h"
#include "platform/platform.h"

using namespace zv;

namespace {

// The source size used throughout: both resizers read the source vector as a 1920 x 1080 image,
// whatever target size they are given.
constexpr int WIDTH = 1920, HEIGHT = 1080;

using Clock = std::chrono::steady_clock;

// Runs `run` `runs` times and returns the shortest wall time in seconds. Taking the minimum means
// a run slowed by other load on the machine is simply outranked, not averaged in.
double best_time(const std::function<void()>& run, int runs = 5)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

std::vector<uint32_t> picture(int w, int h)
{
    // The vector holds w + 1 more elements than the picture needs; the loop below never writes
    // them, so they stay zero. Each pixel is opaque, with red from x * 7, green from y * 3 and
    // blue from x ^ y, each masked to 0..255. For example, x = 40, y = 10 gives red 280 & 255 =
    // 24, green 30 and blue 34.
    std::vector<uint32_t> p(size_t(w) * size_t(h) + size_t(w) + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] = 0xff000000u | uint32_t(x * 7 & 255) << 16 |
                                                   uint32_t(y * 3 & 255) << 8 | uint32_t((x ^ y) & 255);
    return p;
}

double pixman_resize(std::vector<uint32_t>& src, int w, int h, bool lanczos)
{
    std::vector<uint32_t> dst(size_t(w) * size_t(h));
    // The pixman images wrap the existing `src` and `dst` buffers, with strides in bytes (width *
    // 4), so the composite writes straight into `dst`.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, src.data(), WIDTH * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, dst.data(), w * 4);
    pixman_transform_t t;
    // The transform maps target coordinates into the source, so its factor is source size over
    // target size: 1920 / 1280 = 1.5 when shrinking and 1920 / 2560 = 0.75 when enlarging.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(WIDTH) / w), pixman_double_to_fixed(double(HEIGHT) / h));
    pixman_image_set_transform(s, &t);
    int params_count = 0;
    pixman_fixed_t* params = nullptr;
    if (lanczos) {
        // Builds an impulse reconstruction with a LANCZOS2 sampling kernel on each axis. pixman
        // allocates `params`, which is released with free() after timing.
        params = pixman_filter_create_separable_convolution(
            &params_count, pixman_double_to_fixed(double(WIDTH) / w), pixman_double_to_fixed(double(HEIGHT) / h),
            PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS2, PIXMAN_KERNEL_LANCZOS2, 1, 1);
        pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, params_count);
    } else {
        pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    // Only the composite is timed; the transform and filter setup above are left out of the
    // measurement.
    const double t_best = best_time([&] {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    });
    free(params);
    pixman_image_unref(s);
    pixman_image_unref(d);
    return t_best;
}

double our_resize(std::vector<uint32_t>& src, int w, int h, bool lanczos)
{
    std::vector<uint32_t> dst(size_t(w) * size_t(h) + size_t(w) + 1);
    const SourceView in{reinterpret_cast<const uint8_t*>(src.data()), WIDTH, HEIGHT};
    const TargetView out{reinterpret_cast<uint8_t*>(dst.data()), w, h};
    // The rect gives the source's last column and row indices and the target size, each times 100.
    // For 1280 x 720 that is 191900, 107900, 128000 and 72000.
    const ResizeRect rect{0, 0, (WIDTH - 1) * 100, (HEIGHT - 1) * 100, int64_t(w) * 100, int64_t(h) * 100};
    if (lanczos)
        return best_time([&] { resize_lanczos(in, out); }, 3);
    return best_time([&] { resize_bilinear_rows(in, out, rect, 0, h); });
}

// The plain separable box blur: every window summed anew, rows then columns.
void plain_blur(const PixelImage& src, PixelImage& out, int r)
{
    const int w = src.width, h = src.height;
    std::vector<uint8_t> tmp(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // `n` counts only the window pixels that lie inside the image, so edges divide by
                // fewer. With r = 8, the window at x = 0 is 0..8 and n = 9. Integer division
                // truncates the mean.
                int sum = 0, n = 0;
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n)
                    sum += src.row(y)[k * 4 + c];
                tmp[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(sum / n);
            }
    // The second pass reads the horizontal result in `tmp`, not `src`, which makes the two passes
    // one separable blur.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0, n = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n)
                    sum += tmp[(size_t(k) * size_t(w) + size_t(x)) * 4 + size_t(c)];
                out.row(y)[x * 4 + c] = uint8_t(sum / n);
            }
}

}  // namespace

int main()
{
    std::vector<uint32_t> src = picture(WIDTH, HEIGHT);
    std::printf("%-34s %12s %12s %22s\n", "resize 1920x1080 on one thread", "ours ms", "pixman ms",
                "ratio (pixman/ours)");
    // Each size is measured with bilinear and then Lanczos, our resizer first. A ratio above 1
    // means pixman took longer.
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{2560, 1440}})
        for (bool lanczos : {false, true}) {
            const double ours = our_resize(src, w, h, lanczos);
            const double theirs = pixman_resize(src, w, h, lanczos);
            char name[64];
            std::snprintf(name, sizeof name, "%s to %dx%d", lanczos ? "Lanczos" : "bilinear", w, h);
            std::printf("%-34s %12.2f %12.2f %21.2fx\n", name, ours * 1e3, theirs * 1e3, theirs / ours);
        }
    std::printf("(goal: bilinear at least 1.00x)\n\n");

    // `run_filter` needs an Engine, and the Engine needs a platform; a headless one is enough
    // here.
    std::unique_ptr<Platform> platform = create_headless_platform(false);
    Engine e(*platform);
    PixelImage image, result, plain;
    image.allocate(WIDTH, HEIGHT);
    result.allocate(WIDTH, HEIGHT);
    plain.allocate(WIDTH, HEIGHT);
    // Copies exactly WIDTH * HEIGHT pixels, leaving out the zero padding at the end of `src`.
    std::copy_n(reinterpret_cast<const uint8_t*>(src.data()), size_t(WIDTH) * HEIGHT * 4, image.pixels.data());
    image.has_alpha = true;
    FilterJob job;
    job.source = &image;
    job.result = &result;
    // The region is given by its last column and row indices, so it covers the whole image. `p1`
    // is the radius, matching the 8 passed to `plain_blur`.
    job.region = {0, 0, WIDTH - 1, HEIGHT - 1};
    job.p1 = 8;
    const double ours = best_time([&] { run_filter(e, PROCESS_BLUR_RUNNING, job); }, 3);
    // The plain blur runs only once; its time per pixel grows with the window (17 samples per
    // channel per pass at radius 8).
    const double reference = best_time([&] { plain_blur(image, plain, 8); }, 1);
    std::printf("box blur radius 8, 1920x1080: running sums %.2f ms, plain separable %.2f ms, ratio %.2fx\n",
                ours * 1e3, reference * 1e3, reference / ours);
    return 0;
}
