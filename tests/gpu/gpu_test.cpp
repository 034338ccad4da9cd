// The GPU renderer against the CPU's formulas: the tile grid, the 16-bit
// conversion, layers drawn at their place and opacity, the cross-fade and
// rule passes, the presentation passes, bad input and every start step
// failing. Tests that need a context run on Mesa's software rasteriser and
// are skipped only where EGL cannot be had at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "gpu/renderer.h"
#include "graphics/layer_record.h"
#include "graphics/pixel/pixel_ops.h"

using namespace zv;

namespace {

// Headless runs take Mesa's software rasteriser and no display.
struct SoftwareGl {
    // Each environment change must come before any EGL call. It forces the software rasteriser and
    // removes the display variables so that no window system is used.
    SoftwareGl()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};
// A global object is built before any test runs, so every renderer started below sees these
// settings.
const SoftwareGl software_gl;

// Failing at one of the four earliest steps means the machine has no usable context, so the test
// is skipped. A failure at any later step is a real test failure.
bool context_unavailable(const GpuStartFailure& f)
{
    return f.step == "display" || f.step == "initialise" || f.step == "context" || f.step == "current";
}

// The empty step name makes start fail at no step; the failure test passes a step name here
// instead. ADD_FAILURE records a non-fatal failure, which the macro below detects through
// HasFailure.
std::unique_ptr<GpuRenderer> start(const GpuSettings& settings = {})
{
    GpuStartFailure failure;
    auto r = GpuRenderer::start(settings, "", failure);
    if (!r && !context_unavailable(failure))
        ADD_FAILURE() << "the renderer did not start at " << failure.step << ": " << failure.reason;
    return r;
}

// Must be used inside a test body, because it calls HasFailure and returns from the test. A start
// failure already recorded by start() returns without a skip, so the test fails. Only a missing
// context leads to a skip.
#define START_OR_SKIP(var, ...)                                        \
    auto var = start(__VA_ARGS__);                                     \
    if (!var) {                                                        \
        if (!HasFailure())                                             \
            GTEST_SKIP() << "no EGL and OpenGL ES 3 on this machine"; \
        return;                                                        \
    }

// The ASSERT only leaves this helper on a failed allocation, so callers go on with an empty image,
// and the recorded failure still fails the test.
void fill(LayerRecord& r, int width, int height, bool alpha, const std::function<uint32_t(int, int)>& pixel)
{
    ASSERT_TRUE(r.image.allocate(width, height));
    r.image.has_alpha = alpha;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            r.image.set_pixel(x, y, pixel(x, y));
}

// With pack's layout, channel 0 is blue, 1 is green, 2 is red and 3 is alpha.
int channel(uint32_t p, int c) { return int((p >> (8 * c)) & 0xff); }

// The largest difference of the colour channels over the whole picture.
int max_difference(const PixelImage& a, const std::function<uint32_t(int, int)>& want)
{
    // Alpha (channel 3) is never compared, only c = 0 to 2.
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(channel(a.pixel(x, y), c) - channel(want(x, y), c)));
    return worst;
}

// The argument order is blue, green, red, matching the byte order, and alpha is always 0xff.
uint32_t pack(int b, int g, int r) { return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// The CPU's normal blend of one channel: d + ((s - d) * a >> 8).
int normal(int d, int s, int a) { return d + (((s - d) * a) >> 8); }

// A picture with detail in every channel.
uint32_t pattern(int x, int y) { return pack((x * 7 + y * 3) & 0xff, (x * 13) & 0xff, (y * 11 + x) & 0xff); }

}  // namespace

// The cases show each tile as the smallest power of two at least 16 that covers the remaining
// length. Tiles are capped at 8192, at device_max and at limit when it is not 0. Example: 5000
// with a device maximum of 4096 gives 4096, then 904 remains and rounds up to 1024.
TEST(GpuTiles, ColumnSizesFollowTheRemainingLength)
{
    struct Case {
        int length, device_max, limit;
        std::vector<int> want;
    };
    for (const Case& c : std::vector<Case>{
             {1000, 16384, 0, {1024}},
             {5000, 16384, 0, {8192}},
             {5000, 4096, 0, {4096, 1024}},
             {16, 16384, 0, {16}},
             {1, 16384, 0, {16}},
             {17, 16384, 0, {32}},
             {0, 16384, 0, {}},
             {1000, 16384, 256, {256, 256, 256, 256}},
             {600, 16384, 512, {512, 128}},
             {20000, 16384, 0, {8192, 8192, 4096}},
         }) {
        SCOPED_TRACE(c.length);
        std::vector<int> sizes;
        int rest = -1;
        // rest is set to -1 first, so reading 0 proves tile_sizes wrote it: every pixel is
        // covered.
        ASSERT_TRUE(tile_sizes(c.length, c.device_max, c.limit, sizes, rest));
        EXPECT_EQ(sizes, c.want);
        EXPECT_EQ(rest, 0);
    }
}

