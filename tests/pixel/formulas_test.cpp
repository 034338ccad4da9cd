// The row operations' integer formulas, checked on hand-computed values and
// on the edge cases that show up on screen, and the dispatch tables checked
// against the operation kind each mode must use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "graphics/pixel/pixel_ops.h"
#include "graphics/pixel/tables.h"

using namespace zv::pixel;

namespace {

const PixelOps& ops() { return pixel_ops(Isa::Scalar); }

using Px = std::array<uint8_t, 4>;  // blue, green, red, alpha

Px run_row(RowOp op, Px d, Px s, int opacity)
{
    op(d.data(), s.data(), opacity, 4);
    return d;
}

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

}  // namespace

TEST(PixelTables, EveryModeFunctionStaysInByteRange)
{
    for (int m = 0; m < BLEND_MODE_COUNT; ++m)
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d) {
                const int f = mode_function(m, s, d);
                ASSERT_TRUE(f >= 0 && f <= 255) << "mode " << m << " s " << s << " d " << d << " f " << f;
                ASSERT_EQ(blend_function(m, uint8_t(s), uint8_t(d)), f);
            }
}

TEST(PixelTables, ProductReciprocalAndSignedProducts)
{
    const Tables& t = tables();
    EXPECT_EQ(t.product[255][255], 255);
    EXPECT_EQ(t.product[128][128], 64);  // 16384 / 255 = 64.25
    EXPECT_EQ(t.reciprocal[0][200], 0);
    EXPECT_EQ(t.reciprocal[127][255], 514);  // 65280 / 127 = 514.01
    EXPECT_EQ(t.reciprocal[255][255], 256);
    // Signed products truncate toward zero, not toward minus infinity.
    EXPECT_EQ(t.p256[128][255 - 3], -1);  // -384 / 256 = -1.5
    EXPECT_EQ(t.p256[128][255 + 3], 1);
    EXPECT_EQ(t.p256[256][0], -255);
    EXPECT_EQ(t.p255[255][510], 255);
    EXPECT_EQ(t.p255[100][255 - 100], -39);  // -10000 / 255 = -39.2
    EXPECT_EQ(t.saturating_sum[300], 255);
    EXPECT_EQ(t.saturating_sum[254], 254);
    EXPECT_EQ(t.excess[300], 45);
    EXPECT_EQ(t.excess[200], 0);
    // Sharpened fractions: trunc((f - 128) * 1.25 + 128) clamped.
    EXPECT_EQ(t.sharpened[0], 0);
    EXPECT_EQ(t.sharpened[25], 0);   // -0.75 truncates to 0
    EXPECT_EQ(t.sharpened[27], 1);   // 1.75
    EXPECT_EQ(t.sharpened[64], 48);
    EXPECT_EQ(t.sharpened[128], 128);
    EXPECT_EQ(t.sharpened[230], 255);  // 255.5 clamps
}

TEST(PixelTables, HandComputedModeValues)
{
    struct Case { int mode, s, d, want; };
    for (auto c : std::initializer_list<Case>{
             {0, 17, 200, 17},
             {1, 200, 100, 255}, {1, 20, 30, 50},
             {2, 200, 100, 100}, {2, 100, 200, 0},
             {3, 200, 100, 78},
             {4, 100, 200, 127}, {4, 200, 100, 255}, {4, 1, 0, 255}, {4, 0, 0, 0}, {4, 255, 0, 255},
             {5, 100, 200, 222},
             {6, 100, 200, 200}, {7, 100, 200, 100}, {8, 100, 200, 100}, {8, 200, 100, 100},
             {9, 100, 200, 144},
             {10, 100, 200, 186}, {10, 100, 50, 39}, {10, 77, 128, 77},
             {11, 100, 50, 82}, {11, 255, 1, 255}, {11, 0, 0, 0},
             {12, 100, 200, 116}, {12, 0, 100, 0}, {12, 255, 255, 255},
             {13, 100, 200, 45}, {13, 100, 100, 0},
             {14, 200, 100, 186}, {14, 50, 100, 39}, {14, 128, 91, 91},
             {15, 128, 93, 93}, {15, 0, 100, 36}, {15, 255, 16, 41}, {15, 255, 100, 131},
             {16, 64, 200, 145}, {16, 64, 50, 0}, {16, 200, 100, 231}, {16, 0, 250, 0}, {16, 255, 0, 255},
             {17, 100, 100, 44}, {17, 200, 200, 255}, {17, 10, 10, 0},
             {18, 50, 200, 100}, {18, 200, 100, 145}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " s " << c.s << " d " << c.d);
        EXPECT_EQ(blend_function(c.mode, uint8_t(c.s), uint8_t(c.d)), c.want);
    }
}

