// The resamplers and the rotation. Every per-pixel loop is integer fixed
// point: 16.16 for nearest neighbour and rotation, 8-bit fractions for the
// bilinear methods, a kernel in 256ths for bicubic; Lanczos computes its
// weights in floating point once per output column or row.
#include "graphics/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace zv {

namespace {

bool inside(int64_t v, int32_t size) { return v >= 0 && v < size; }

uint8_t* out_row(const TargetView& dst, int32_t j) { return dst.pixels + size_t(j) * size_t(dst.width) * 4; }
const uint8_t* in_pixel(const SourceView& src, int64_t x, int64_t y)
{
    return src.pixels + (size_t(y) * size_t(src.width) + size_t(x)) * 4;
}

bool usable(const TargetView& dst) { return dst.pixels && dst.width > 0 && dst.height > 0; }

// ---- nearest neighbour ----

// The 16.16 step of one direction: the rectangle's pixel span over the
// output size. Positions are products taken modulo 2^32, as an unsigned
// 32-bit running sum gives them.
uint32_t nearest_step(int64_t first_h, int64_t last_h, int64_t out_h)
{
    const int64_t first = first_h / 100, last = last_h / 100, out = out_h / 100;
    return uint32_t(((last - first + 1) * 65536) / std::max<int64_t>(out, 1));
}

// ---- bilinear ----

// The bilinear fraction sharpened as presentation does it:
// clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
int32_t sharpened(int64_t f) { return int32_t(std::clamp<int64_t>((5 * f - 128) / 4, 0, 255)); }

struct Sample {
    int32_t first = 0, second = 0;
    int32_t fraction = 0;
    bool inside = false;
};

// Sample k of one direction, `count` samples over an output of out_h
// hundredths (count is the output size, or twice it when supersampling).
Sample bilinear_sample(int64_t k, int64_t first_h, int64_t last_h, int64_t out_h, bool supersampled, int32_t size,
                       bool sharpen)
{
    const int64_t span = last_h - first_h;
    const int64_t phi = (first_h % 100) * 256 / 100;
    int64_t divisor = supersampled ? 2 * out_h - 100 : out_h - 100;
    if (divisor == 0)
        divisor = 100;
    const int64_t u = out_h < span ? ((phi + 256 * k) * span) / divisor : phi + (256 * k * span) / divisor;
    Sample s;
    const int64_t whole = first_h / 100 + (u >> 8);
    if (!inside(whole, size))
        return s;
    s.inside = true;
    s.first = int32_t(whole);
    // The right or lower neighbour of the last pixel is the pixel itself:
    // the row ends there.
    s.second = std::min(s.first + 1, size - 1);
    s.fraction = sharpen ? sharpened(u & 255) : int32_t(u & 255);
    return s;
}

// One bilinear sample of all four bytes into `out`; zero outside.
void bilinear_pixel(const SourceView& src, const Sample& col, const Sample& row, uint8_t* out)
{
    if (!col.inside || !row.inside) {
        std::memset(out, 0, 4);
        return;
    }
    const int fx = col.fraction, fy = row.fraction;
    const uint8_t* p00 = in_pixel(src, col.first, row.first);
    const uint8_t* p01 = in_pixel(src, col.second, row.first);
    const uint8_t* p10 = in_pixel(src, col.first, row.second);
    const uint8_t* p11 = in_pixel(src, col.second, row.second);
    for (int c = 0; c < 4; ++c) {
        const int top = p00[c] * (256 - fx) + p01[c] * fx;
        const int bottom = p10[c] * (256 - fx) + p11[c] * fx;
        out[c] = uint8_t(std::min(255, ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16)));
    }
}

}  // namespace

void build_bicubic_tables(BicubicTables& t)
{
    for (int d = 0; d <= 512; ++d) {
        const double x = d / 256.0;
        const double k = x <= 1 ? 1 - 2 * x * x + x * x * x : 4 - 8 * x + 5 * x * x - x * x * x;
        t.kernel[size_t(d)] = int32_t(256 * k);
    }
    for (int f = 0; f < 256; ++f) {
        t.distance[0][size_t(f)] = int16_t(256 + f);
        t.distance[1][size_t(f)] = int16_t(f);
        t.distance[2][size_t(f)] = int16_t(256 - f);
        t.distance[3][size_t(f)] = int16_t(512 - f);
    }
}

