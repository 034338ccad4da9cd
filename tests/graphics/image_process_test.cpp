// The image command's operations on layers of the model: result placement,
// colour operations, blurs, fills, buffer reuse of resizing and rotation,
// and the operations that combine and restructure layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/image_process.h"
#include "graphics/graphics_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

struct ImageProcessFixture : Graphics {
    ObjectNode* node(const std::string& path) { return find_object(e, e.vm.trees.layers.root, path, FindMode::Leaf); }
    LayerRecord& record(const std::string& path) { return *layer_of(node(path)); }
    uint32_t px(const std::string& path, int x, int y) { return record(path).image.pixel(x, y); }
    Region whole(const std::string& path) { return {0, 0, record(path).width() - 1, record(path).height() - 1}; }
};

struct ImageProcess : ::testing::Test, ImageProcessFixture {};

}  // namespace

TEST_F(ImageProcess, ColourOperationsByTheirFormulas)
{
    constexpr uint32_t P = 0x80402010 | 0x00c00000;  // A 0x80, R 0xc0, G 0x20, B 0x10
    struct Case {
        const char* what;
        int code;
        int32_t p1;
        uint32_t want;
    };
    const int64_t l = (117 * 0x10 + 601 * 0x20 + 306 * 0xc0) * 1024;
    const uint32_t sepia = 0x80000000u | uint32_t(std::min<int64_t>(255, (l + 18748416) >> 20)) << 16 |
                           uint32_t((l - 287585) >> 20) << 8 | uint32_t(std::max<int64_t>(0, (l - 46347025) >> 20));
    for (const Case& c : std::initializer_list<Case>{
             {"brightness 128 keeps", PROCESS_BRIGHTNESS, 128, P},
             {"brightness 200", PROCESS_BRIGHTNESS, 200, 0x80ff6858},
             {"tone 0x808080 keeps", PROCESS_TONE, 0x808080, P},
             // red k 0xff: c + (255 - c) * 127 / 128; green k 0: 0; blue k 0x40: c - c * 64 / 128.
             {"tone", PROCESS_TONE, 0xff0040, 0x80000000u | (0xc0 + (255 - 0xc0) * 127 / 128) << 16 | 0x08},
             {"negative", PROCESS_NEGATIVE, 0, 0x803fdfef},
             {"saturation 128 keeps", PROCESS_SATURATION, 128, P},
             {"saturation 0 is grey", PROCESS_SATURATION, 0, 0x80505050},
             // g = 80, m = 128: red would pass 255 (k 63 * 128 / 112 = 72),
             // green and blue 0 (k 128 * 32 / 48 = 85 and 128 * 16 / 64 = 32);
             // with k = 32 red 192 + 28, green 32 - 12, blue 16 - 16.
             {"saturation 256", PROCESS_SATURATION, 256, 0x80dc1400},
             {"sepia", PROCESS_SEPIA, 0, sepia}}) {
        SCOPED_TRACE(c.what);
        ObjectNode* n = leaf("pic", 1, 0, 0, 3, 2, P, true);
        ASSERT_EQ(process_image(e, c.code, n, nullptr, whole("pic"), c.p1, 0, 0), 0);
        EXPECT_EQ(px("pic", 2, 1), c.want);
        free_layer_node(e, n);
    }
}

