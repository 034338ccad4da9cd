// The presentation scalers on small pictures whose results are worked out
// by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/pixel/ops_internal.h"
#include "graphics/pixel/pixel_ops.h"

using namespace zv::pixel;

namespace {

struct Picture {
    int32_t w, h;
    std::vector<uint32_t> px;
    Picture(int32_t w_, int32_t h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    uint32_t& at(int32_t x, int32_t y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

ScaleJob job_for(const Picture& src, Picture& dst)
{
    ScaleJob j;
    j.src = reinterpret_cast<const uint8_t*>(src.px.data());
    j.src_width = src.w;
    j.src_height = src.h;
    j.src_pitch = size_t(src.w) * 4;
    j.dst = reinterpret_cast<uint8_t*>(dst.px.data());
    j.dst_width = dst.w;
    j.dst_height = dst.h;
    j.dst_pitch = size_t(dst.w) * 4;
    return j;
}

// Every byte of a pixel the same value: easy to read results.
uint32_t grey(uint32_t v) { return v * 0x01010101u; }

}  // namespace

TEST(NearestScaler, ColumnAndRowMaps)
{
    Picture src(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            src.at(x, y) = uint32_t(10 * y + x + 1);

    // 3 -> 6 doubles every column: c(i) = (i * 32768) >> 16 = i / 2.
    Picture up(6, 4, 0xdeadbeef);
    scale_nearest_rows(job_for(src, up), 0, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(up.at(x, y), uint32_t(10 * (y / 2) + x / 2 + 1)) << x << "," << y;

    // 3 -> 2: s_x = 196608 / 2 = 98304, c(1) = 1 (not 1.5 rounded up).
    Picture down(2, 1, 0xdeadbeef);
    scale_nearest_rows(job_for(src, down), 0, 1);
    EXPECT_EQ(down.at(0, 0), 1u);
    EXPECT_EQ(down.at(1, 0), 2u);
}

TEST(NearestScaler, WritesOnlyItsRowsAndZeroesWithoutSource)
{
    Picture src(2, 2, grey(50));
    Picture dst(4, 4, 0xdeadbeef);
    scale_nearest_rows(job_for(src, dst), 1, 3);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(dst.at(x, 0), 0xdeadbeefu);
        EXPECT_EQ(dst.at(x, 1), grey(50));
        EXPECT_EQ(dst.at(x, 2), grey(50));
        EXPECT_EQ(dst.at(x, 3), 0xdeadbeefu);
    }
    Picture empty(0, 0);
    ScaleJob j = job_for(src, dst);
    j.src_width = 0;
    scale_nearest_rows(j, 0, 99);
    for (uint32_t v : dst.px)
        EXPECT_EQ(v, 0u);
}

TEST(BilinearScaler, SharpenedFractionsAlongARow)
{
    // 2 -> 5 columns: u(i) = 64 i; fractions 0, 64, 128, 192 sharpen to
    // 0, 48, 128, 208, and the last column meets the last source pixel.
    Picture src(2, 1);
    src.at(0, 0) = grey(0);
    src.at(1, 0) = grey(200);
    Picture dst(5, 1, 0xdeadbeef);
    scale_bilinear_rows(job_for(src, dst), 0, 1);
    const uint32_t want[] = {0, 37, 100, 162, 200};
    for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(dst.at(x, 0), grey(want[x])) << x;
}

TEST(BilinearScaler, TwoDimensionsAndEdges)
{
    // 2x2 -> 3x3: the centre sits half-way both ways (fraction 128).
    Picture src(2, 2);
    src.at(0, 0) = grey(0);
    src.at(1, 0) = grey(100);
    src.at(0, 1) = grey(200);
    src.at(1, 1) = grey(255);
    Picture dst(3, 3, 0xdeadbeef);
    scale_bilinear_rows(job_for(src, dst), 0, 3);
    // Corners are the source corners.
    EXPECT_EQ(dst.at(0, 0), grey(0));
    EXPECT_EQ(dst.at(2, 0), grey(100));
    EXPECT_EQ(dst.at(0, 2), grey(200));
    EXPECT_EQ(dst.at(2, 2), grey(255));
    // top = 0 * 128 + 100 * 128 = 12800, bottom = 200 * 128 + 255 * 128 = 58240;
    // (12800 * 128 >> 16) + (58240 * 128 >> 16) = 25 + 113 = 138.
    EXPECT_EQ(dst.at(1, 1), grey(138));
    EXPECT_EQ(dst.at(1, 0), grey(50));

    // An output one pixel wide samples the first column only.
    Picture narrow(1, 1, 0xdeadbeef);
    scale_bilinear_rows(job_for(src, narrow), 0, 1);
    EXPECT_EQ(narrow.at(0, 0), grey(0));

    // A one-pixel source is spread over the whole output without reading
    // past it.
    Picture dot(1, 1, grey(77));
    Picture wide(4, 3, 0xdeadbeef);
    scale_bilinear_rows(job_for(dot, wide), 0, 3);
    for (uint32_t v : wide.px)
        EXPECT_EQ(v, grey(77));
}

TEST(BilinearScaler, RowRangesSplitTheSameResult)
{
    Picture src(7, 5);
    for (size_t i = 0; i < src.px.size(); ++i)
        src.px[i] = uint32_t(i * 2654435761u);
    Picture whole(13, 11), parts(13, 11);
    scale_bilinear_rows(job_for(src, whole), 0, 11);
    scale_bilinear_rows(job_for(src, parts), 0, 4);
    scale_bilinear_rows(job_for(src, parts), 4, 9);
    scale_bilinear_rows(job_for(src, parts), 9, 11);
    EXPECT_EQ(whole.px, parts.px);
}

TEST(BilinearScaler, VectorFormEqualsScalarForm)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        Picture src(int32_t(1 + rng() % 40), int32_t(1 + rng() % 30));
        for (auto& v : src.px)
            v = uint32_t(rng());
        // Smooth runs too, where the rounding of neighbours matters most.
        if (round % 3 == 0)
            for (size_t i = 0; i < src.px.size(); ++i)
                src.px[i] = grey(uint32_t(i % 256));
        Picture a(int32_t(1 + rng() % 90), int32_t(1 + rng() % 70)), b = a;
        scale_bilinear_rows(job_for(src, a), 0, a.h);
        scale_bilinear_rows_scalar(job_for(src, b), 0, b.h);
        ASSERT_EQ(a.px, b.px) << src.w << "x" << src.h << " -> " << a.w << "x" << a.h;
    }
}
