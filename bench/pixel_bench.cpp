// Row-operation speed on a 1920 x 1080 frame: each operation of the chosen
// instruction set against its scalar form and against memcpy of the same
// bytes, in Mpix/s with the ratios, and the normal alpha blend against
// pixman's OVER operator on the same buffers. Best of several runs, since
// absolute times on shared machines vary.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/pixel/pixel_ops.h"

using namespace zv::pixel;

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080;
// One row is 7,680 bytes and a frame 8,294,400 bytes.
constexpr size_t PITCH = size_t(WIDTH) * 4;
constexpr size_t FRAME = PITCH * HEIGHT;

// Each byte buffer holds a frame; weights has 256 entries that build_rule_weights fills for the
// rule blends.
struct Buffers {
    std::vector<uint8_t> dst, src, rule, second;
    std::vector<int32_t> weights = std::vector<int32_t>(256);
};

// A picture-like source: smooth colour with a mixture of opaque,
// transparent and half-transparent regions, as layers usually have.
Buffers make_buffers()
{
    Buffers b;
    b.dst.resize(FRAME + PITCH + 64);
    b.src.resize(FRAME + PITCH + 64);
    b.rule.resize(FRAME + PITCH + 64);
    b.second.resize(FRAME + PITCH + 64);
    std::mt19937 rng(7);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint8_t* s = &b.src[size_t(y) * PITCH + size_t(x) * 4];
            uint8_t* d = &b.dst[size_t(y) * PITCH + size_t(x) * 4];
            s[0] = uint8_t(x), s[1] = uint8_t(y), s[2] = uint8_t(x + y);
            // Diagonal bands 64 pixels wide cycle four ways: band 0 is opaque, band 1 fully
            // transparent, and bands 2 and 3 get random alpha, e.g. x = 70, y = 10 lies in band 1
            // and is transparent.
            const int band = (x / 64 + y / 64) % 4;
            s[3] = band == 0 ? 255 : band == 1 ? 0 : uint8_t(rng());
            d[0] = uint8_t(y * 3), d[1] = uint8_t(x * 5), d[2] = 90, d[3] = 255;
            // Only the first of each pixel's four bytes is written in the rule buffer, rising from
            // 0 to 249 along the diagonal, since (1919 + 1079) / 12 is 249.
            b.rule[size_t(y) * PITCH + size_t(x) * 4] = uint8_t((x + y) / 12);
        }
    // second starts as a copy of the source, so mix_rows reads two inputs with the same content.
    b.second = b.src;
    build_rule_weights(b.weights.data(), 128, 64, 256);
    return b;
}

using Clock = std::chrono::steady_clock;