// Large regions share their rows among the workers; every pixel of every
// colour operation comes out as on one thread, in place and into a new
// picture, over a region that starts inside the layer.
TEST(ImageProcessWorkers, ColourOperationsGiveTheSamePixelsOnAnyWorkerCount)
{
    auto run = [](int workers, int code, int32_t p1, bool region) {
        ImageProcessFixture f;
        if (workers > 0)
            f.e.workers.start(workers);
        ObjectNode* n = f.leaf("pic", 1, 0, 0, 301, 257, 0, true);
        uint32_t x = 12345;
        for (int32_t y = 0; y < 257; ++y)
            for (int32_t i = 0; i < 301; ++i) {
                x = x * 1103515245u + 12345u;
                f.record("pic").image.set_pixel(i, y, x);
            }
        const Region r = region ? Region{3, 5, 299, 250} : f.whole("pic");
        EXPECT_EQ(process_image(f.e, code, n, nullptr, r, p1, 0, 0), 0);
        const PixelImage& img = f.record("pic").image;
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < img.height; ++y)
            for (int32_t i = 0; i < img.width; ++i)
                out.push_back(img.pixel(i, y));
        f.e.workers.stop();
        return out;
    };
    for (auto [code, p1] : std::initializer_list<std::pair<int, int32_t>>{{PROCESS_BRIGHTNESS, 190},
                                                                         {PROCESS_TONE, 0x30a0ff},
                                                                         {PROCESS_NEGATIVE, 0},
                                                                         {PROCESS_SATURATION, 40},
                                                                         {PROCESS_SATURATION, 230},
                                                                         {PROCESS_SEPIA, 0}})
        for (bool region : {false, true}) {
            SCOPED_TRACE(testing::Message() << "operation " << code << " p1 " << p1 << " region " << region);
            const auto alone = run(0, code, p1, region);
            EXPECT_EQ(run(2, code, p1, region), alone);
            EXPECT_EQ(run(3, code, p1, region), alone);
        }
}

TEST_F(ImageProcess, RegionCropsOrStaysInPlace)
{
    ObjectNode* n = leaf("pic", 1, 0, 0, 4, 3, 0xff102030);
    record("pic").image.set_pixel(1, 1, 0xff000000);
    // A negative over a region crops the layer to it.
    ASSERT_EQ(process_image(e, PROCESS_NEGATIVE, n, nullptr, {1, 1, 2, 2}, 0, 0, 0), 0);
    EXPECT_EQ(record("pic").width(), 2);
    EXPECT_EQ(record("pic").height(), 2);
    EXPECT_EQ(px("pic", 0, 0), 0xffffffffu);
    EXPECT_EQ(px("pic", 1, 1), 0xffefdfcfu);

    // The threshold keeps the full size and changes the region only.
    ObjectNode* t = leaf("thr", 1, 0, 0, 4, 3, 0xff102030);
    ObjectNode* d = leaf("dst", 1, 0, 0, 1, 1, 0);
    ASSERT_EQ(process_image(e, PROCESS_THRESHOLD, t, d, {1, 0, 2, 0}, 0, 0, 0), 0);
    EXPECT_EQ(record("dst").width(), 4);
    EXPECT_EQ(px("dst", 1, 0), 0xffffffffu);
    EXPECT_EQ(px("dst", 0, 0), 0xff102030u);
    EXPECT_EQ(px("dst", 1, 1), 0xff102030u);
    EXPECT_EQ(px("thr", 1, 0), 0xff102030u);  // the source is only read
}

TEST_F(ImageProcess, FillsSetHasAlpha)
{
    struct Case {
        const char* what;
        int mode;
        uint32_t p1;
        Region region;
        bool has_alpha;
        uint32_t pixel;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"opaque pixel over all", 3, 0xff112233, {0, 0, 2, 1}, false, 0xff112233},
             {"opaque pixel over part", 3, 0xff112233, {0, 0, 1, 1}, true, 0xff112233},
             {"alpha 255 over all", 2, 0x12345678, {0, 0, 2, 1}, true, 0x7800ff00},
             {"alpha 255 over all", 2, 0xff, {0, 0, 2, 1}, false, 0xff00ff00},
             {"colour keeps has_alpha", 1, 0x12abcdef, {0, 0, 0, 0}, true, 0xffabcdef}}) {
        SCOPED_TRACE(c.what);
        ObjectNode* n = leaf("pic", 1, 0, 0, 3, 2, 0x4000ff00, true);
        ASSERT_EQ(process_image(e, PROCESS_FILL, n, nullptr, c.region, int32_t(c.p1), 0, c.mode), 0);
        EXPECT_EQ(record("pic").has_alpha(), c.has_alpha);
        EXPECT_EQ(px("pic", 0, 0), c.pixel);
        EXPECT_EQ(record("pic").width(), 3);
        free_layer_node(e, n);
    }
}