TEST(PixelTables, SpecialOperandsReturnTheOtherUnchanged)
{
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(blend_function(14, 128, uint8_t(v)), v);  // hard light, layer at 128
        EXPECT_EQ(blend_function(10, uint8_t(v), 128), v);  // overlay, canvas at 128
        EXPECT_EQ(blend_function(4, uint8_t(v), 0), v > 0 ? 255 : 0);  // divide by a black canvas
    }
}

TEST(PixelPrimitives, HandComputedValues)
{
    const PixelOps& o = ops();
    // blend_normal: d + ((s - d) * a >> 8), rounding toward minus infinity
    // in both directions (the same result whichever form runs).
    Px d{100, 201, 0, 255}, s{201, 100, 255, 0};
    o.blend_normal(d.data(), s.data(), 128, 4);
    EXPECT_EQ(d, (Px{150, 150, 127, 127}));

    d = {10, 20, 30, 40};
    s = {200, 100, 50, 128};
    o.blend_alpha(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{105, 60, 40, 84}));

    // Opacity 128 halves the alpha first: A' = 64.
    d = {10, 20, 30, 40};
    o.blend_alpha_opacity(d.data(), s.data(), 128, 4);
    // (10*192 + 200*65) >> 8 = 58, (20*192+100*65)>>8 = 40, (30*192+50*65)>>8 = 35, (40*192+64*65)>>8 = 46
    EXPECT_EQ(d, (Px{58, 40, 35, 46}));

    d = {250, 10, 0, 9};
    s = {10, 250, 255, 100};
    o.add_opacity(d.data(), s.data(), 128, 4);
    EXPECT_EQ(d, (Px{255, 135, 127, 59}));

    d = {255, 255, 100, 0};
    s = {255, 0, 128, 255};
    o.multiply_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{255, 0, 50, 0}));

    d = {0, 100, 255, 128};
    s = {77, 100, 255, 128};
    o.screen_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{77, 161, 255, 192}));

    d = {200, 10, 100, 0};
    s = {100, 20, 200, 255};
    o.linear_light_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{144, 0, 244, 254}));

    d = {1, 1, 1, 1};
    s = {200, 100, 20, 0};
    o.add_alpha(d.data(), s.data(), 4);  // A = 0: weight 1/256 moves nothing
    EXPECT_EQ(d, (Px{1, 1, 1, 1}));
    s[3] = 255;
    o.add_alpha(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{201, 101, 21, 1}));
}

TEST(PixelPrimitives, FillsCopiesAndMixes)
{
    const PixelOps& o = ops();
    std::vector<uint8_t> row(12, 7);
    o.fill_u32(row.data(), 12, 0xff000000u);
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    o.fill_bytes(row.data(), 5, 9);
    EXPECT_EQ(row[4], 9);
    EXPECT_EQ(row[5], 0);
    o.fill_zero(row.data(), 12);
    EXPECT_EQ(row, std::vector<uint8_t>(12, 0));

    const std::vector<uint8_t> p{0, 100, 255, 10}, q{255, 101, 0, 10};
    std::vector<uint8_t> out(4);
    o.mix_rows(out.data(), p.data(), q.data(), 0, 4);
    EXPECT_EQ(out, p);
    o.mix_rows(out.data(), p.data(), q.data(), 256, 4);
    EXPECT_EQ(out, q);
    o.mix_rows(out.data(), p.data(), q.data(), 128, 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{127, 100, 127, 10}));
}