void resize_nearest_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                         int32_t end_row)
{
    if (!usable(dst))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, dst.height);
    const uint32_t step_x = nearest_step(rect.left, rect.right, rect.width_h);
    const uint32_t step_y = nearest_step(rect.top, rect.bottom, rect.height_h);
    const int64_t x0 = rect.left / 100, y0 = rect.top / 100;
    for (int32_t j = first_row; j < end_row; ++j) {
        uint8_t* out = out_row(dst, j);
        const int64_t sy = y0 + ((uint32_t(j) * step_y) >> 16);
        if (!inside(sy, src.height)) {
            std::memset(out, 0, size_t(dst.width) * 4);
            continue;
        }
        uint32_t acc = 0;
        for (int32_t i = 0; i < dst.width; ++i, acc += step_x) {
            const int64_t sx = x0 + (acc >> 16);
            if (inside(sx, src.width))
                std::memcpy(out + size_t(i) * 4, in_pixel(src, sx, sy), 4);
            else
                std::memset(out + size_t(i) * 4, 0, 4);
        }
    }
}

namespace {

using BilinearRow = void (*)(const SourceView& src, uint8_t* out, const Sample& row, const std::vector<Sample>& columns);

void bilinear_row_scalar(const SourceView& src, uint8_t* out, const Sample& row, const std::vector<Sample>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i)
        bilinear_pixel(src, columns[i], row, out + i * 4);
}

#if defined(__SSE2__)
// The same on 16-bit lanes, one output pixel per step: a byte times its
// weight is at most 255 * 256 and the two products of a row add up to at
// most that, so they fit unsigned 16 bits; (top * (256 - fy)) >> 16 is the
// high half of an unsigned 16-bit product, and the saturating pack is the
// final min(255, ...).
inline __m128i neighbours(const uint8_t* row, const Sample& col)
{
    if (col.second == col.first + 1)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + size_t(col.first) * 4));
    uint32_t v;
    std::memcpy(&v, row + size_t(col.first) * 4, 4);
    const __m128i p = _mm_cvtsi32_si128(int(v));
    return _mm_unpacklo_epi32(p, p);
}

// The horizontal weights of every fraction: 256 - fx in the lanes of the
// left pixel, fx in those of the right one (constant, built once).
struct ColumnWeights {
    __m128i w[256];
    ColumnWeights()
    {
        for (int f = 0; f < 256; ++f)
            w[f] = _mm_set_epi16(short(f), short(f), short(f), short(f), short(256 - f), short(256 - f),
                                 short(256 - f), short(256 - f));
    }
};

// The horizontal step of one source row: for every output column the
// four 16-bit lanes p0 * (256 - fx) + p1 * fx, or zero outside. Each source
// row is interpolated once and kept while the output rows still need it.
void horizontal_row_sse2(const uint8_t* row, const std::vector<Sample>& columns, uint16_t* lanes)
{
    static const ColumnWeights weights;
    const __m128i zero = _mm_setzero_si128();
    auto weighted = [&](const Sample& col) {
        return col.inside ? _mm_mullo_epi16(_mm_unpacklo_epi8(neighbours(row, col), zero), weights.w[col.fraction & 255])
                          : zero;
    };
    size_t i = 0;
    // Two columns a step: the left and right products of both, added
    // across the halves into one register.
    for (; i + 2 <= columns.size(); i += 2) {
        const __m128i a = weighted(columns[i]), b = weighted(columns[i + 1]);
        const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i * 4), sums);
    }
    if (i < columns.size()) {
        const __m128i a = weighted(columns[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + i * 4), _mm_add_epi16(a, _mm_srli_si128(a, 8)));
    }
}