TEST_F(ImageProcess, BoxBlursAndShadows)
{
    // One row 0, 30, 60, 90 (every byte): radius 1 windows clipped to the
    // region average (0+30)/2, (0+30+60)/3, (30+60+90)/3, (60+90)/2.
    auto make = [&](bool alpha) {
        ObjectNode* n = leaf("row", 1, 0, 0, 4, 1, 0, alpha);
        for (int x = 0; x < 4; ++x)
            record("row").image.set_pixel(x, 0, 0x01010101u * uint32_t(30 * x));
        return n;
    };
    for (int code : {PROCESS_BLUR, PROCESS_BLUR_RUNNING, PROCESS_BLUR_HORIZONTAL}) {
        SCOPED_TRACE(code);
        ObjectNode* n = make(true);
        ASSERT_EQ(process_image(e, code, n, nullptr, whole("row"), 0, 0, 0), 0);
        EXPECT_EQ(px("row", 0, 0), 0x0f0f0f0fu);
        EXPECT_EQ(px("row", 1, 0), 0x1e1e1e1eu);
        EXPECT_EQ(px("row", 3, 0), 0x4b4b4b4bu);
        free_layer_node(e, n);
    }
    // Without alpha the alpha bytes are copied; a shadow is black with the
    // alpha averaged.
    ObjectNode* n = make(false);
    ASSERT_EQ(process_image(e, PROCESS_BLUR, n, nullptr, whole("row"), 1, 0, 0), 0);
    EXPECT_EQ(px("row", 0, 0), 0x000f0f0fu);
    free_layer_node(e, n);
    n = make(false);
    ASSERT_EQ(process_image(e, PROCESS_SHADOW, n, nullptr, whole("row"), 1, 0, 0), 0);
    EXPECT_EQ(px("row", 1, 0), 0x1e000000u);
    free_layer_node(e, n);
}