TEST(PixelPrimitives, DownscaleHalfTakesTheFlooredMeanOfEachBlock)
{
    // Two source rows of 4 pixels, pitch 5 pixels (the fifth is never read
    // as part of a block).
    std::vector<uint8_t> src(5 * 4 * 2, 0);
    auto put = [&](int x, int y, Px v) { std::memcpy(&src[size_t((y * 5 + x) * 4)], v.data(), 4); };
    put(0, 0, {1, 0, 255, 255});
    put(1, 0, {2, 0, 255, 255});
    put(0, 1, {3, 0, 255, 254});
    put(1, 1, {4, 3, 255, 254});
    put(2, 0, {255, 255, 255, 255});
    std::vector<uint8_t> dst(8, 99);
    ops().downscale_half(dst.data(), src.data(), 5, 2);
    EXPECT_EQ(dst, (std::vector<uint8_t>{2, 0, 255, 254, 63, 63, 63, 63}));
}

TEST(PixelPrimitives, OverFamily)
{
    const PixelOps& o = ops();
    // A half-transparent source over a transparent canvas keeps its colour
    // and alpha; a transparent source leaves an opaque canvas alone.
    Px d{9, 9, 9, 0}, s{200, 100, 50, 128};
    o.over_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{200, 100, 50, 128}));
    d = {9, 8, 7, 255};
    s = {200, 100, 50, 0};
    o.over_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{9, 8, 7, 255}));
    // Half over half: dA' = 128 + 128 - 64 = 192, w = 128 * 256 / 192 = 170.
    d = {0, 0, 0, 128};
    s = {255, 0, 0, 128};
    o.over_full(d.data(), s.data(), 4);
    EXPECT_EQ(d, (Px{169, 0, 0, 192}));

    // At opacity 2 over a transparent canvas the weight is about two
    // (dA' = 1, w = 2 * 65280): the colour saturates at 0 and 255 instead of
    // wrapping round to the opposite end.
    d = {0, 255, 100, 0};
    s = {255, 0, 100, 255};
    o.over_opacity(d.data(), s.data(), 2, 4);
    EXPECT_EQ(d, (Px{255, 0, 100, 1}));

    // Fading the canvas to 0 first makes over_faded_dst a plain paste.
    d = {10, 10, 10, 200};
    s = {90, 90, 90, 60};
    o.over_faded_dst(d.data(), s.data(), 0, 4);
    EXPECT_EQ(d, (Px{90, 90, 90, 60}));

    // over_weighted: k = 256, b = 256, dA = 0, A = 255: dA' = 255,
    // colour d + 255 * (s - d) / 256.
    d = {0, 100, 200, 0};
    s = {255, 100, 0, 255};
    o.over_weighted(d.data(), s.data(), 256, 256, 4);
    EXPECT_EQ(d, (Px{254, 100, 1, 255}));
}

TEST(PixelDispatch, EdgeCasesOnScreen)
{
    const PixelOps& o = ops();
    // Mode 0 at full opacity copies the source alpha into the canvas.
    EXPECT_EQ(run_row(o.opaque[0][1], {1, 2, 3, 4}, {5, 6, 7, 8}, 256), (Px{5, 6, 7, 8}));
    // Add at opacity 128 over white stays white.
    for (int s : {0, 1, 128, 255})
        EXPECT_EQ(run_row(o.opaque[1][0], {255, 255, 255, 255}, {uint8_t(s), uint8_t(s), uint8_t(s), 255}, 128),
                  (Px{255, 255, 255, 255}));
    // Subtract of a layer onto itself gives black.
    EXPECT_EQ(run_row(o.opaque[2][1], {90, 180, 255, 255}, {90, 180, 255, 255}, 256), (Px{0, 0, 0, 0}));
    // Hard light at 128 gives the canvas back, overlay over 128 the layer.
    EXPECT_EQ(run_row(o.opaque[14][1], {3, 77, 250, 128}, {128, 128, 128, 128}, 256), (Px{3, 77, 250, 128}));
    EXPECT_EQ(run_row(o.opaque[10][1], {128, 128, 128, 128}, {3, 77, 250, 128}, 256), (Px{3, 77, 250, 128}));
}