// 8192 / 256 and 512 / 16 both need exactly 32 tiles and pass. 528 / 16 needs 33 tiles and is
// refused after 32 tiles of 16, leaving 16. 8193 / 256 leaves 1 past 32 x 256.
TEST(GpuTiles, ThirtyTwoTilesAreTheLimit)
{
    std::vector<int> sizes;
    int rest = 0;
    EXPECT_TRUE(tile_sizes(8192, 16384, 256, sizes, rest));  // 32 rows of 256
    EXPECT_EQ(sizes.size(), 32u);
    EXPECT_TRUE(tile_sizes(32 * 16, 16384, 16, sizes, rest));
    EXPECT_FALSE(tile_sizes(33 * 16, 16384, 16, sizes, rest));
    EXPECT_EQ(sizes.size(), 32u);
    EXPECT_EQ(rest, 16);  // what the 32 tiles left uncovered
    EXPECT_FALSE(tile_sizes(8193, 16384, 256, sizes, rest));
    EXPECT_EQ(rest, 1);
}

TEST(GpuTiles, TexcoordSetsPerPresentationLevel)
{
    EXPECT_EQ(texcoord_sets_for_level(3), 8);
    EXPECT_EQ(texcoord_sets_for_level(2), 4);
    EXPECT_EQ(texcoord_sets_for_level(1), 1);
    EXPECT_EQ(gl_vertex_stride(8), 84u);
}

// Every level i * 17 falls exactly on a 4-bit step. Bytes 0 to 3 fill nibbles 12, 8, 4 and 0.
// Example: i = 3 gives bytes 51, 204, 51, 255 and the word 0x3C3F. Since no rounding error occurs,
// dithering has nothing to spread.
TEST(GpuSixteenBit, LevelsOnTheFourBitGridStayExactDitheredOrNot)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 17), 255});
    for (bool dither : {false, true}) {
        std::vector<uint16_t> words;
        // The one row is pixels.size() = 64 bytes long, given as its stride.
        convert_to_4444(pixels.data(), pixels.size(), 16, 1, dither, words);
        ASSERT_EQ(words.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(words[size_t(i)], uint16_t(i << 12 | (15 - i) << 8 | i << 4 | 15)) << i << " dither " << dither;
    }
}

TEST(GpuSixteenBit, DitheringKeepsTheAverageOfAnOffGridLevel)
{
    // 100 lies between 85 (5) and 102 (6): rounding gives 102 everywhere,
    // error diffusion mixes the two so that the average stays near 100.
    const int width = 32, height = 32;
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 100);
    for (bool dither : {false, true}) {
        std::vector<uint16_t> words;
        convert_to_4444(pixels.data(), size_t(width) * 4, width, height, dither, words);
        double sum = 0;
        for (uint16_t w : words)
            sum += double((w >> 12) & 15) * 17;
        const double average = sum / double(words.size());
        if (dither)
            EXPECT_NEAR(average, 100.0, 1.0);
        else
            EXPECT_EQ(average, 102.0);
    }
}

