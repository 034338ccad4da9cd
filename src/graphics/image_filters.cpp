// The operations of the image command on one layer's pixels: colour
// corrections, flips, waves, the twirl, mosaic, scatter, box blurs and
// shadows, and fills. Each reads the source picture over the region and
// writes a region-sized result (fills and the threshold change the region
// of a full-size picture).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "graphics/image_process.h"

namespace zv {

namespace {

// Rounding toward minus infinity of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // Example: -7 / 2 truncates to -3 with remainder -1, so the result becomes -4; 7 / 2 stays 3,
    // and -8 / 2 stays -4 because nothing is left over.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Gathers one filter's source picture, result picture and region. The first three members are
// references, so an Access must not outlive the FilterJob it was built from.
struct Access {
    const PixelImage& src;
    PixelImage& res;
    const Region& r;
    WorkerPool* pool = nullptr;  // shares the rows of per-pixel operations

    // source takes layer coordinates in src and result takes region-relative coordinates in res,
    // both with 4 bytes a pixel and the picture's pitch a row. Neither checks its arguments, so
    // callers keep them inside the pictures.
    const uint8_t* source(int64_t x, int64_t y) const { return src.pixels.data() + (size_t(y) * src.pitch() + size_t(x) * 4); }
    uint8_t* result(int64_t u, int64_t v) const { return res.pixels.data() + (size_t(v) * res.pitch() + size_t(u) * 4); }
    int32_t w() const { return int32_t(r.width()); }
    int32_t h() const { return int32_t(r.height()); }
};

// Every region pixel through f(in, out) into the region-sized result. Each
// pixel depends on itself alone, so a large region's rows are shared among
// the workers; f only reads what it captured.
template <typename F>
void each_pixel(const Access& a, F&& f)
{
    // Handles the half-open row range [first, end) of the region, so disjoint ranges can run at
    // once without touching the same output.
    auto rows = [&a, &f](int32_t first, int32_t end) {
        for (int32_t v = first; v < end; ++v)
            for (int32_t u = 0; u < a.w(); ++u)
                f(a.source(a.r.x0 + u, a.r.y0 + v), a.result(u, v));
    };
    const int n = a.pool ? a.pool->size() : 0;
    // Small work stays on the calling thread: a 256 x 256 region (exactly 65536 pixels) is shared
    // among the workers, a 255 x 256 one is not.
    if (n <= 1 || int64_t(a.w()) * a.h() < 65536) {
        rows(0, a.h());
        return;
    }
    const int32_t h = a.h();
    // Worker k of n takes rows h*k/n up to h*(k+1)/n; with h = 10 and n = 3 that gives 0-3, 3-6
    // and 6-10, which covers every row exactly once.
    a.pool->run_all([&rows, h, n](int k) { rows(int32_t(int64_t(h) * k / n), int32_t(int64_t(h) * (k + 1) / n)); });
}

// Keeps a computed channel in 0..255, so overshoots saturate rather than wrap.
int clamp_byte(int64_t v) { return int(std::clamp<int64_t>(v, 0, 255)); }

void brightness(const Access& a, int32_t p1)
{
    // p1 of 128 leaves the colours unchanged; 200 adds 72 to each, clamped at 255. Alpha is
    // copied.
    each_pixel(a, [p1](const uint8_t* in, uint8_t* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t(clamp_byte(int64_t(in[c]) + p1 - 128));
        out[3] = in[3];
    });
}

void negative(const Access& a)
{
    each_pixel(a, [](const uint8_t* in, uint8_t* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t(255 - in[c]);
        out[3] = in[3];
    });
}

void tone(const Access& a, int32_t p1)
{
    // p1 packs three levels, one byte a channel. The table is built once, so the per-pixel work is
    // three lookups.
    std::array<std::array<uint8_t, 256>, 3> table{};
    for (int ch = 0; ch < 3; ++ch) {
        const int k = (uint32_t(p1) >> (8 * ch)) & 0xff;  // blue, green, red
        for (int c = 0; c < 256; ++c) {
            int v = c;
            // Levels above 128 pull toward 255 and levels below pull toward 0: with k = 192, c =
            // 100 gives 100 + 155 * 64 / 128 = 177, and k = 0 maps every c to 0.
            if (k > 128)
                v = c + (255 - c) * (k - 128) / 128;
            else if (k < 128)
                v = c - c * (128 - k) / 128;
            table[size_t(ch)][size_t(c)] = uint8_t(v);
        }
    }
    // The table is captured by reference and only read, so the workers can share it.
    each_pixel(a, [&table](const uint8_t* in, uint8_t* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = table[size_t(c)][in[c]];
        out[3] = in[3];
    });
}

void sepia(const Access& a)
{
    each_pixel(a, [](const uint8_t* in, uint8_t* out) {
        // The weights sum to 1024, so l >> 20 is a weighted grey in 0..255. Each channel is that
        // grey shifted by a fixed offset, and each is clamped on one side only: blue and green at
        // 0, red at 255.
        const int64_t l = (117 * int64_t(in[0]) + 601 * int64_t(in[1]) + 306 * int64_t(in[2])) * 1024;
        out[0] = uint8_t(std::max<int64_t>(0, (l - 46347025) >> 20));
        out[1] = uint8_t(std::max<int64_t>(0, (l - 287585) >> 20));
        out[2] = uint8_t(std::min<int64_t>(255, (l + 18748416) >> 20));
        out[3] = in[3];
    });
}

void saturation(const Access& a, int32_t p1)
{
    // Index is the channel sum (0 to 765); the entry is the truncated mean.
    std::array<uint8_t, 766> grey{};
    for (int s = 0; s < 766; ++s)
        grey[size_t(s)] = uint8_t(s / 3);
    each_pixel(a, [&grey, p1](const uint8_t* in, uint8_t* out) {
        const int64_t g = grey[size_t(in[0] + in[1] + in[2])];
        // Below 128 each channel moves toward the grey by (128 - p1) / 128, and p1 = 0 gives pure
        // grey. Example: a channel of 200, grey 100 and p1 = 64 gives 200 + floor(-100 * 64 / 128)
        // = 150.
        if (p1 < 128) {
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(in[c] + floor_div((g - in[c]) * (128 - p1), 128));
        } else {
            // From 128 up, k starts at p1 - 128 and is lowered until no channel would leave
            // 0..255. Example (250, 100, 100) with p1 = 255: the grey is 150 and 250 would reach
            // 349, so k falls to 5 * 128 / 100 = 6. The result is 254, 97, 97. clamp_byte catches
            // what rounding still pushes out.
            const int64_t m = p1 - 128;
            int64_t k = m;
            for (int c = 0; c < 3; ++c) {
                const int64_t d = in[c] - g;
                if (d == 0)
                    continue;
                const int64_t v = in[c] + floor_div(m * d, 128);
                if (v > 255)
                    k = std::min(k, (255 - in[c]) * 128 / d);
                else if (v < 0)
                    k = std::min(k, -128 * int64_t(in[c]) / d);
            }
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(clamp_byte(in[c] + floor_div(k * (in[c] - g), 128)));
        }
        out[3] = in[3];
    });
}

void threshold(const Access& a, int32_t p1)
{
    // Works in place on res at layer coordinates and reads res, not src, so res must already hold
    // the picture. Alpha is kept.
    for (int64_t y = a.r.y0; y <= a.r.y1; ++y)
        for (int64_t x = a.r.x0; x <= a.r.x1; ++x) {
            uint8_t* p = a.res.pixels.data() + size_t(y) * a.res.pitch() + size_t(x) * 4;
            // A pixel turns white when its channel sum reaches 3 * p1: with p1 = 100, (100, 100,
            // 99) sums to 299 and turns black.
            const uint8_t v = int64_t(p[0]) + p[1] + p[2] >= 3 * int64_t(p1) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
        }
}

void fill(const Access& a, FilterJob& job)
{
    const uint32_t p1 = uint32_t(job.p1);
    for (int64_t y = a.r.y0; y <= a.r.y1; ++y)
        for (int64_t x = a.r.x0; x <= a.r.x1; ++x) {
            uint8_t* p = a.res.pixels.data() + size_t(y) * a.res.pitch() + size_t(x) * 4;
            // Mode 1 writes the low 24 bits of p1 with the top byte forced to 0xff. Mode 2 writes
            // only the alpha byte from p1's low byte. Every other mode copies p1 whole.
            uint32_t value = p1;
            if (job.fill_mode == 1)
                value = 0xff000000u | (p1 & 0xffffffu);
            if (job.fill_mode == 2)
                p[3] = uint8_t(p1);
            else
                std::memcpy(p, &value, 4);
        }
    // For modes 2 and 3, has_alpha turns on when the written alpha is not 255, or when the region
    // is narrower or shorter than the picture. Other modes leave it as it was.
    const bool part = a.r.width() < a.res.width || a.r.height() < a.res.height;
    if (job.fill_mode == 2)
        job.has_alpha = (p1 & 0xff) != 255 || part;
    else if (job.fill_mode == 3)
        job.has_alpha = (p1 >> 24) < 255 || part;
}

void mirror(const Access& a)
{
    // Mirrors about the whole layer, not the region: with a layer width of 10, x0 = 2 and u = 0
    // reads layer column 7.
    for (int32_t v = 0; v < a.h(); ++v)
        for (int32_t u = 0; u < a.w(); ++u)
            std::memcpy(a.result(u, v), a.source(a.src.width - 1 - a.r.x0 - u, a.r.y0 + v), 4);
}

// Example: with y0 = 5 and y1 = 9, v = 0 reads layer row 4 and v = 4 reads row 0.
void flip_vertical(const Access& a)
{
    // The rows are counted from the layer's top, not the region's.
    for (int32_t v = 0; v < a.h(); ++v)
        std::memcpy(a.result(0, v), a.source(a.r.x0, a.r.y1 - a.r.y0 - v), size_t(a.w()) * 4);
}

double degrees_to_radians(int64_t degrees)
{
    // The factor is rounded to float before it is widened, so changing it to a double constant
    // would shift the wave's output pixels.
    constexpr float per_degree = float(3.14159265358979323846 / 180.0);
    return double(degrees) * double(per_degree);
}

void wave(const Access& a, int code, int32_t p1, int32_t p2)
{
    // The horizontal amplitude shifts whole rows by a sine of the row; the vertical one shifts
    // each column by a cosine of the column. PROCESS_WAVE applies both, and p2 is a phase in
    // degrees.
    const int64_t ah = (code == PROCESS_WAVE_HORIZONTAL || code == PROCESS_WAVE) ? p1 : 0;
    const int64_t av = (code == PROCESS_WAVE_VERTICAL || code == PROCESS_WAVE) ? p1 : 0;
    // The vertical offsets depend on the column alone, so they are computed once and reused for
    // every row.
    std::vector<int64_t> down(size_t(a.w()));
    for (int32_t u = 0; u < a.w(); ++u)
        down[size_t(u)] = int64_t(std::cos(degrees_to_radians(a.r.x0 + u + int64_t(p2))) * double(av));
    for (int32_t v = 0; v < a.h(); ++v) {
        const int64_t y = a.r.y0 + v;
        const int64_t f = int64_t(double(ah) * std::sin(degrees_to_radians(y + int64_t(p2))));
        for (int32_t u = 0; u < a.w(); ++u) {
            // The column is the region column moved, not the layer column,
            // and one past the region's right edge falls back by two: the
            // pictures made for the engine rely on both.
            int64_t sc = u + f;
            if (sc < 0)
                sc = 0;
            else if (sc > a.r.x1)
                sc = std::max<int64_t>(0, a.r.x1 - 1);
            // The vertical shift is clamped into the region's rows, so the top and bottom rows
            // repeat at the edges.
            const int64_t sr = std::clamp(y + down[size_t(u)], a.r.y0, a.r.y1);
            std::memcpy(a.result(u, v), a.source(sc, sr), 4);
        }
    }
}

void twirl(Engine& e, const Access& a, int32_t p1)
{
    const int32_t w = a.w(), h = a.h();
    // Example: a 100 x 100 region has a diagonal of about 141.4, so n = int(142.4 / 2 + 1) = 72
    // angle entries, one for each whole distance from the centre.
    const int64_t n = int64_t((std::hypot(double(w), double(h)) + 1) / 2 + 1);
    constexpr double pi = 3.1415926535;
    std::vector<int32_t> cosines(static_cast<size_t>(n)), sines(static_cast<size_t>(n));
    // The angle falls linearly from p1 / 10 degrees at the centre toward zero at distance n. The
    // tables hold cosine and sine scaled by 256.
    const double step = double(p1) / (10.0 * double(n));
    double theta = double(p1) / 10.0;
    for (int64_t i = 0; i < n; ++i, theta -= step) {
        cosines[size_t(i)] = int32_t(std::cos(theta * pi / 180) * 256);
        sines[size_t(i)] = int32_t(std::sin(theta * pi / 180) * 256);
    }
    const int64_t cx = w / 2, cy = h / 2;
    auto distance = [cx, cy](int64_t u, int64_t v) {
        return int64_t(std::hypot(double(std::llabs(u - cx)), double(std::llabs(v - cy))));
    };
    // The distances are kept for the next twirl of a region of this size.
    ImageProcessState& state = e.graphics.processing;
    // The distance table lives in the engine's state and is rebuilt only when the region size
    // changes. If allocation fails, the cache is emptied and each distance is computed per pixel
    // instead.
    bool table = state.twirl_width == w && state.twirl_height == h;
    if (!table) {
        try {
            state.twirl_distance.assign(size_t(w) * size_t(h), 0);
            for (int32_t v = 0; v < h; ++v)
                for (int32_t u = 0; u < w; ++u)
                    state.twirl_distance[size_t(v) * size_t(w) + size_t(u)] = uint16_t(distance(u, v));
            state.twirl_width = w;
            state.twirl_height = h;
            table = true;
        } catch (const std::bad_alloc&) {
            state.twirl_distance.clear();
            state.twirl_width = state.twirl_height = 0;
        }
    }
    for (int32_t v = 0; v < h; ++v)
        for (int32_t u = 0; u < w; ++u) {
            int64_t i = table ? state.twirl_distance[size_t(v) * size_t(w) + size_t(u)] : distance(u, v);
            // Caps the index, since the table has n entries.
            i = std::min(i, n - 1);
            const int64_t dx = u - cx, dy = v - cy;
            const int64_t c = cosines[size_t(i)], s = sines[size_t(i)];
            // Rotates the offset from the centre by the angle for its distance; >> 8 removes the
            // 256 scale, and the clamp keeps the source inside the region.
            const int64_t su = std::clamp<int64_t>(cx + ((dx * c - dy * s) >> 8), 0, w - 1);
            const int64_t sv = std::clamp<int64_t>(cy + ((dx * s + dy * c) >> 8), 0, h - 1);
            std::memcpy(a.result(u, v), a.source(a.r.x0 + su, a.r.y0 + sv), 4);
        }
}

// The starts of the blocks along one side: the edge, then every position
// congruent to half the size modulo the block size.
std::vector<int32_t> block_starts(int32_t size, int32_t block)
{
    // Example: size 10, block 4 gives starts 0, 1, 5, 9 and 10, so the blocks are 1, 4, 4 and 1
    // wide, with a boundary at the centre and partial blocks at both edges.
    std::vector<int32_t> starts{0};
    for (int64_t s = (size / 2) % block; s < size; s += block)
        if (s > 0)
            starts.push_back(int32_t(s));
    starts.push_back(size);
    return starts;
}

void mosaic(const Access& a, int32_t p1)
{
    // At least 1, so block_starts advances and never divides by zero.
    const int32_t f = std::max(p1, 1);
    const std::vector<int32_t> columns = block_starts(a.w(), f), rows = block_starts(a.h(), f);
    for (size_t by = 0; by + 1 < rows.size(); ++by)
        for (size_t bx = 0; bx + 1 < columns.size(); ++bx) {
            int64_t sum[3] = {0, 0, 0};
            // Each block gets the truncated mean colour of its own pixels; alpha stays per pixel
            // from the source.
            const int64_t count = int64_t(columns[bx + 1] - columns[bx]) * (rows[by + 1] - rows[by]);
            for (int32_t v = rows[by]; v < rows[by + 1]; ++v)
                for (int32_t u = columns[bx]; u < columns[bx + 1]; ++u) {
                    const uint8_t* p = a.source(a.r.x0 + u, a.r.y0 + v);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            for (int32_t v = rows[by]; v < rows[by + 1]; ++v)
                for (int32_t u = columns[bx]; u < columns[bx + 1]; ++u) {
                    uint8_t* o = a.result(u, v);
                    for (int c = 0; c < 3; ++c)
                        o[c] = uint8_t(sum[c] / count);
                    o[3] = a.source(a.r.x0 + u, a.r.y0 + v)[3];
                }
        }
}

// Entry r: for the new positions 0 to 3 of a 2 x 2 block (top-left,
// top-right, bottom-left, bottom-right), the old position whose colour
// moves there.
constexpr uint8_t BLOCK_PERMUTATIONS[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}};

void permute_block(Engine& e, const Access& a, int64_t x, int64_t y)
{
    // One random draw per block from the scheduler, so the result follows the engine's random
    // sequence. Only the three colour bytes move; alpha stays in place.
    const uint32_t r = e.vm.scheduler.random() % 24;
    uint8_t* at[4] = {a.result(x, y), a.result(x + 1, y), a.result(x, y + 1), a.result(x + 1, y + 1)};
    uint8_t old[4][3];
    for (int p = 0; p < 4; ++p)
        std::memcpy(old[p], at[p], 3);
    for (int p = 0; p < 4; ++p)
        std::memcpy(at[p], old[BLOCK_PERMUTATIONS[r][p]], 3);
}

void scatter(Engine& e, const Access& a, int32_t p1)
{
    // The region is copied first because the blocks are shuffled in place in the result.
    for (int32_t v = 0; v < a.h(); ++v)
        std::memcpy(a.result(0, v), a.source(a.r.x0, a.r.y0 + v), size_t(a.w()) * 4);
    const int64_t w = a.w(), h = a.h();
    // p1 / 2 passes: p1 = 5 gives two, with k = 0 and then k = 1. Each pass shuffles 2 x 2 blocks
    // offset by k, first top to bottom, left to right.
    for (int64_t k = 0; k < p1 / 2; ++k) {
        for (int64_t y = k; y < h - 1; y += 2)
            for (int64_t x = k; x < w - 1; x += 2)
                permute_block(e, a, x, y);
        // The second sweep runs from the bottom row up and from the right edge leftward, so its
        // blocks align with the right side. x stays at 0 or above because k + 2j is kept below w -
        // 1.
        for (int64_t y = h - 2; y >= k; y -= 2)
            for (int64_t j = 0; k + 2 * j < w - 1; ++j)
                permute_block(e, a, w - 2 - k - 2 * j, y);
    }
}

// Box blurs and shadows over the region: a window of radius r clipped to
// the region, averaged with truncation, first along the rows and then
// along the columns. Channels not averaged are copied from the source, or
// 0 for the colour of a shadow.
void box_blur(const Access& a, int code, int32_t p1)
{
    const int64_t radius = std::max(p1, 1);
    const bool alpha = a.src.has_alpha;
    const bool across = code != PROCESS_BLUR_VERTICAL, down = code != PROCESS_BLUR_HORIZONTAL;
    const bool shadow = code == PROCESS_SHADOW || (code == PROCESS_SHADOW_OR_BLUR && alpha);
    // A shadow averages only alpha. Otherwise the colours are averaged, and alpha too when the
    // source has it. PROCESS_SHADOW_OR_BLUR becomes a shadow only for a source with alpha.
    bool average[4] = {!shadow, !shadow, !shadow, alpha || shadow};
    const int32_t w = a.w(), h = a.h();

    // Copying first lets channels that are not averaged keep the source values and lets both
    // passes run in place on the result.
    for (int32_t v = 0; v < h; ++v)
        std::memcpy(a.result(0, v), a.source(a.r.x0, a.r.y0 + v), size_t(w) * 4);
    // Sized for the longer side and reused for every line and channel of both passes.
    std::vector<int64_t> prefix(size_t(std::max(w, h)) + 1);
    auto pass = [&](int32_t lines, int32_t length, auto pixel_at) {
        for (int32_t line = 0; line < lines; ++line)
            for (int c = 0; c < 4; ++c) {
                if (!average[c])
                    continue;
                prefix[0] = 0;
                // The whole line's sums are taken before any write, so overwriting pixels in place
                // does not change later windows.
                for (int32_t i = 0; i < length; ++i)
                    prefix[size_t(i) + 1] = prefix[size_t(i)] + pixel_at(line, i)[c];
                for (int32_t i = 0; i < length; ++i) {
                    // Example: radius 1 on a line of 5, where i = 0 averages positions 0-1 and i =
                    // 2 averages 1-3, each sum divided with truncation.
                    const int64_t lo = std::max<int64_t>(0, i - radius);
                    const int64_t hi = std::min<int64_t>(length - 1, i + radius);
                    pixel_at(line, i)[c] = uint8_t((prefix[size_t(hi) + 1] - prefix[size_t(lo)]) / (hi - lo + 1));
                }
            }
    };
    // The vertical pass reads what the horizontal pass wrote, so a full blur is the two passes in
    // turn.
    if (across)
        pass(h, w, [&](int32_t line, int32_t i) { return a.result(i, line); });
    if (down)
        pass(w, h, [&](int32_t line, int32_t i) { return a.result(line, i); });
    // A shadow's colour is zeroed last, after only its alpha was blurred.
    if (shadow)
        for (int32_t v = 0; v < h; ++v)
            for (int32_t u = 0; u < w; ++u)
                std::memset(a.result(u, v), 0, 3);
}

}  // namespace

void run_filter(Engine& e, int code, FilterJob& job)
{
    // Only the per-pixel colour operations, through each_pixel, use the worker pool; the others
    // run on the calling thread.
    const Access a{*job.source, *job.result, job.region, &e.workers};
    switch (code) {
    case PROCESS_BRIGHTNESS: brightness(a, job.p1); break;
    case PROCESS_TONE: tone(a, job.p1); break;
    case PROCESS_NEGATIVE: negative(a); break;
    case PROCESS_SATURATION: saturation(a, job.p1); break;
    case PROCESS_SEPIA: sepia(a); break;
    case PROCESS_THRESHOLD: threshold(a, job.p1); break;
    case PROCESS_FILL: fill(a, job); break;
    case PROCESS_MIRROR: mirror(a); break;
    case PROCESS_FLIP_VERTICAL: flip_vertical(a); break;
    case PROCESS_WAVE_HORIZONTAL:
    case PROCESS_WAVE_VERTICAL:
    case PROCESS_WAVE: wave(a, code, job.p1, job.p2); break;
    case PROCESS_TWIRL: twirl(e, a, job.p1); break;
    case PROCESS_MOSAIC: mosaic(a, job.p1); break;
    case PROCESS_SCATTER: scatter(e, a, job.p1); break;
    case PROCESS_BLUR:
    case PROCESS_BLUR_HORIZONTAL:
    case PROCESS_BLUR_VERTICAL:
    case PROCESS_BLUR_RUNNING:
    case PROCESS_SHADOW:
    case PROCESS_SHADOW_OR_BLUR: box_blur(a, code, job.p1); break;
    default:
        // The copies (8 and 9) and anything else take the region as it is.
        for (int32_t v = 0; v < a.h(); ++v)
            std::memcpy(a.result(0, v), a.source(a.r.x0, a.r.y0 + v), size_t(a.w()) * 4);
        break;
    }
}

}  // namespace zv