TEST_F(ImageProcess, GeometryMosaicAndScatter)
{
    ObjectNode* n = leaf("pic", 1, 0, 0, 4, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            record("pic").image.set_pixel(x, y, 0xff000000u | uint32_t(16 * y + x));
    const PixelImage before = [&] {
        PixelImage copy;
        copy.allocate(4, 3);
        std::memcpy(copy.pixels.data(), record("pic").image.pixels.data(), 48);
        return copy;
    }();
    for (auto [code, p1] : {std::pair{PROCESS_MOSAIC, 1}, std::pair{PROCESS_SCATTER, 0}, std::pair{PROCESS_SCATTER, 1}}) {
        ASSERT_EQ(process_image(e, code, n, nullptr, whole("pic"), p1, 0, 0), 0);
        EXPECT_EQ(std::memcmp(record("pic").image.pixels.data(), before.pixels.data(), 48), 0) << code;
    }
    // Mirror of region x 1..2: result (u, v) = source (3 - 1 - u, v).
    ObjectNode* d = leaf("dst", 1, 0, 0, 1, 1, 0);
    ASSERT_EQ(process_image(e, PROCESS_MIRROR, n, d, {1, 0, 2, 2}, 0, 0, 0), 0);
    EXPECT_EQ(px("dst", 0, 0), 0xff000002u);
    EXPECT_EQ(px("dst", 1, 2), 0xff000021u);
    // Vertical flip of rows 1..2: result row v = source row 1 - v.
    ASSERT_EQ(process_image(e, PROCESS_FLIP_VERTICAL, n, d, {0, 1, 3, 2}, 0, 0, 0), 0);
    EXPECT_EQ(px("dst", 0, 0), 0xff000010u);
    EXPECT_EQ(px("dst", 0, 1), 0xff000000u);
    // Mosaic of 2 on a 4 x 3 picture: boundaries at columns 0, 2 and rows
    // 1 (3 / 2 = 1), so the blocks are rows {0} and {1, 2}.
    ASSERT_EQ(process_image(e, PROCESS_MOSAIC, n, nullptr, whole("pic"), 2, 0, 0), 0);
    EXPECT_EQ(px("pic", 1, 0), 0xff000000u);                       // (0 + 1) / 2
    EXPECT_EQ(px("pic", 3, 2), 0xff000000u | ((18 + 19 + 34 + 35) / 4));
}

TEST_F(ImageProcess, ResizeReusesTheDestinationBuffer)
{
    ObjectNode* s = leaf("src", 1, 0, 0, 4, 4, 0xff336699);
    ObjectNode* d = leaf("dst", 1, 0, 0, 2, 2, 0x11223344, true);
    const uint8_t* buffer = record("dst").image.pixels.data();
    const ResizeRect r{0, 0, 300, 300, 200, 200};
    ASSERT_EQ(resize_layer(e, s, d, r, 10), 0);
    EXPECT_EQ(record("dst").image.pixels.data(), buffer);
    EXPECT_TRUE(record("dst").has_alpha());  // the equal-size case keeps it
    EXPECT_EQ(px("dst", 1, 1), 0xff336699u);

    // Shrinking in place keeps the larger buffer and takes the new size.
    record("dst").shrink_in_place = 1;
    ASSERT_EQ(resize_layer(e, s, d, {0, 0, 300, 300, 100, 100}, 21), 0);
    EXPECT_EQ(record("dst").image.pixels.data(), buffer);
    EXPECT_EQ(record("dst").width(), 1);

    // Otherwise a new picture, with the source's has_alpha.
    ASSERT_EQ(resize_layer(e, s, d, {0, 0, 300, 300, 300, 300}, 31), 0);
    EXPECT_EQ(record("dst").width(), 3);
    EXPECT_FALSE(record("dst").has_alpha());
    // Unknown methods draw nothing.
    ASSERT_EQ(resize_layer(e, s, d, {0, 0, 300, 300, 500, 500}, 22), 0);
    EXPECT_EQ(record("dst").width(), 3);
}

TEST_F(ImageProcess, RotationHasAlphaAndBuffer)
{
    ObjectNode* s = leaf("src", 1, 0, 0, 4, 2, 0xff336699);
    ObjectNode* d = leaf("dst", 1, 0, 0, 2, 4, 0x11223344, false);
    ASSERT_EQ(rotate_layer(e, s, d, 45, 12), 0);
    EXPECT_EQ(record("dst").width(), 2);  // same pixel count: drawn into its buffer
    EXPECT_TRUE(record("dst").has_alpha());
    ASSERT_EQ(rotate_layer(e, s, nullptr, 360, 11), 0);
    EXPECT_FALSE(record("src").has_alpha());
    EXPECT_EQ(px("src", 3, 1), 0xff336699u);
}

TEST_F(ImageProcess, PasteCrossFadeRuleAndMasks)
{
    ObjectNode* s = leaf("src", 1, 0, 0, 2, 2, 0x80ff0000, true);
    ObjectNode* d = leaf("dst", 1, 0, 0, 3, 3, 0xff0000ff);
    PlacementJob paste;
    paste.selector = 34;
    paste.layers[0] = s;
    paste.layers[1] = d;
    paste.x = 2;
    paste.y = -1;  // only the source pixel (0, 1) lands, at (2, 0)
    run_placement(e, paste);
    // over_full: dA' = 255, w = D[255][128] = 128; colour d + ((s - d) * 128 >> 8),
    // so blue 255 + (-32640 >> 8) = 127.
    EXPECT_EQ(px("dst", 2, 0), 0xff7f007fu);
    EXPECT_EQ(px("dst", 1, 0), 0xff0000ffu);
    EXPECT_EQ(px("dst", 2, 1), 0xff0000ffu);
    EXPECT_TRUE(record("dst").has_alpha());

    // Cross-fade of src and dst into a third at P1 63: a = 64, all bytes
    // p + ((q - p) * 64 >> 8).
    ObjectNode* third = leaf("third", 1, 0, 0, 2, 2, 0);
    PlacementJob fade = paste;
    fade.selector = 36;
    fade.layers[2] = third;
    fade.x = fade.y = 0;
    fade.p1 = 63;
    run_placement(e, fade);
    EXPECT_EQ(px("third", 1, 1), 0x9fbf003fu);
    fade.p1 = 300;
    run_placement(e, fade);
    EXPECT_EQ(px("third", 1, 1), 0xff0000ffu);

    // Rule transition into a fourth through a rule of blue 255 | 0.
    ObjectNode* rule = leaf("rule", 1, 0, 0, 2, 2, 0xff0000ff);
    record("rule").image.set_pixel(0, 0, 0xff000000);
    ObjectNode* fourth = leaf("fourth", 1, 0, 0, 2, 2, 0);
    PlacementJob ruled = fade;
    ruled.selector = 37;
    ruled.layers[2] = rule;
    ruled.layers[3] = fourth;
    ruled.p1 = 128;
    ruled.p2 = 256;  // hard edge at progress 128: weight 256 for rule values >= 128
    run_placement(e, ruled);
    EXPECT_EQ(px("fourth", 1, 1), 0x80ff0000u);  // weight 256: the first layer
    EXPECT_EQ(px("fourth", 0, 0), 0xff0000ffu);  // weight 0: the second
    ruled.p1 = 0;
    run_placement(e, ruled);
    EXPECT_EQ(px("fourth", 0, 0), 0x80ff0000u);

    // Masks by equality.
    ObjectNode* m = leaf("mask", 1, 0, 0, 2, 1, 0x80ff0000);
    record("mask").image.set_pixel(1, 0, 0x12345678);
    PlacementJob mask = paste;
    mask.layers[1] = m;
    mask.x = mask.y = 0;
    mask.selector = 38;
    run_placement(e, mask);
    EXPECT_EQ(px("mask", 0, 0), 0u);
    EXPECT_EQ(px("mask", 1, 0), 0x80ff0000u);
    record("mask").image.set_pixel(1, 0, 0x12345678);
    mask.selector = 39;
    run_placement(e, mask);
    EXPECT_EQ(px("mask", 0, 0), 0u);
    EXPECT_EQ(px("mask", 1, 0), 0u);
}

TEST_F(ImageProcess, TrimExtendAndSwap)
{
    ObjectNode* s = leaf("src", 1, 0, 0, 5, 4, 0, true);
    record("src").image.set_pixel(1, 1, 0xff010203);
    record("src").image.set_pixel(3, 2, 0x40010203);
    ASSERT_EQ(trim_layer(e, s, nullptr, 0), 0);
    EXPECT_EQ(record("src").width(), 5);
    ASSERT_EQ(trim_layer(e, s, nullptr, 8 | 2), 0);  // top and left
    EXPECT_EQ(record("src").width(), 4);
    EXPECT_EQ(record("src").height(), 3);
    EXPECT_EQ(px("src", 0, 0), 0xff010203u);
    ASSERT_EQ(trim_layer(e, s, nullptr, 15), 0);
    EXPECT_EQ(record("src").width(), 3);
    EXPECT_EQ(record("src").height(), 2);

    ObjectNode* o = leaf("opaque", 1, 0, 0, 3, 2, 0xff112233);
    ASSERT_EQ(extend_canvas(e, o, nullptr, 0, 0, 0, 0), 0);
    EXPECT_FALSE(record("opaque").has_alpha());
    ASSERT_EQ(extend_canvas(e, o, nullptr, 1, 2, 0, -1), 0);
    EXPECT_EQ(record("opaque").width(), 6);
    EXPECT_EQ(record("opaque").height(), 1);
    EXPECT_TRUE(record("opaque").has_alpha());
    EXPECT_EQ(px("opaque", 0, 0), TRANSPARENT_PIXEL);
    EXPECT_EQ(px("opaque", 1, 0), 0xff112233u);
    EXPECT_EQ(px("opaque", 4, 0), TRANSPARENT_PIXEL);
    EXPECT_EQ(extend_canvas(e, o, nullptr, -6, 0, 0, 0), -1);
    EXPECT_EQ(record("opaque").width(), 6);

    ObjectNode* a = leaf("a", 1, 5, 6, 1, 1, 0xffaaaaaa);
    ObjectNode* b = leaf("b", 2, 7, 8, 1, 1, 0xffbbbbbb);
    layer_of(a)->opacity = 100;
    ASSERT_EQ(swap_layers(e, a, b, 1), 0);
    EXPECT_EQ(px("a", 0, 0), 0xffbbbbbbu);
    EXPECT_EQ(record("a").x, 5);
    EXPECT_EQ(record("a").opacity, 256);
    ASSERT_EQ(swap_layers(e, a, b, 1), 0);
    EXPECT_EQ(px("a", 0, 0), 0xffaaaaaau);
    EXPECT_EQ(record("a").x, 5);
    EXPECT_EQ(record("b").y, 8);
    ASSERT_EQ(swap_layers(e, node("a"), node("b"), 2), 0);
    EXPECT_EQ(px("a", 0, 0), 0xffbbbbbbu);
    EXPECT_EQ(record("a").opacity, 100);
}

TEST_F(ImageProcess, WaveTwirlAndScatterByTheirFormulas)
{
    auto coded = [](int x, int y) { return 0xff000000u | uint32_t(16 * y + x); };
    auto make = [&](const std::string& name, int w, int h) {
        ObjectNode* n = leaf(name, 1, 0, 0, w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                record(name).image.set_pixel(x, y, coded(x, y));
        return n;
    };
    // Amplitude 2, phase 90: with pi / 180 in single precision sin(90 deg)
    // falls just short of 1, so every row moves by trunc(1.99...) = 1; the
    // column one past the right edge falls back to x1 - 1.
    ObjectNode* w = make("wave", 4, 3);
    ASSERT_EQ(process_image(e, PROCESS_WAVE_HORIZONTAL, w, nullptr, whole("wave"), 2, 90, 0), 0);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(px("wave", 0, y), coded(1, y));
        EXPECT_EQ(px("wave", 2, y), coded(3, y));
        EXPECT_EQ(px("wave", 3, y), coded(2, y));
    }

    // Twirl of 90 degrees on 3 x 3: n = 3 steps of 90, 60, 30 degrees,
    // cos/sin in 256ths 0/256, 128/221, 221/128.
    ObjectNode* t = make("twirl", 3, 3);
    ASSERT_EQ(process_image(e, PROCESS_TWIRL, t, nullptr, whole("twirl"), 900, 0, 0), 0);
    EXPECT_EQ(px("twirl", 1, 1), coded(1, 1));
    EXPECT_EQ(px("twirl", 2, 1), coded(1, 1));
    EXPECT_EQ(px("twirl", 0, 1), coded(0, 0));
    EXPECT_EQ(px("twirl", 2, 2), coded(0, 2));
    EXPECT_EQ(px("twirl", 0, 0), coded(1, 0));
    EXPECT_EQ(e.graphics.processing.twirl_width, 3);

    // Scatter 2 permutes the colours inside each 2 x 2 block of a 4 x 4
    // picture; the alpha bytes stay where they were.
    ObjectNode* s = make("scatter", 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            record("scatter").image.set_pixel(x, y, uint32_t(10 * y + x) << 24 | uint32_t(16 * y + x));
    ASSERT_EQ(process_image(e, PROCESS_SCATTER, s, nullptr, whole("scatter"), 2, 0, 0), 0);
    for (int by = 0; by < 4; by += 2)
        for (int bx = 0; bx < 4; bx += 2) {
            std::vector<uint32_t> colours, want;
            for (int y = by; y < by + 2; ++y)
                for (int x = bx; x < bx + 2; ++x) {
                    EXPECT_EQ(px("scatter", x, y) >> 24, uint32_t(10 * y + x));
                    colours.push_back(px("scatter", x, y) & 0xffffff);
                    want.push_back(uint32_t(16 * y + x));
                }
            std::sort(colours.begin(), colours.end());
            EXPECT_EQ(colours, want);
        }
}