// Three layers are drawn in order: an opaque back, a 20 x 12 sprite at opacity 128 placed at (30,
// 17), and a layer with its own alpha at (70, 40). The result must match the CPU formulas within 2
// levels.
TEST(GpuRenderer, LayerAtItsPlaceAndOpacityAgreesWithTheCpuBlend)
{
    START_OR_SKIP(renderer);
    LayerRecord back, sprite, alpha;
    fill(back, 96, 64, false, pattern);
    fill(sprite, 20, 12, false, [](int x, int y) { return pack(200, 40 + x * 5, 10 + y * 9); });
    sprite.opacity = 128;
    // A layer with its own alpha, drawn at full opacity.
    fill(alpha, 16, 16, true, [](int x, int y) { return uint32_t((x * 16) & 0xff) << 24 | (0x00ff2080u + uint32_t(y)); });
    std::string message;
    for (LayerRecord* r : {&back, &sprite, &alpha})
        ASSERT_EQ(renderer->upload_layer(*r, false, 512, 256, message), 0) << message;

    ASSERT_TRUE(renderer->begin_frame(96, 64));
    renderer->draw_layer({&back, 0, 0});
    renderer->draw_layer({&sprite, 30, 17});
    renderer->draw_layer({&alpha, 70, 40});
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    ASSERT_EQ(frame.width, 96);
    ASSERT_EQ(frame.height, 64);
    auto want = [&](int x, int y) {
        uint32_t d = back.image.pixel(x, y);
        if (x >= 30 && x < 50 && y >= 17 && y < 29) {
            const uint32_t s = sprite.image.pixel(x - 30, y - 17);
            d = pack(normal(channel(d, 0), channel(s, 0), 128), normal(channel(d, 1), channel(s, 1), 128),
                     normal(channel(d, 2), channel(s, 2), 128));
        }
        if (x >= 70 && x < 86 && y >= 40 && y < 56) {
            const uint32_t s = alpha.image.pixel(x - 70, y - 40);
            // Example: a = 240 with d = 0 and s = 255 gives (255 x 241) >> 8 = 240.
            const int a = int(s >> 24);
            // (d (256 - A) + s (A + 1)) >> 8, the CPU's alpha blend.
            auto over = [&](int c) { return (channel(d, c) * (256 - a) + channel(s, c) * (a + 1)) >> 8; };
            d = pack(over(0), over(1), over(2));
        }
        return d;
    };
    EXPECT_LE(max_difference(frame, want), 2);
    // The sprite's corner is where the position puts it.
    EXPECT_NE(frame.pixel(30, 17), frame.pixel(29, 17));
}

TEST(GpuRenderer, LayersAcrossManyTilesMeetWithoutSeams)
{
    START_OR_SKIP(renderer);
    // 700 x 300 with 64 x 32 tiles: 11 columns and 10 rows, the last ones
    // partly used.
    LayerRecord layer;
    fill(layer, 700, 300, false, pattern);
    std::string message;
    ASSERT_EQ(renderer->upload_layer(layer, false, 64, 32, message), 0) << message;
    // gpu_tiles is held through a base pointer; the cast reaches the column and row lists.
    const auto* tiles = dynamic_cast<const LayerTiles*>(layer.gpu_tiles.get());
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->columns.size(), 11u);
    EXPECT_EQ(tiles->rows.size(), 10u);
    ASSERT_TRUE(renderer->begin_frame(700, 300));
    renderer->draw_layer({&layer, 0, 0});
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    // A tolerance of 0 means neighbouring tiles must reproduce every pixel exactly.
    EXPECT_EQ(max_difference(frame, [&](int x, int y) { return layer.image.pixel(x, y); }), 0);
}

TEST(GpuRenderer, SixteenBitTexturesAgreeWithinTwoLevels)
{
    GpuSettings settings;
    settings.sixteen_bit = true;
    START_OR_SKIP(renderer, settings);
    // Levels on the 4-bit grid, so the texture holds the picture itself.
    LayerRecord layer;
    // Every level is a multiple of 17, so the 16-bit texture loses nothing and any error comes
    // from the drawing alone.
    fill(layer, 48, 48, false, [](int x, int y) { return pack((x % 16) * 17, (y % 16) * 17, ((x + y) % 16) * 17); });
    std::string message;
    ASSERT_EQ(renderer->upload_layer(layer, false, 512, 256, message), 0) << message;
    ASSERT_TRUE(renderer->begin_frame(48, 48));
    renderer->draw_layer({&layer, 0, 0});
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    EXPECT_LE(max_difference(frame, [&](int x, int y) { return layer.image.pixel(x, y); }), 2);
}