TEST(PixelRuleWeights, HardAndSoftEdges)
{
    std::array<int32_t, 256> w{};
    build_rule_weights(w.data(), 0, 256, 256);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](int32_t v) { return v == 0; }));
    build_rule_weights(w.data(), 256, 256, 256);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](int32_t v) { return v == 256; }));
    build_rule_weights(w.data(), 100, 256, 128);
    EXPECT_EQ(w[155], 0);
    EXPECT_EQ(w[156], 128);
    EXPECT_EQ(w[255], 128);

    // Soft: S = 64, P = 128: base = 32 * 128 - 128 * 64 + 128 = -3968.
    build_rule_weights(w.data(), 128, 64, 256);
    EXPECT_EQ(w[0], -3967);
    EXPECT_EQ(w[124], 1);
    EXPECT_EQ(w[125], 33);
    EXPECT_EQ(w[131], 225);
    EXPECT_EQ(w[132], 256);
    EXPECT_EQ(w[255], 256);
    build_rule_weights(w.data(), 128, 64, 128);
    EXPECT_EQ(w[125], 16);
    EXPECT_EQ(w[0], -1984);  // the opacity product is shifted toward minus infinity

    // Huge softness values stay defined (no overflow) and still order the
    // weights by rule value.
    build_rule_weights(w.data(), 256, 1 << 30, 256);
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

TEST(PixelDispatch, RuleWeightOfOneOrLessLeavesThePixel)
{
    const PixelOps& o = ops();
    std::mt19937 rng(5);
    const auto src = random_bytes(rng, 64), before = random_bytes(rng, 64);
    std::vector<uint8_t> rule(64);
    for (size_t i = 0; i < rule.size(); ++i)
        rule[i] = uint8_t(i * 4);
    for (int32_t value : {1, 0, -1, -4000}) {
        std::array<int32_t, 256> w;
        w.fill(value);
        for (int m = 0; m < BLEND_MODE_COUNT; ++m)
            for (RuleOp op : {o.rule[m][0], o.rule[m][1], o.rule_alpha[m]}) {
                auto dst = before;
                op(dst.data(), src.data(), rule.data(), w.data(), dst.size());
                ASSERT_EQ(dst, before) << "mode " << m << " weight " << value;
            }
    }
    // Softness 256 at progress 0 shows nothing.
    std::array<int32_t, 256> w;
    build_rule_weights(w.data(), 0, 256, 256);
    auto dst = before;
    o.rule[0][1](dst.data(), src.data(), rule.data(), w.data(), dst.size());
    EXPECT_EQ(dst, before);
}