// Two interpolated source rows, reused from one output row to the next:
// the rows an output row needs are filled into the slots the other one
// does not hold.
struct HorizontalRows {
    int32_t source[2] = {-1, -1};
    std::vector<uint16_t> lanes[2];

    int slot_of(int32_t r) const { return source[0] == r ? 0 : source[1] == r ? 1 : -1; }
    void fill(int k, const SourceView& src, int32_t r, const std::vector<Sample>& columns)
    {
        lanes[k].resize(columns.size() * 4);
        horizontal_row_sse2(src.pixels + size_t(r) * size_t(src.width) * 4, columns, lanes[k].data());
        source[k] = r;
    }
    void need(const SourceView& src, int32_t first, int32_t second, const std::vector<Sample>& columns,
              const uint16_t*& top, const uint16_t*& bottom)
    {
        int a = slot_of(first), b = slot_of(second);
        if (a < 0) {
            a = b == 0 ? 1 : 0;
            fill(a, src, first, columns);
        }
        if (b < 0) {
            b = 1 - a;
            fill(b, src, second, columns);
        }
        top = lanes[a].data();
        bottom = lanes[b].data();
    }
};

// out = min(255, (top * (256 - fy)) >> 16 + (bottom * fy) >> 16): the high
// halves of unsigned 16-bit products, two pixels per step, and the
// saturating pack is the min.
void vertical_row_sse2(const uint16_t* top, const uint16_t* bottom, int fy, uint8_t* out, size_t pixels)
{
    const __m128i wy0 = _mm_set1_epi16(short(256 - fy)), wy1 = _mm_set1_epi16(short(fy));
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i * 4));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i * 4 + 8));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i * 4));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i * 4 + 8));
        const __m128i r0 = _mm_add_epi16(_mm_mulhi_epu16(t0, wy0), _mm_mulhi_epu16(b0, wy1));
        const __m128i r1 = _mm_add_epi16(_mm_mulhi_epu16(t1, wy0), _mm_mulhi_epu16(b1, wy1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_packus_epi16(r0, r1));
    }
    for (; i < pixels; ++i) {
        const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + i * 4));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + i * 4));
        const __m128i r = _mm_add_epi16(_mm_mulhi_epu16(t, wy0), _mm_mulhi_epu16(b, wy1));
        const int32_t result = _mm_cvtsi128_si32(_mm_packus_epi16(r, r));
        std::memcpy(out + i * 4, &result, 4);
    }
}

void bilinear_rows_sse2(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                        int32_t end_row)
{
    if (!usable(dst))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, dst.height);
    std::vector<Sample> columns(size_t(dst.width));
    for (int32_t i = 0; i < dst.width; ++i)
        columns[size_t(i)] = bilinear_sample(i, rect.left, rect.right, rect.width_h, false, src.width, true);
    HorizontalRows rows;
    for (int32_t j = first_row; j < end_row; ++j) {
        const Sample row = bilinear_sample(j, rect.top, rect.bottom, rect.height_h, false, src.height, true);
        uint8_t* out = out_row(dst, j);
        if (!row.inside) {
            std::memset(out, 0, size_t(dst.width) * 4);
            continue;
        }
        const uint16_t* top = nullptr;
        const uint16_t* bottom = nullptr;
        rows.need(src, row.first, row.second, columns, top, bottom);
        vertical_row_sse2(top, bottom, row.fraction, out, columns.size());
    }
}
#endif

void bilinear_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                   int32_t end_row, BilinearRow row_form)
{
    if (!usable(dst))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, dst.height);
    std::vector<Sample> columns(size_t(dst.width));
    for (int32_t i = 0; i < dst.width; ++i)
        columns[size_t(i)] = bilinear_sample(i, rect.left, rect.right, rect.width_h, false, src.width, true);
    for (int32_t j = first_row; j < end_row; ++j) {
        const Sample row = bilinear_sample(j, rect.top, rect.bottom, rect.height_h, false, src.height, true);
        uint8_t* out = out_row(dst, j);
        if (!row.inside)
            std::memset(out, 0, size_t(dst.width) * 4);
        else
            row_form(src, out, row, columns);
    }
}

}  // namespace