TEST(GpuRenderer, CrossFadeAtHalfAgreesWithTheCpuMix)
{
    START_OR_SKIP(renderer);
    LayerRecord first, second;
    fill(first, 40, 30, false, pattern);
    fill(second, 40, 30, false, [](int x, int y) { return pack(255 - x * 3, y * 8, 128); });
    // aux_level on the first layer sets the mix, and the draw item's fourth field names the second
    // layer.
    first.aux_level = 128;
    std::string message;
    ASSERT_EQ(renderer->upload_layer(first, false, 512, 256, message), 0);
    ASSERT_EQ(renderer->upload_layer(second, false, 512, 256, message), 0);
    ASSERT_TRUE(renderer->begin_frame(40, 30));
    GpuDrawItem item{&first, 0, 0, &second, nullptr};
    renderer->draw_layer(item);
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    // The CPU's cross-fade: s1 + ((s2 - s1) * level >> 8).
    EXPECT_LE(max_difference(frame,
                             [&](int x, int y) {
                                 const uint32_t a = first.image.pixel(x, y), b = second.image.pixel(x, y);
                                 return pack(normal(channel(a, 0), channel(b, 0), 128),
                                             normal(channel(a, 1), channel(b, 1), 128),
                                             normal(channel(a, 2), channel(b, 2), 128));
                             }),
              3);
}

TEST(GpuRenderer, RulePassShowsTheDarkestFirstAndMirrorsTheCpuRule)
{
    START_OR_SKIP(renderer);
    LayerRecord back, layer, rule;
    // back is blue 0xc0, green 0x80, red 0x40, and the white layer is drawn over it through the
    // rule. The rule is a grey ramp x * 4, from 0 to 252.
    fill(back, 64, 8, false, [](int, int) { return pack(0xc0, 0x80, 0x40); });
    fill(layer, 64, 8, false, [](int, int) { return pack(255, 255, 255); });
    fill(rule, 64, 8, false, [](int x, int) { return pack(x * 4, x * 4, x * 4); });
    std::string message;
    for (LayerRecord* r : {&back, &layer, &rule})
        ASSERT_EQ(renderer->upload_layer(*r, false, 512, 256, message), 0);
    // The CPU rule runs the other way (the brightest first): with the rule
    // inverted it gives the GPU's picture, but half a rule level apart (it
    // reads the rule as r / 256 where the pass reads r / 255 x 0.5 against
    // a doubled threshold), which a soft edge keeps within 3 levels.
    for (int softness : {2, 4}) {
        SCOPED_TRACE(softness);
        layer.rule_progress = 128;
        layer.rule_softness = int16_t(softness);
        ASSERT_TRUE(renderer->begin_frame(64, 8));
        renderer->draw_layer({&back, 0, 0});
        renderer->draw_layer({&layer, 0, 0, nullptr, &rule});
        PixelImage frame;
        ASSERT_TRUE(renderer->read_frame(frame));
        int32_t weights[256];
        // build_rule_weights gives 256 weights for progress 128. Indexing at 255 - x * 4 inverts
        // the rule, so the CPU's brightest-first order lines up with the GPU's darkest-first
        // order.
        pixel::build_rule_weights(weights, 128, softness, 256);
        EXPECT_LE(max_difference(frame,
                                 [&](int x, int) {
                                     // Weights of 1 or less leave the pixel.
                                     const int w = weights[255 - x * 4];
                                     auto ruled = [&](int d) { return w <= 1 ? d : d + (((255 - d) * w) >> 8); };
                                     return pack(ruled(0xc0), ruled(0x80), ruled(0x40));
                                 }),
                  3);
    }
    // Steep edges follow the pass's formula as written.
    for (int softness : {64, 128, 255}) {
        SCOPED_TRACE(softness);
        layer.rule_progress = 128;
        layer.rule_softness = int16_t(softness);
        ASSERT_TRUE(renderer->begin_frame(64, 8));
        renderer->draw_layer({&back, 0, 0});
        renderer->draw_layer({&layer, 0, 0, nullptr, &rule});
        PixelImage frame;
        ASSERT_TRUE(renderer->read_frame(frame));
        // Example: softness 128 gives fade = 128 x 130 / 65536 ≈ 0.254. At x = 0, a = 0.254 x 128,
        // clamped to 1, so the pixel is white. At x = 63, red ≈ 0.988 makes fade - 0.494 negative,
        // so a = 0 and the back shows.
        const double fade = 128.0 * (256.0 / softness + 128.0) / 65536.0;
        EXPECT_LE(max_difference(frame,
                                 [&](int x, int) {
                                     const double red = (x * 4) / 255.0;
                                     const double a = std::clamp((fade - red * 0.5) * softness, 0.0, 1.0);
                                     auto mixed = [&](int d) { return int(std::lround(d + (255 - d) * a)); };
                                     return pack(mixed(0xc0), mixed(0x80), mixed(0x40));
                                 }),
                  2);
        // The dark end of the rule shows the layer, the bright end does not.
        EXPECT_EQ(channel(frame.pixel(0, 0), 1), 255);
        // 0x80 is the back's own green, untouched by the layer.
        EXPECT_EQ(channel(frame.pixel(63, 0), 1), 0x80);
    }
    // Softness 0 leaves the rule pass: the layer is drawn plain.
    layer.rule_softness = 0;
    ASSERT_TRUE(renderer->begin_frame(64, 8));
    renderer->draw_layer({&back, 0, 0});
    renderer->draw_layer({&layer, 0, 0, nullptr, &rule});
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    EXPECT_EQ(channel(frame.pixel(63, 0), 1), 255);
}

