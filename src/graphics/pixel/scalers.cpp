// The presentation scalers: nearest-neighbour and sharpened bilinear, one
// range of output rows at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/pixel_ops.h"
#include "graphics/pixel/tables.h"

namespace zv::pixel {

namespace {

bool usable(const ScaleJob& job)
{
    return job.dst && job.dst_width > 0 && job.dst_height > 0 && job.dst_pitch >= size_t(job.dst_width) * 4;
}

bool has_source(const ScaleJob& job)
{
    return job.src && job.src_width > 0 && job.src_height > 0 && job.src_pitch >= size_t(job.src_width) * 4;
}

}  // namespace

void scale_nearest_rows(const ScaleJob& job, int32_t first_row, int32_t end_row)
{
    if (!usable(job))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, job.dst_height);
    const bool source = has_source(job);
    // 16.16 steps in 64 bits: (w << 16) overflows 32 bits for wide sources.
    const int64_t step_x = source ? (int64_t(job.src_width) << 16) / job.dst_width : 0;
    const int64_t step_y = source ? (int64_t(job.src_height) << 16) / job.dst_height : 0;
    for (int32_t j = first_row; j < end_row; ++j) {
        uint8_t* out = job.dst + size_t(j) * job.dst_pitch;
        const int64_t sy = (int64_t(j) * step_y) >> 16;
        if (!source || sy >= job.src_height) {
            std::memset(out, 0, size_t(job.dst_width) * 4);
            continue;
        }
        const uint8_t* in = job.src + size_t(sy) * job.src_pitch;
        for (int32_t i = 0; i < job.dst_width; ++i) {
            const int64_t sx = (int64_t(i) * step_x) >> 16;
            if (sx < job.src_width)
                std::memcpy(out + size_t(i) * 4, in + size_t(sx) * 4, 4);
            else
                std::memset(out + size_t(i) * 4, 0, 4);
        }
    }
}

namespace {

// Where output position i samples the source, in 256ths of a pixel: the
// first and last outputs meet the first and last source pixels.
int64_t bilinear_position(int64_t i, int32_t src_size, int32_t dst_size)
{
    const int64_t divisor = dst_size > 1 ? int64_t(dst_size - 1) * 100 : 100;
    return i * 256 * int64_t(src_size - 1) * 100 / divisor;
}

struct Sample {
    int32_t first = 0, second = 0;  // the two source indices
    int32_t fraction = 0;           // sharpened, 0..255
    bool inside = false;
};

Sample bilinear_sample(int64_t i, int32_t src_size, int32_t dst_size)
{
    const int64_t u = bilinear_position(i, src_size, dst_size);
    Sample s;
    const int64_t whole = u >> 8;
    s.inside = whole >= 0 && whole < src_size;
    if (!s.inside)
        return s;
    s.first = int32_t(whole);
    // The last output meets the last source pixel with fraction 0; its
    // neighbour (with weight 0) is the pixel itself, never one past the row.
    s.second = std::min(s.first + 1, src_size - 1);
    s.fraction = tables().sharpened[u & 255];
    return s;
}

}  // namespace

namespace {

using BilinearRow = void (*)(uint8_t* out, const uint8_t* upper, const uint8_t* lower, int fy,
                             const std::vector<Sample>& columns);

// The scalar form, byte by byte as the formula reads.
void bilinear_row_scalar(uint8_t* out, const uint8_t* upper, const uint8_t* lower, int fy,
                         const std::vector<Sample>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        const Sample& col = columns[i];
        uint8_t* o = out + i * 4;
        if (!col.inside) {
            std::memset(o, 0, 4);
            continue;
        }
        const int fx = col.fraction;
        const uint8_t* p00 = upper + size_t(col.first) * 4;
        const uint8_t* p01 = upper + size_t(col.second) * 4;
        const uint8_t* p10 = lower + size_t(col.first) * 4;
        const uint8_t* p11 = lower + size_t(col.second) * 4;
        for (int c = 0; c < 4; ++c) {
            const int top = p00[c] * (256 - fx) + p01[c] * fx;
            const int bottom = p10[c] * (256 - fx) + p11[c] * fx;
            o[c] = uint8_t(std::min(255, ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16)));
        }
    }
}

#if defined(__SSE2__)
// The same on 16-bit lanes, one output pixel per step: top and bottom are at
// most 255 * 256 and fit unsigned 16 bits, (top * (256 - fy)) >> 16 is the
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
// left pixel, fx in those of the right one.
struct ColumnWeights {
    __m128i w[256];
    ColumnWeights()
    {
        for (int f = 0; f < 256; ++f)
            w[f] = _mm_set_epi16(short(f), short(f), short(f), short(f), short(256 - f), short(256 - f),
                                 short(256 - f), short(256 - f));
    }
};

void bilinear_row_sse2(uint8_t* out, const uint8_t* upper, const uint8_t* lower, int fy,
                       const std::vector<Sample>& columns)
{
    static const ColumnWeights weights;
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy0 = _mm_set1_epi16(short(256 - fy)), wy1 = _mm_set1_epi16(short(fy));
    for (size_t i = 0; i < columns.size(); ++i) {
        const Sample& col = columns[i];
        int32_t result = 0;
        if (col.inside) {
            const __m128i wx = weights.w[col.fraction & 255];
            const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(neighbours(upper, col), zero), wx);
            const __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(neighbours(lower, col), zero), wx);
            const __m128i top = _mm_add_epi16(a, _mm_srli_si128(a, 8));
            const __m128i bottom = _mm_add_epi16(b, _mm_srli_si128(b, 8));
            const __m128i r = _mm_add_epi16(_mm_mulhi_epu16(top, wy0), _mm_mulhi_epu16(bottom, wy1));
            result = _mm_cvtsi128_si32(_mm_packus_epi16(r, r));
        }
        std::memcpy(out + i * 4, &result, 4);
    }
}
#endif

void bilinear_rows(const ScaleJob& job, int32_t first_row, int32_t end_row, BilinearRow row_form)
{
    if (!usable(job))
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, job.dst_height);
    if (first_row >= end_row)
        return;
    const bool source = has_source(job);
    std::vector<Sample> columns(size_t(job.dst_width));
    if (source)
        for (int32_t i = 0; i < job.dst_width; ++i)
            columns[size_t(i)] = bilinear_sample(i, job.src_width, job.dst_width);

    for (int32_t j = first_row; j < end_row; ++j) {
        uint8_t* out = job.dst + size_t(j) * job.dst_pitch;
        const Sample row = source ? bilinear_sample(j, job.src_height, job.dst_height) : Sample{};
        if (!row.inside) {
            std::memset(out, 0, size_t(job.dst_width) * 4);
            continue;
        }
        row_form(out, job.src + size_t(row.first) * job.src_pitch, job.src + size_t(row.second) * job.src_pitch,
                 row.fraction, columns);
    }
}

}  // namespace

void scale_bilinear_rows_scalar(const ScaleJob& job, int32_t first_row, int32_t end_row)
{
    bilinear_rows(job, first_row, end_row, bilinear_row_scalar);
}

// SSE2 is part of every x86-64 processor, and both forms give the same bytes.
void scale_bilinear_rows(const ScaleJob& job, int32_t first_row, int32_t end_row)
{
#if defined(__SSE2__)
    bilinear_rows(job, first_row, end_row, bilinear_row_sse2);
#else
    bilinear_rows(job, first_row, end_row, bilinear_row_scalar);
#endif
}

}  // namespace zv::pixel