void resize_bilinear_rows_scalar(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                                 int32_t first_row, int32_t end_row)
{
    bilinear_rows(src, dst, rect, first_row, end_row, bilinear_row_scalar);
}

// SSE2 is part of every x86-64 processor, and both forms give the same bytes.
void resize_bilinear_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                          int32_t end_row)
{
#if defined(__SSE2__)
    bilinear_rows_sse2(src, dst, rect, first_row, end_row);
#else
    bilinear_rows(src, dst, rect, first_row, end_row, bilinear_row_scalar);
#endif
}

namespace {

using PixelForm = void (*)(const SourceView& src, const Sample& col, const Sample& row, uint8_t* out);

#if defined(__SSE2__)
// One bilinear sample on 16-bit lanes, as bilinear_row_sse2 computes it.
void bilinear_pixel_sse2(const SourceView& src, const Sample& col, const Sample& row, uint8_t* out)
{
    int32_t result = 0;
    if (col.inside && row.inside) {
        const uint8_t* upper = src.pixels + size_t(row.first) * size_t(src.width) * 4;
        const uint8_t* lower = src.pixels + size_t(row.second) * size_t(src.width) * 4;
        const __m128i zero = _mm_setzero_si128();
        const short f = short(col.fraction), fy = short(row.fraction);
        const __m128i wx = _mm_set_epi16(f, f, f, f, short(256 - f), short(256 - f), short(256 - f), short(256 - f));
        const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(neighbours(upper, col), zero), wx);
        const __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(neighbours(lower, col), zero), wx);
        const __m128i top = _mm_add_epi16(a, _mm_srli_si128(a, 8));
        const __m128i bottom = _mm_add_epi16(b, _mm_srli_si128(b, 8));
        const __m128i r = _mm_add_epi16(_mm_mulhi_epu16(top, _mm_set1_epi16(short(256 - fy))),
                                        _mm_mulhi_epu16(bottom, _mm_set1_epi16(fy)));
        result = _mm_cvtsi128_si32(_mm_packus_epi16(r, r));
    }
    std::memcpy(out, &result, 4);
}
#endif

void supersampled_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect, int32_t first_row,
                       int32_t end_row, PixelForm sample)
{
    if (!usable(dst))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, dst.height);
    // Two samples per output pixel in each direction. The first W column
    // samples have their fractions sharpened as the bilinear method does,
    // the other column samples and all row samples do not: the pictures
    // scripts were made against were drawn that way.
    const int32_t w = dst.width;
    std::vector<Sample> columns(size_t(w) * 2);
    for (int32_t k = 0; k < 2 * w; ++k)
        columns[size_t(k)] = bilinear_sample(k, rect.left, rect.right, rect.width_h, true, src.width, k < w);
    for (int32_t j = first_row; j < end_row; ++j) {
        const Sample r0 = bilinear_sample(2 * int64_t(j), rect.top, rect.bottom, rect.height_h, true, src.height, false);
        const Sample r1 =
            bilinear_sample(2 * int64_t(j) + 1, rect.top, rect.bottom, rect.height_h, true, src.height, false);
        uint8_t* out = out_row(dst, j);
        for (int32_t i = 0; i < w; ++i) {
            uint8_t a[4], b[4], c[4], d[4];
            sample(src, columns[size_t(2 * i)], r0, a);
            sample(src, columns[size_t(2 * i)], r1, b);
            sample(src, columns[size_t(2 * i + 1)], r0, c);
            sample(src, columns[size_t(2 * i + 1)], r1, d);
            for (int ch = 0; ch < 4; ++ch) {
                const int left = (a[ch] + b[ch] + 1) >> 1, right = (c[ch] + d[ch] + 1) >> 1;
                out[size_t(i) * 4 + size_t(ch)] = uint8_t((left + right + 1) >> 1);
            }
        }
    }
}

}  // namespace

void resize_supersampled_rows_scalar(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                                     int32_t first_row, int32_t end_row)
{
    supersampled_rows(src, dst, rect, first_row, end_row, bilinear_pixel);
}

