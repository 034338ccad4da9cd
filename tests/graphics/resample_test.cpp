// The resamplers and the rotation on tiny pictures, against values worked
// out by hand from their integer formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/resample.h"

using namespace zv;

namespace {

// A picture whose four bytes of each pixel all hold one value.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> bytes;

    // Values fill pixels from the first, row by row, and each value goes into all four channels;
    // pixels past the list, and the eight bytes past the last pixel, stay zero.
    Picture(int32_t w, int32_t h, std::vector<int> values = {}) : width(w), height(h), bytes(size_t(w) * size_t(h) * 4 + 8)
    {
        for (size_t i = 0; i < values.size(); ++i)
            for (int c = 0; c < 4; ++c)
                bytes[i * 4 + size_t(c)] = uint8_t(values[i]);
    }
    // The source and target views wrap the same byte vector, so a picture read and written through
    // both sees its own writes.
    SourceView source() const { return {bytes.data(), width, height}; }
    TargetView target() { return {bytes.data(), width, height}; }
    // Pixels are four bytes each with a row stride of width * 4, so (x, y, c) sits at byte (y *
    // width + x) * 4 + c.
    int at(int x, int y, int c = 0) const { return bytes[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]; }
    // Only channel 0 is collected; for pictures built from a value list, all channels hold the
    // same value anyway.
    std::vector<int> row(int y) const
    {
        std::vector<int> r;
        for (int x = 0; x < width; ++x)
            r.push_back(at(x, y));
        return r;
    }
};

// Edges and sizes are in hundredths of a pixel; in the cases below, right = 300 names the last of
// four source columns, and width_h = 800 makes an eight-pixel output because callers divide it by
// 100 for the target size.
ResizeRect rect(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t width_h, int64_t height_h)
{
    return {left, top, right, bottom, width_h, height_h};
}

}  // namespace