TEST(GpuRenderer, PresentationPassesReproduceTheFrameAtOneToOne)
{
    // Each level starts its own renderer, since present_level is read from the settings given to
    // start.
    for (int level : {3, 2, 1}) {
        SCOPED_TRACE(level);
        GpuSettings settings;
        settings.present_level = level;
        START_OR_SKIP(renderer, settings);
        PixelImage frame;
        ASSERT_TRUE(frame.allocate(80, 50));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                frame.set_pixel(x, y, pattern(x, y));
        PixelImage out;
        ASSERT_TRUE(renderer->present(frame, 80, 50, out));
        EXPECT_LE(max_difference(out, [&](int x, int y) { return frame.pixel(x, y); }), 2);
    }
}

TEST(GpuRenderer, PresentationPassesScaleSmoothly)
{
    // Only levels 3 and 2 are checked for scaling.
    for (int level : {3, 2}) {
        SCOPED_TRACE(level);
        GpuSettings settings;
        settings.present_level = level;
        START_OR_SKIP(renderer, settings);
        // A horizontal ramp doubled in size stays a ramp: flat areas stay
        // flat and every output lies between the two source texels around it.
        PixelImage frame;
        ASSERT_TRUE(frame.allocate(32, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                frame.set_pixel(x, y, pack(x * 8, 100, 200));
        PixelImage out;
        ASSERT_TRUE(renderer->present(frame, 64, 16, out));
        for (int x = 0; x < 64; ++x) {
            // Maps an output pixel's centre back to the source at half scale. Example: x = 5 gives
            // 2.25, so lo = 2 and hi = 3, and blue must lie between 14 and 26. Green and red are
            // checked as flat on rows 8 and 3.
            const double source = (x + 0.5) / 2.0 - 0.5;
            const int lo = std::clamp(int(std::floor(source)), 0, 31), hi = std::clamp(lo + 1, 0, 31);
            const int b = channel(out.pixel(x, 8), 0);
            EXPECT_GE(b, lo * 8 - 2) << x;
            EXPECT_LE(b, hi * 8 + 2) << x;
            EXPECT_NEAR(channel(out.pixel(x, 8), 1), 100, 1);
            EXPECT_NEAR(channel(out.pixel(x, 3), 2), 200, 1);
        }
    }
}

TEST(GpuRenderer, BadLayersNeverDrawGarbage)
{
    START_OR_SKIP(renderer);
    std::string message;
    // No pixels: nothing to upload, nothing drawn.
    LayerRecord empty;
    // A layer without pixels uploads with 0 and gets no tiles. Drawing it below must leave the
    // frame unchanged.
    EXPECT_EQ(renderer->upload_layer(empty, false, 512, 256, message), 0);
    EXPECT_EQ(empty.gpu_tiles, nullptr);
    // The widest and the tallest layers: 16 columns of 512, 32 rows of 256.
    LayerRecord wide, tall;
    // 8192 / 512 makes 16 columns and 8192 / 256 makes 32 rows, the most that tile_sizes allows.
    fill(wide, 8192, 4, false, pattern);
    fill(tall, 4, 8192, false, pattern);
    ASSERT_EQ(renderer->upload_layer(wide, false, 512, 256, message), 0) << message;
    ASSERT_EQ(renderer->upload_layer(tall, false, 512, 256, message), 0) << message;
    EXPECT_EQ(dynamic_cast<const LayerTiles*>(wide.gpu_tiles.get())->columns.size(), 16u);
    EXPECT_EQ(dynamic_cast<const LayerTiles*>(tall.gpu_tiles.get())->rows.size(), 32u);
    ASSERT_TRUE(renderer->begin_frame(64, 64));
    // With the offset -8000, frame column 10 shows layer column 8010, and with -8100, frame row 50
    // shows layer row 8150. This puts the check deep in the last tiles. The masks drop alpha.
    renderer->draw_layer({&wide, -8000, 0});
    renderer->draw_layer({&tall, 0, -8100});
    renderer->draw_layer({&empty, 0, 0});
    PixelImage frame;
    ASSERT_TRUE(renderer->read_frame(frame));
    EXPECT_EQ(frame.pixel(10, 2) & 0xffffff, wide.image.pixel(8010, 2) & 0xffffff);
    EXPECT_EQ(frame.pixel(2, 50) & 0xffffff, tall.image.pixel(2, 8150) & 0xffffff);
    // Too many tiles: the system's messages, and the old tiles stay.
    LayerRecord many;
    fill(many, 33 * 16, 4, false, pattern);
    // 528 pixels in columns of 16 need 33 tiles, so the upload fails with -1 and the message. The
    // row message also gives the size and the 16 pixels left over, the same rest as tile_sizes
    // reports.
    EXPECT_EQ(renderer->upload_layer(many, false, 16, 256, message), -1);
    EXPECT_EQ(message, "TXNUM Overflow Error.");
    fill(many, 4, 33 * 16, false, pattern);
    EXPECT_EQ(renderer->upload_layer(many, false, 512, 16, message), -1);
    EXPECT_EQ(message, "TYNUM Overflow Error. SX = 4, SY = 528, mRest = 16");
    // A frame of no size is refused.
    EXPECT_FALSE(renderer->begin_frame(0, 10));
    PixelImage out;
    EXPECT_FALSE(renderer->present(frame, 0, 0, out));
}

// Passing a step name to start makes it fail at that step. The message must begin with the
// expected text: rfind at 0 returning 0 is a prefix check.
TEST(GpuRenderer, EveryStartStepCanFailWithItsMessage)
{
    struct Case {
        const char* step;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"display", "[DX]オブジェクトを生成できませんでした。"},
             {"initialise", "[DX]オブジェクトを生成できませんでした。"},
             {"context", "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"},
             {"current", "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"},
             {"capabilities", "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。"},
             {"target", "Render テクスチャを生成できませんでした。"},
             {"shader", "[エラー] Shader Init Error."},
         }) {
        SCOPED_TRACE(c.step);
        GpuStartFailure failure;
        EXPECT_EQ(GpuRenderer::start({}, c.step, failure), nullptr);
        if (failure.step != c.step && context_unavailable(failure))
            continue;  // this machine fails earlier on its own
        EXPECT_EQ(failure.step, c.step);
        EXPECT_EQ(failure.message.rfind(c.message, 0), 0u) << failure.message;
    }
    // Uploads and presentation fail later, when they are used.
    for (const char* step : {"upload", "present"}) {
        GpuStartFailure failure;
        auto r = GpuRenderer::start({}, step, failure);
        if (!r) {
            ASSERT_TRUE(context_unavailable(failure)) << failure.step;
            GTEST_SKIP() << "no EGL and OpenGL ES 3 on this machine";
        }
        LayerRecord layer;
        fill(layer, 8, 8, false, pattern);
        std::string message;
        PixelImage out;
        if (std::string(step) == "upload") {
            EXPECT_EQ(r->upload_layer(layer, false, 512, 256, message), -1);
            EXPECT_EQ(message.rfind("テクスチャを生成できませんでした。", 0), 0u);
            // A failed upload leaves the layer without tiles.
            EXPECT_EQ(layer.gpu_tiles, nullptr);
        } else {
            EXPECT_FALSE(r->present(layer.image, 8, 8, out));
        }
    }
}