void resize_supersampled_rows(const SourceView& src, const TargetView& dst, const ResizeRect& rect,
                              int32_t first_row, int32_t end_row)
{
#if defined(__SSE2__)
    supersampled_rows(src, dst, rect, first_row, end_row, bilinear_pixel_sse2);
#else
    supersampled_rows(src, dst, rect, first_row, end_row, bilinear_pixel);
#endif
}

void resize_bicubic(const SourceView& src, const TargetView& dst, const ResizeRect& rect, const BicubicTables& t)
{
    if (!usable(dst))
        return;
    const int64_t x0 = rect.left / 100, y0 = rect.top / 100;
    const int64_t span_x = rect.right / 100 - x0 + 1, span_y = rect.bottom / 100 - y0 + 1;
    const int64_t total = int64_t(src.width) * src.height;
    // Column positions in 256ths of a pixel.
    std::vector<int64_t> columns(size_t(dst.width));
    for (int32_t i = 0; i < dst.width; ++i)
        columns[size_t(i)] = ((int64_t(i) * 65536 / dst.width) * span_x) >> 8;
    for (int32_t j = 0; j < dst.height; ++j) {
        const int64_t cy = ((int64_t(j) * 65536 / dst.height) * span_y) >> 8;
        const int64_t y = y0 + (cy >> 8);
        const int fy = int(cy & 255);
        uint8_t* out = out_row(dst, j);
        for (int32_t i = 0; i < dst.width; ++i) {
            uint8_t* o = out + size_t(i) * 4;
            const int64_t cx = columns[size_t(i)];
            const int64_t x = x0 + (cx >> 8);
            if (!inside(x, src.width) || !inside(y, src.height)) {
                std::memset(o, 0, 4);
                continue;
            }
            const int fx = int(cx & 255);
            int64_t sum[4] = {0, 0, 0, 0}, weights = 0;
            for (int ty = 0; ty < 4; ++ty) {
                const int32_t ky = t.kernel[size_t(t.distance[size_t(ty)][size_t(fy)])];
                const int64_t row = y - 1 + ty;
                for (int tx = 0; tx < 4; ++tx) {
                    // A tap is read by its place in the whole buffer, so a
                    // column just past a row's end is the next row's first.
                    const int64_t at = row * src.width + (x - 1 + tx);
                    if (at < 0 || at >= total)
                        continue;
                    const int32_t kx = t.kernel[size_t(t.distance[size_t(tx)][size_t(fx)])];
                    const int64_t w = int64_t(ky) * kx / 256;
                    const uint8_t* p = src.pixels + size_t(at) * 4;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * p[c];
                    weights += w;
                }
            }
            if (weights == 0)
                weights = 1;
            for (int c = 0; c < 4; ++c)
                o[c] = uint8_t(std::clamp<int64_t>(sum[c] / weights, 0, 255));
        }
    }
}