// Best time of `runs` runs of `frame`, in seconds.
double best_time(const std::function<void()>& frame, int runs = 5)
{
    // One untimed call comes first, so the page faults and cold caches of the first touch are not
    // counted.
    frame();  // warm-up
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        frame();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

using RowCall = std::function<void(const PixelOps&, Buffers&, size_t row_offset)>;

// Each call covers the whole frame row by row, passing the byte offset y * PITCH that every
// operation adds to its buffer addresses.
double time_op(const PixelOps& ops, Buffers& b, const RowCall& call)
{
    return best_time([&] {
        for (int y = 0; y < HEIGHT; ++y)
            call(ops, b, size_t(y) * PITCH);
    });
}

// A frame is 2,073,600 pixels, so e.g. 1 ms per frame reads as 2073.6 Mpix/s.
double mpix(double seconds) { return double(WIDTH) * HEIGHT / seconds / 1e6; }

struct Bench {
    std::string name;
    RowCall call;
};

std::vector<Bench> benches()
{
    std::vector<Bench> v;
    // Operations work in place on dst, so each benchmark starts from whatever the one before left
    // there; only the pixman comparison at the end rebuilds the buffers first.
    auto add = [&](std::string name, RowCall c) { v.push_back({std::move(name), std::move(c)}); };
    add("copy_bytes", [](const PixelOps& o, Buffers& b, size_t r) { o.copy_bytes(&b.dst[r], &b.src[r], PITCH); });
    add("fill_u32", [](const PixelOps& o, Buffers& b, size_t r) { o.fill_u32(&b.dst[r], PITCH, 0xff000000u); });
    add("blend_normal", [](const PixelOps& o, Buffers& b, size_t r) { o.blend_normal(&b.dst[r], &b.src[r], 100, PITCH); });
    add("blend_alpha", [](const PixelOps& o, Buffers& b, size_t r) { o.blend_alpha(&b.dst[r], &b.src[r], PITCH); });
    add("blend_alpha_opacity", [](const PixelOps& o, Buffers& b, size_t r) { o.blend_alpha_opacity(&b.dst[r], &b.src[r], 200, PITCH); });
    add("blend_rule", [](const PixelOps& o, Buffers& b, size_t r) { o.blend_rule(&b.dst[r], &b.src[r], &b.rule[r], b.weights.data(), PITCH); });
    add("mix_rows", [](const PixelOps& o, Buffers& b, size_t r) { o.mix_rows(&b.dst[r], &b.src[r], &b.second[r], 77, PITCH); });
    add("add_full", [](const PixelOps& o, Buffers& b, size_t r) { o.add_full(&b.dst[r], &b.src[r], PITCH); });
    add("add_opacity", [](const PixelOps& o, Buffers& b, size_t r) { o.add_opacity(&b.dst[r], &b.src[r], 77, PITCH); });
    add("add_alpha", [](const PixelOps& o, Buffers& b, size_t r) { o.add_alpha(&b.dst[r], &b.src[r], PITCH); });
    add("add_alpha_opacity", [](const PixelOps& o, Buffers& b, size_t r) { o.add_alpha_opacity(&b.dst[r], &b.src[r], 77, PITCH); });
    add("subtract_full", [](const PixelOps& o, Buffers& b, size_t r) { o.subtract_full(&b.dst[r], &b.src[r], PITCH); });
    add("multiply_full", [](const PixelOps& o, Buffers& b, size_t r) { o.multiply_full(&b.dst[r], &b.src[r], PITCH); });
    add("screen_full", [](const PixelOps& o, Buffers& b, size_t r) { o.screen_full(&b.dst[r], &b.src[r], PITCH); });
    add("screen_opacity", [](const PixelOps& o, Buffers& b, size_t r) { o.screen_opacity(&b.dst[r], &b.src[r], 77, PITCH); });
    add("lighten_full", [](const PixelOps& o, Buffers& b, size_t r) { o.lighten_full(&b.dst[r], &b.src[r], PITCH); });
    add("darken_full", [](const PixelOps& o, Buffers& b, size_t r) { o.darken_full(&b.dst[r], &b.src[r], PITCH); });
    add("linear_burn_full", [](const PixelOps& o, Buffers& b, size_t r) { o.linear_burn_full(&b.dst[r], &b.src[r], PITCH); });
    add("linear_light_full", [](const PixelOps& o, Buffers& b, size_t r) { o.linear_light_full(&b.dst[r], &b.src[r], PITCH); });
    add("downscale_half", [](const PixelOps& o, Buffers& b, size_t r) {
        // Half the rows of the frame feed the output; the timing still counts
        // output pixels of a full frame by doing each source row pair twice.
        const size_t pair = (r / PITCH / 2) * 2 * PITCH;
        // The row index is rounded down to even, e.g. output rows 4 and 5 both read source rows 4
        // and 5; the two calls write 960 pixels each, filling the left and right halves of the
        // output row.
        o.downscale_half(&b.dst[r], &b.src[pair], WIDTH, WIDTH / 2);
        o.downscale_half(&b.dst[r] + PITCH / 2, &b.src[pair], WIDTH, WIDTH / 2);
    });
    add("over_full", [](const PixelOps& o, Buffers& b, size_t r) { o.over_full(&b.dst[r], &b.src[r], PITCH); });
    // Every blend mode is measured in each table form: index 1 receives opacity 256, index 0
    // opacity 160, and the rule form uses the rule bytes and the weights.
    for (int m = 0; m < BLEND_MODE_COUNT; ++m) {
        const std::string mode = "mode " + std::to_string(m);
        add(mode + " opaque full", [m](const PixelOps& o, Buffers& b, size_t r) { o.opaque[m][1](&b.dst[r], &b.src[r], 256, PITCH); });
        add(mode + " opaque partial", [m](const PixelOps& o, Buffers& b, size_t r) { o.opaque[m][0](&b.dst[r], &b.src[r], 160, PITCH); });
        add(mode + " alpha full", [m](const PixelOps& o, Buffers& b, size_t r) { o.alpha[m][1](&b.dst[r], &b.src[r], 256, PITCH); });
        add(mode + " alpha partial", [m](const PixelOps& o, Buffers& b, size_t r) { o.alpha[m][0](&b.dst[r], &b.src[r], 160, PITCH); });
        add(mode + " rule", [m](const PixelOps& o, Buffers& b, size_t r) { o.rule[m][0](&b.dst[r], &b.src[r], &b.rule[r], b.weights.data(), PITCH); });
    }
    return v;
}

// pixman's OVER of a whole 1920 x 1080 a8r8g8b8 image onto another.
double time_pixman(Buffers& b)
{
    // pixman wraps the existing buffers rather than copying them, so its OVER works on the same
    // bytes the row operations use; both images are released after the timing.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT,
                                                   reinterpret_cast<uint32_t*>(b.src.data()), int(PITCH));
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT,
                                                   reinterpret_cast<uint32_t*>(b.dst.data()), int(PITCH));
    const double t = best_time([&] {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT);
    });
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    // An argument limits the table to operations whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    // The chosen table is the best instruction set available, and every operation is compared row
    // for row with the scalar table.
    const Isa isa = best_isa(true, true);
    const PixelOps& chosen = pixel_ops(isa);
    const PixelOps& scalar = pixel_ops(Isa::Scalar);
    static const char* names[] = {"scalar", "sse2", "avx2"};
    Buffers b = make_buffers();

    // The memcpy pass over the same rows is the reference that every operation's percentage is
    // given against.
    const double memcpy_s = best_time([&] {
        for (int y = 0; y < HEIGHT; ++y)
            std::memcpy(&b.dst[size_t(y) * PITCH], &b.src[size_t(y) * PITCH], PITCH);
    });
    std::printf("1920x1080 frame, best of 5; chosen forms: %s\n", names[int(isa)]);
    std::printf("memcpy of the same bytes: %.0f Mpix/s\n\n", mpix(memcpy_s));
    // The columns are chosen Mpix/s, scalar Mpix/s, scalar time over chosen time, and memcpy time
    // as a share of the operation's, e.g. memcpy at 1 ms against an operation at 4 ms prints 25%.
    std::printf("%-28s %10s %10s %10s %10s\n", "operation", "Mpix/s", "scalar", "x scalar", "of memcpy");
    for (const auto& bench : benches()) {
        // An empty filter is found at position 0 of every name, so with no argument every
        // operation runs.
        if (bench.name.find(only) == std::string::npos)
            continue;
        const double t = time_op(chosen, b, bench.call);
        const double ts = time_op(scalar, b, bench.call);
        std::printf("%-28s %10.0f %10.0f %9.2fx %9.0f%%\n", bench.name.c_str(), mpix(t), mpix(ts), ts / t,
                    100.0 * memcpy_s / t);
    }

    // The presentation scalers: a 1280 x 720 picture onto the 1920 x 1080 frame.
    using Scaler = void (*)(const ScaleJob&, int32_t, int32_t);
    const std::pair<const char*, Scaler> scalers[] = {{"scale_nearest_rows", scale_nearest_rows},
                                                      {"scale_bilinear_rows", scale_bilinear_rows}};
    for (auto [name, rows] : scalers) {
        if (std::string(name).find(only) == std::string::npos)
            continue;
        // The source is read as a 1280 x 720 picture with its own pitch from the start of the
        // larger src buffer, and rows 0 to HEIGHT cover the whole output, so Mpix/s counts output
        // pixels.
        ScaleJob job;
        job.src = b.src.data();
        job.src_width = 1280;
        job.src_height = 720;
        job.src_pitch = 1280 * 4;
        job.dst = b.dst.data();
        job.dst_width = WIDTH;
        job.dst_height = HEIGHT;
        job.dst_pitch = PITCH;
        const double t = best_time([&] { rows(job, 0, HEIGHT); });
        std::printf("%-28s %10.0f %10s %10s %9.0f%%\n", name, mpix(t), "-", "-", 100.0 * memcpy_s / t);
    }

    // Both sides of the final comparison start from freshly built buffers, since the table above
    // has changed dst in place.
    b = make_buffers();
    const double pixman_s = time_pixman(b);
    b = make_buffers();
    const double ours_s = time_op(chosen, b, [](const PixelOps& o, Buffers& bb, size_t r) {
        o.blend_alpha(&bb.dst[r], &bb.src[r], PITCH);
    });
    // The ratio divides pixman's time by ours, so a value above 1.00 means blend_alpha is faster.
    std::printf("\nblend_alpha %s: %.0f Mpix/s; pixman OVER: %.0f Mpix/s; ratio (pixman time / ours): %.2fx "
                "(goal at least 1.00)\n",
                names[int(isa)], mpix(ours_s), mpix(pixman_s), pixman_s / ours_s);
    return 0;
}