TEST(Resample, NearestNeighbourSteps)
{
    const Picture src(4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
    struct Case {
        const char* what;
        ResizeRect r;
        std::vector<int> row0, row1;
    };
    // Halving picks columns 0 and 2, not 0 and 3, so the step is two columns rather than the span
    // from the first column to the last; in the below-the-picture case, top = 100 maps output row
    // 0 to source row 1 and output row 1 past the last row.
    for (const Case& c : std::initializer_list<Case>{
             {"twice as wide", rect(0, 0, 300, 100, 800, 200), {10, 10, 20, 20, 30, 30, 40, 40}, {50, 50, 60, 60, 70, 70, 80, 80}},
             {"own size copies", rect(0, 0, 300, 100, 400, 200), {10, 20, 30, 40}, {50, 60, 70, 80}},
             {"half, every other column", rect(0, 0, 300, 100, 200, 200), {10, 30}, {50, 70}},
             // A rectangle starting left of the picture maps its first
             // column outside: transparent black.
             {"left of the picture", rect(-100, 0, 200, 100, 400, 200), {0, 10, 20, 30}, {0, 50, 60, 70}},
             {"below the picture", rect(0, 100, 300, 200, 400, 200), {50, 60, 70, 80}, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.what);
        // width_h / 100 gives the output pixel count: 800 makes eight columns and 200 makes two.
        Picture out(int32_t(c.r.width_h / 100), int32_t(c.r.height_h / 100));
        // Rows 0 to out.height cover the whole output, so every pixel of the target is produced by
        // this one call.
        resize_nearest_rows(src.source(), out.target(), c.r, 0, out.height);
        EXPECT_EQ(out.row(0), c.row0);
        EXPECT_EQ(out.row(1), c.row1);
    }
}

TEST(Resample, NearestRowRangesMakeTheSamePicture)
{
    Picture src(5, 5);
    // i * 7 wraps modulo 256, so the four channels of a pixel differ, and a mix-up between
    // channels would show.
    for (size_t i = 0; i < src.bytes.size(); ++i)
        src.bytes[i] = uint8_t(i * 7);
    const ResizeRect r = rect(50, 50, 420, 380, 1300, 1100);
    Picture whole(13, 11), parts(13, 11);
    resize_nearest_rows(src.source(), whole.target(), r, 0, 11);
    // Splitting the rows at 4 must give the same bytes as one call, so a row's result may not
    // depend on which row a call starts from.
    resize_nearest_rows(src.source(), parts.target(), r, 0, 4);
    resize_nearest_rows(src.source(), parts.target(), r, 4, 11);
    EXPECT_EQ(whole.bytes, parts.bytes);
}

TEST(Resample, BilinearWithSharpenedFractions)
{
    const Picture src(2, 1, {0, 200});
    // u(i) = 256 i * 100 / 400 = 64 i; fractions 64, 128, 192 sharpen to
    // 48, 128, 208: 200 * 48 / 256 = 37.5, 200 * 208 / 256 = 162.5.
    Picture out(5, 1);
    // top equals bottom and height_h is 100, so the single output row samples source row 0 only.
    resize_bilinear_rows(src.source(), out.target(), rect(0, 0, 100, 0, 500, 100), 0, 1);
    EXPECT_EQ(out.row(0), (std::vector<int>{0, 37, 100, 162, 200}));

    // Shrinking: u(i) = (256 i * 300) / 100 lands on columns 0 and 3.
    const Picture wide(4, 1, {10, 20, 30, 40});
    Picture half(2, 1);
    resize_bilinear_rows(wide.source(), half.target(), rect(0, 0, 300, 0, 200, 100), 0, 1);
    // u(1) = 768 is exactly column 3 with fraction 0, so the ends come out as the plain values 10
    // and 40.
    EXPECT_EQ(half.row(0), (std::vector<int>{10, 40}));

    // A start fraction of 50 hundredths: phi = 128, sharpened to 128.
    Picture shifted(1, 1);
    resize_bilinear_rows(src.source(), shifted.target(), rect(50, 0, 150, 0, 100, 100), 0, 1);
    EXPECT_EQ(shifted.row(0), (std::vector<int>{100}));
}

TEST(Resample, SupersampledAveragesFourSamples)
{
    // Samples 0 and 1 land on columns 0 and 1; both rows on row 0.
    for (auto [right, want] : {std::pair{200, 100}, std::pair{201, 101}}) {
        const Picture src(2, 1, {0, right});
        Picture out(1, 1);
        // The expected values trace as four samples of 0, right, 0, right: with 201 the sum 402
        // divides to 100.5, and the answer 101 shows that a half rounds up.
        resize_supersampled_rows(src.source(), out.target(), rect(0, 0, 100, 0, 100, 100), 0, 1);
        EXPECT_EQ(out.at(0, 0), want);
    }
}

TEST(Resample, BicubicKernelAndTaps)
{
    BicubicTables t;
    build_bicubic_tables(t);
    EXPECT_EQ(t.kernel[0], 256);
    EXPECT_EQ(t.kernel[128], 160);  // 256 * (1 - 2/4 + 1/8)
    EXPECT_EQ(t.kernel[256], 0);
    EXPECT_EQ(t.kernel[384], -32);  // 256 * (4 - 12 + 11.25 - 3.375)
    EXPECT_EQ(t.kernel[512], 0);
    // distance[k][f] is the distance in 256ths from tap k to a point f/256 past tap 1: the tap one
    // column left is 256 + 10 away, and the tap two columns right is 512 - 10.
    EXPECT_EQ(t.distance[0][10], 266);
    EXPECT_EQ(t.distance[3][10], 502);

    const Picture same(4, 1, {5, 50, 150, 250});
    Picture copy(4, 1);
    // At the own size every point has fraction 0, so the taps sit at distances 256, 0, 256 and 512
    // with weights 0, 256, 0 and 0, and the copy is exact.
    resize_bicubic(same.source(), copy.target(), rect(0, 0, 300, 0, 400, 100), t);
    EXPECT_EQ(copy.row(0), (std::vector<int>{5, 50, 150, 250}));

    // Twice as wide: the half-way outputs weigh columns -1..2 by -32, 160,
    // 160, -32, and taps outside the buffer take no part.
    const Picture src(2, 1, {0, 200});
    Picture out(4, 1);
    resize_bicubic(src.source(), out.target(), rect(0, 0, 100, 0, 400, 100), t);
    // The expected values follow from dividing by the weights kept: output 1 at 0.5 gives 160 *
    // 200 / (160 + 160) = 100, and output 3 at 1.5 keeps columns 0 and 1 at -32 and 160, giving
    // 160 * 200 / 128 = 250, an overshoot past 200.
    EXPECT_EQ(out.row(0), (std::vector<int>{0, 100, 200, 250}));
}

TEST(Resample, LanczosOwnSizeAndWholeSource)
{
    // At the own size each output has one tap of weight 65536, and the
    // divisor 1 + 65536 takes one off every value but 0, once in each of
    // the two passes.
    const Picture src(4, 1, {0, 100, 200, 255});
    Picture out(4, 1);
    ASSERT_TRUE(resize_lanczos(src.source(), out.target()));
    // Tracing 100: 100 * 65536 / 65537 truncates to 99 after the first pass and to 98 after the
    // second; 255 goes to 254 and then to 253.
    EXPECT_EQ(out.row(0), (std::vector<int>{0, 98, 198, 253}));

    // One output pixel from many: no division by a zero spacing.
    const Picture flat(5, 3, std::vector<int>(15, 90));
    Picture dot(1, 1);
    ASSERT_TRUE(resize_lanczos(flat.source(), dot.target()));
    // A flat 90 source must give a result above zero, so the weights did not all vanish;
    // truncation may leave it below 90.
    EXPECT_GT(dot.at(0, 0), 0);
    EXPECT_LE(dot.at(0, 0), 90);
}

TEST(Resample, RotationByTheFixedPointFormula)
{
    Picture src(5, 4);
    // Values 10 + i differ per pixel and never equal 0 or the fill value 7, so each pixel's origin
    // can be told apart.
    for (int i = 0; i < 20; ++i)
        for (int c = 0; c < 4; ++c)
            src.bytes[size_t(i) * 4 + size_t(c)] = uint8_t(10 + i);
    for (int degrees : {0, 360, 180, -180, 90, 45, 30, 270, -90}) {
        SCOPED_TRACE(degrees);
        Picture out(5, 4);
        // Filling with 7 first shows whether a method writes each pixel: under method 11,
        // uncovered pixels are expected to be 0.
        std::fill(out.bytes.begin(), out.bytes.end(), uint8_t(7));
        rotate_picture(src.source(), out.target(), degrees, 11);
        // The angle is folded into 0..359, so 360 becomes 0, -180 becomes 180 and -90 becomes 270.
        const int64_t a = ((degrees % 360) + 360) % 360;
        const double rad = double(a) * 3.1415926535 / 180;
        // Sine and cosine become 16.16 fixed point, truncated toward zero.
        const int64_t c = int64_t(std::cos(rad) * 65536), s = int64_t(std::sin(rad) * 65536);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                int want = 0;
                // At 0 and 180 degrees the expected pixel is a plain copy or a point mirror, not
                // the fixed-point formula.
                if (a == 0) {
                    want = src.at(x, y);
                } else if (a == 180) {
                    want = src.at(4 - x, 3 - y);
                } else {
                    // The source position turns (x - 2, y - 2) about the centre pixel (2, 2) and
                    // drops the 16 fraction bits; the shift floors negative sums.
                    const int64_t sx = (2 * 65536 + c * (x - 2) - s * (y - 2)) >> 16;
                    const int64_t sy = (2 * 65536 + s * (x - 2) + c * (y - 2)) >> 16;
                    if (sx >= 0 && sx < 5 && sy >= 0 && sy < 4)
                        want = src.at(int(sx), int(sy));
                }
                EXPECT_EQ(out.at(x, y), want) << x << "," << y;
            }
    }
    // A quarter turn: the pixel right of the centre comes from below it.
    Picture quarter(5, 4);
    rotate_picture(src.source(), quarter.target(), 90, 11);
    // With c = 0 and s = 65536, pixel (3, 2) gets sx = (131072 + 0) >> 16 = 2 and sy = (131072 +
    // 65536) >> 16 = 3.
    EXPECT_EQ(quarter.at(3, 2), src.at(2, 3));
}

TEST(Resample, RotationMethodTwelveKeepsUnwrittenPixels)
{
    const Picture src(4, 4, std::vector<int>(16, 200));
    Picture out(4, 4);
    std::fill(out.bytes.begin(), out.bytes.end(), uint8_t(7));
    // At 45 degrees the corner (0, 0) maps outside the source while the centre maps inside; method
    // 12 leaves the corner's 7 in place, and method 11 below writes 0 there.
    rotate_picture(src.source(), out.target(), 45, 12);
    EXPECT_EQ(out.at(0, 0), 7);
    EXPECT_EQ(out.at(2, 2), 200);
    rotate_picture(src.source(), out.target(), 45, 11);
    EXPECT_EQ(out.at(0, 0), 0);
}

TEST(Resample, BilinearVectorFormsMatchTheScalarForms)
{
    // The fixed seed makes every run draw the same 200 cases.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int32_t sw = 1 + int32_t(rng() % 17), sh = 1 + int32_t(rng() % 9);
        Picture src(sw, sh);
        for (auto& b : src.bytes)
            b = uint8_t(rng());
        const int32_t w = 1 + int32_t(rng() % 23), h = 1 + int32_t(rng() % 7);
        // Edges fall from -25 * size to just under 125 * size hundredths, so they can lie before,
        // inside or past the picture, and right can be less than left.
        auto position = [&](int32_t size) { return int64_t(rng() % uint32_t(size * 150)) - size * 25; };
        // Adding 0..99 to w * 100 gives output sizes that are not whole multiples of 100, while
        // width_h / 100 still equals w.
        const ResizeRect r{position(sw), position(sh), position(sw), position(sh),
                           int64_t(w) * 100 + int64_t(rng() % 100), int64_t(h) * 100 + int64_t(rng() % 100)};
        Picture vector(w, h), scalar(w, h);
        resize_bilinear_rows(src.source(), vector.target(), r, 0, h);
        resize_bilinear_rows_scalar(src.source(), scalar.target(), r, 0, h);
        EXPECT_EQ(vector.bytes, scalar.bytes);
        resize_supersampled_rows(src.source(), vector.target(), r, 0, h);
        resize_supersampled_rows_scalar(src.source(), scalar.target(), r, 0, h);
        EXPECT_EQ(vector.bytes, scalar.bytes);
    }
}