namespace {

struct LanczosTap {
    int32_t index;
    int32_t weight;
};

// The taps of every output position of one direction: offsets[i] up to
// offsets[i + 1] in `taps`.
struct LanczosWeights {
    std::vector<uint32_t> offsets;
    std::vector<LanczosTap> taps;
};

double sinc(double x, double pi)
{
    if (x == 0)
        return 1;
    return std::sin(pi * x) / (pi * x);
}

bool lanczos_weights(int32_t n_in, int32_t n_out, LanczosWeights& out)
{
    const double pi = double(3.14159265358979f);
    // A single output has no spacing to measure: it is scaled like a
    // single input, by the ratio of the sizes.
    const double s = (n_in == 1 || n_out == 1) ? double(n_out) / n_in : double(n_out - 1) / (n_in - 1);
    const double h = 2 / s;
    try {
        out.offsets.assign(size_t(n_out) + 1, 0);
        out.taps.clear();
        for (int32_t i = 0; i < n_out; ++i) {
            const double c = i / s;
            const int64_t first = std::max<int64_t>(0, int64_t(std::floor(c - h)));
            const int64_t last = std::min<int64_t>(n_in - 1, int64_t(std::ceil(c + h)));
            for (int64_t k = first; k <= last; ++k) {
                const double x = s * (c - double(k));
                const double l = std::fabs(x) < 2 ? sinc(x, pi) * sinc(x / 2, pi) : 0.0;
                out.taps.push_back({int32_t(k), int32_t(65536 * s * l)});
            }
            out.offsets[size_t(i) + 1] = uint32_t(out.taps.size());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One output position: each byte is trunc(sum(w * byte) / (1 + sum(w))).
void lanczos_apply(const LanczosWeights& lw, int32_t i, const uint8_t* base, size_t stride, uint8_t* out)
{
    int64_t sum[4] = {0, 0, 0, 0}, weights = 0;
    for (uint32_t t = lw.offsets[size_t(i)]; t < lw.offsets[size_t(i) + 1]; ++t) {
        const LanczosTap& tap = lw.taps[t];
        const uint8_t* p = base + size_t(tap.index) * stride;
        for (int c = 0; c < 4; ++c)
            sum[c] += int64_t(tap.weight) * p[c];
        weights += tap.weight;
    }
    int64_t divisor = 1 + weights;
    if (divisor == 0)
        divisor = 1;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(std::clamp<int64_t>(sum[c] / divisor, 0, 255));
}

}  // namespace

bool resize_lanczos(const SourceView& src, const TargetView& dst)
{
    if (!usable(dst))
        return true;
    if (!src.pixels || src.width <= 0 || src.height <= 0) {
        std::memset(dst.pixels, 0, size_t(dst.width) * size_t(dst.height) * 4);
        return true;
    }
    LanczosWeights across, down;
    if (!lanczos_weights(src.width, dst.width, across) || !lanczos_weights(src.height, dst.height, down))
        return false;
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[size_t(dst.width) * size_t(src.height) * 4]);
    if (!temp)
        return false;
    const size_t temp_pitch = size_t(dst.width) * 4;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t i = 0; i < dst.width; ++i)
            lanczos_apply(across, i, in_pixel(src, 0, y), 4, temp.get() + size_t(y) * temp_pitch + size_t(i) * 4);
    for (int32_t j = 0; j < dst.height; ++j)
        for (int32_t i = 0; i < dst.width; ++i)
            lanczos_apply(down, j, temp.get() + size_t(i) * 4, temp_pitch, out_row(dst, j) + size_t(i) * 4);
    return true;
}

void rotate_picture(const SourceView& src, const TargetView& dst, int64_t degrees, int method)
{
    if (!usable(dst))
        return;
    const int32_t w = dst.width, h = dst.height;
    const bool source = src.pixels && src.width == w && src.height == h;
    // Negative angles turn the other way round: -90 is 270.
    const int64_t a = ((degrees % 360) + 360) % 360;
    if (source && (a == 0 || a == 180)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* out = out_row(dst, y);
            if (a == 0) {
                std::memcpy(out, in_pixel(src, 0, y), size_t(w) * 4);
                continue;
            }
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(out + size_t(x) * 4, in_pixel(src, w - 1 - x, h - 1 - y), 4);
        }
        return;
    }
    const double radians = double(a) * 3.1415926535 / 180.0;
    const int64_t c = int64_t(std::cos(radians) * 65536), s = int64_t(std::sin(radians) * 65536);
    const int64_t cx = w / 2, cy = h / 2;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = out_row(dst, y);
        for (int32_t x = 0; x < w; ++x) {
            const int64_t sx = (cx * 65536 + c * (x - cx) - s * (y - cy)) >> 16;
            const int64_t sy = (cy * 65536 + s * (x - cx) + c * (y - cy)) >> 16;
            if (source && inside(sx, w) && inside(sy, h))
                std::memcpy(out + size_t(x) * 4, in_pixel(src, sx, sy), 4);
            else if (method == 11)
                std::memset(out + size_t(x) * 4, 0, 4);
        }
    }
}

}  // namespace zv
