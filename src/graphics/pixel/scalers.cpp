// The presentation scalers: nearest-neighbour and sharpened bilinear, one
// range of output rows at a time.
#include <algorithm>
#include <cstring>
#include <vector>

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

void scale_bilinear_rows(const ScaleJob& job, int32_t first_row, int32_t end_row)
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
        const uint8_t* upper = job.src + size_t(row.first) * job.src_pitch;
        const uint8_t* lower = job.src + size_t(row.second) * job.src_pitch;
        const int fy = row.fraction;
        for (int32_t i = 0; i < job.dst_width; ++i) {
            const Sample& col = columns[size_t(i)];
            uint8_t* o = out + size_t(i) * 4;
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
}

}  // namespace zv::pixel