namespace {

// The operation kinds written out once more, pixel by pixel, from the mode
// function: the dispatch tables must agree with these on every mode.
int f(int m, int s, int d) { return blend_function(m, uint8_t(s), uint8_t(d)); }

Px expect_opaque(int m, bool full, Px d, Px s, int a)
{
    Px out;
    for (int c = 0; c < 4; ++c) {
        const int dv = d[size_t(c)], sv = s[size_t(c)];
        int v;
        if (full) {
            switch (m) {
            case 3: v = (dv * (sv + 1)) >> 8; break;
            case 5: v = std::min(255, dv + sv - ((dv * (sv + 1)) >> 8)); break;
            default: v = f(m, sv, dv);
            }
        } else {
            switch (m) {
            case 1: v = std::min(255, dv + ((a * sv) >> 8)); break;
            case 8: v = dv + (a * (f(8, sv, dv) - dv)) / 256; break;  // toward zero
            default: v = dv + (((f(m, sv, dv) - dv) * a) >> 8);
            }
        }
        out[size_t(c)] = uint8_t(v);
    }
    return out;
}

Px expect_alpha(int m, bool full, Px d, Px s, int a)
{
    const int A = s[3];
    if (m == 0) {
        const int Aw = full ? A : (a * A) >> 8;
        Px out;
        for (int c = 0; c < 3; ++c)
            out[size_t(c)] = uint8_t((d[size_t(c)] * (256 - Aw) + s[size_t(c)] * (Aw + 1)) >> 8);
        out[3] = uint8_t((d[3] * (256 - Aw) + Aw * (Aw + 1)) >> 8);
        return out;
    }
    const int w = full ? A + 1 : (a * A + a) >> 8;
    Px out = d;
    for (int c = 0; c < 3; ++c)
        out[size_t(c)] = uint8_t(d[size_t(c)] + (((f(m, s[size_t(c)], d[size_t(c)]) - d[size_t(c)]) * w) >> 8));
    return out;
}

Px expect_rule(int m, bool full, bool with_alpha, Px d, Px s, int R)
{
    Px out = d;
    if (R <= 1)
        return out;
    for (int c = 0; c < 3; ++c) {
        const int dv = d[size_t(c)], fv = f(m, s[size_t(c)], dv);
        int v;
        if (with_alpha)
            v = dv + (((fv - dv) * (m == 0 ? R * s[3] : R + R * s[3])) >> 16);
        else if (m == 0 && full)
            v = dv - ((R * (dv - fv)) >> 8);
        else
            v = dv + (((fv - dv) * R) >> 8);
        out[size_t(c)] = uint8_t(v);
    }
    return out;
}

}  // namespace

TEST(PixelDispatch, EveryModeUsesItsOperationKind)
{
    const PixelOps& o = ops();
    std::mt19937 rng(1234);
    for (int m = 0; m < BLEND_MODE_COUNT; ++m) {
        SCOPED_TRACE(testing::Message() << "mode " << m);
        for (int trial = 0; trial < 400; ++trial) {
            Px d, s;
            for (auto& b : d)
                b = uint8_t(rng());
            for (auto& b : s)
                b = uint8_t(rng());
            const int a = int(rng() % 256);
            EXPECT_EQ(run_row(o.opaque[m][1], d, s, 256), expect_opaque(m, true, d, s, 256));
            EXPECT_EQ(run_row(o.opaque[m][0], d, s, a), expect_opaque(m, false, d, s, a));
            EXPECT_EQ(run_row(o.alpha[m][1], d, s, 256), expect_alpha(m, true, d, s, 256));
            EXPECT_EQ(run_row(o.alpha[m][0], d, s, a), expect_alpha(m, false, d, s, a));

            std::array<int32_t, 256> w;
            build_rule_weights(w.data(), int(rng() % 257), int(rng() % 257), int(rng() % 257));
            const uint8_t rule[4] = {uint8_t(rng()), 0, 0, 0};
            const int R = w[rule[0]];
            for (int full = 0; full < 2; ++full) {
                Px got = d;
                o.rule[m][full](got.data(), s.data(), rule, w.data(), 4);
                EXPECT_EQ(got, expect_rule(m, full, false, d, s, R));
            }
            Px got = d;
            o.rule_alpha[m](got.data(), s.data(), rule, w.data(), 4);
            EXPECT_EQ(got, expect_rule(m, false, true, d, s, R));
        }
    }
}

TEST(PixelDispatch, OpsAreSafeOnDisjointRowsFromSeveralThreads)
{
    // Tables are built on first use; several threads racing to that first
    // use must all see the finished tables.
    std::vector<std::thread> threads;
    std::array<int, 4> results{};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &results] { results[size_t(t)] = blend_function(15, 255, 100); });
    for (auto& th : threads)
        th.join();
    for (int r : results)
        EXPECT_EQ(r, 131);
}
