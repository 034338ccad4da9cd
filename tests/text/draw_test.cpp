// Character drawing on glyphs whose bitmaps the tests make: the gradient
// corners and their interpolation, the anti-aliasing coverage rule, both
// background modes, the rotations, the stretch to the cell and the
// measurement by pitch.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/pixel/pixel_buffer.h"
#include "support/engine_fixture.h"
#include "text/text.h"

using namespace zv;

namespace {

// A glyph of side `side` whose ink the test chooses; rows and columns are
// all kept.
Glyph make_glyph(int32_t side, const std::function<bool(int32_t row, int32_t column)>& ink)
{
    Glyph g;
    g.side = g.rows = g.columns = side;
    g.topmost = side;
    g.ink.assign(size_t(side) * size_t(side), 0);
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c)
            if (ink(r, c)) {
                g.ink[size_t(r) * size_t(side) + size_t(c)] = 1;
                g.rightmost = std::max(g.rightmost, c);
                g.topmost = std::min(g.topmost, r);
            }
    g.pack();
    return g;
}

PixelImage canvas(int32_t width, int32_t height, uint32_t fill)
{
    PixelImage image;
    EXPECT_TRUE(image.allocate(width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.set_pixel(x, y, fill);
    return image;
}

CharacterStyle style(int32_t size, int32_t height)
{
    CharacterStyle s;
    s.size = size;
    s.height = height;
    s.color_1 = 0xFFFFFF;
    s.color_2 = 0xFFFFFF;
    return s;
}

constexpr uint32_t A = 0x102030, B = 0xF0E0D0;

TEST(GradientCorners, FollowTheTableByGradientAndRotation)
{
    const uint32_t M = 0x102030 + 0x706050;  // each channel A + (B - A) / 2
    struct Case {
        int gradient, rotation;
        std::array<uint32_t, 4> corners;
    };
    const Case cases[] = {
        {0, 0, {A, A, A, A}}, {0, 3, {A, A, A, A}}, {1, 0, {A, A, B, B}}, {1, 1, {A, B, A, B}},
        {1, 2, {B, B, A, A}}, {1, 3, {B, A, B, A}}, {2, 0, {B, B, A, A}}, {3, 0, {A, B, A, B}},
        {3, 1, {B, B, A, A}}, {4, 0, {B, A, B, A}}, {4, 3, {B, B, A, A}}, {5, 0, {A, M, M, B}},
        {6, 1, {A, M, M, B}}, {7, 2, {A, M, M, B}}, {8, 3, {A, M, M, B}}, {8, 0, {M, B, A, M}},
        // Rotations 4 to 8 take the upright column.
        {1, 4, {A, A, B, B}}, {5, 8, {A, M, M, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gradient " << c.gradient << " rotation " << c.rotation);
        EXPECT_EQ(gradient_corners(A, B, c.gradient, c.rotation), c.corners);
    }
}

TEST(GradientCorners, MidpointTruncatesTowardZeroPerChannel)
{
    // Red 0x00 -> 0xFF gives 0x7F; blue 0xFF -> 0x00 gives 0xFF + (-255 / 2) = 0x80.
    const auto c = gradient_corners(0x0000FF, 0xFF0000, 5, 0);
    EXPECT_EQ(c[1], 0x7F0080u);
}

TEST(GradientCorners, ColourTwoOfMinusOneIsColourOne)
{
    EXPECT_EQ(gradient_corners(A, 0xFFFFFFFFu, 3, 0), (std::array<uint32_t, 4>{A, A, A, A}));
}

TEST(GradientColour, InterpolatesEdgesThenAcrossTheRow)
{
    // Left edge black to blue 200, right edge red 100 to white.
    const std::array<uint32_t, 4> c{0x000000, 0x640000, 0x0000C8, 0xFFFFFF};
    EXPECT_EQ(gradient_color(c, 0, 0, 11, 5), 0x000000u);
    EXPECT_EQ(gradient_color(c, 0, 10, 11, 5), 0x640000u);
    EXPECT_EQ(gradient_color(c, 4, 0, 11, 5), 0x0000C8u);
    EXPECT_EQ(gradient_color(c, 4, 10, 11, 5), 0xFFFFFFu);
    // Row 2: left (0, 0, 100), right (177, 127, 127); column 5 of 10 halves
    // the way: red 88, green 63, blue 100 + 27 * 5 / 10 = 113.
    EXPECT_EQ(gradient_color(c, 2, 5, 11, 5), 0x583F71u);
}

TEST(DrawGlyph, GradientThreeRunsFromColourOneOnTheLeftToColourTwoOnTheRight)
{
    const Glyph g = make_glyph(64, [](int32_t, int32_t) { return true; });
    PixelImage image = canvas(20, 10, 0);
    CharacterStyle s = style(11, 4);
    s.color_1 = 0x000000;
    s.color_2 = 0x0000FF;
    s.gradient = 3;
    ASSERT_TRUE(draw_glyph(g, s, 2, 3, image));
    for (int32_t j = 0; j < 11; ++j)
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(image.pixel(2 + j, 3 + i), 0xFF000000u | uint32_t(255 * j / 10)) << j << "," << i;
    EXPECT_TRUE(image.has_alpha);
}

TEST(DrawGlyph, GradientZeroDrawsColourOneOnly)
{
    const Glyph g = make_glyph(64, [](int32_t, int32_t) { return true; });
    PixelImage image = canvas(8, 8, 0);
    CharacterStyle s = style(8, 8);
    s.color_1 = A;
    s.color_2 = B;
    s.gradient = 0;
    ASSERT_TRUE(draw_glyph(g, s, 0, 0, image));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(image.pixel(x, y), 0xFF000000u | A);
}

TEST(DrawGlyph, AntiAliasingAlphaIsEighteenPerInkBitCappedAt255)
{
    // Cell pixel j covers glyph columns 4j..4j+3 of rows 0..3: block j
    // holds `bits[j]` ink bits.
    const int bits[] = {16, 8, 1, 0, 14, 15};
    const Glyph g = make_glyph(64, [&](int32_t r, int32_t c) {
        const int32_t block = c / 4;
        return r < 4 && block < 6 && (r * 4 + c % 4) < bits[block];
    });
    PixelImage image = canvas(6, 1, 0x12345678);
    CharacterStyle s = style(6, 1);
    s.antialias = true;
    s.gradient = 0;
    s.color_1 = 0x00FF00;
    ASSERT_TRUE(draw_glyph(g, s, 0, 0, image));
    const uint32_t alphas[] = {255, 144, 18, 0, 252, 255};
    for (int32_t j = 0; j < 6; ++j)
        EXPECT_EQ(image.pixel(j, 0), (alphas[j] << 24) | 0x00FF00u) << "block " << j;
}

TEST(DrawGlyph, AntiAliasedOverTransparentBackgroundComposesWithTheLayer)
{
    const Glyph g = make_glyph(64, [](int32_t r, int32_t c) { return r < 4 && c < 8 && (c < 4 || r < 2); });
    // Destination: alpha 128, red 200, green 100, blue 0.
    PixelImage image = canvas(2, 1, 0x80C86400);
    CharacterStyle s = style(2, 1);
    s.antialias = true;
    s.transparent = true;
    s.gradient = 0;
    s.color_1 = 0x0000FF;
    ASSERT_TRUE(draw_glyph(g, s, 0, 0, image));
    // Full block: a = 255; alpha 255 + 128 - ((256 * 128) >> 8) = 255; each
    // channel d + (c - d) * 256 / 256 = c.
    EXPECT_EQ(image.pixel(0, 0), 0xFF0000FFu);
    // Half block: a = 144; alpha 144 + 128 - (145 * 128 >> 8) = 200;
    // red 200 + (0 - 200) * 145 / 201 = 56, green 100 - 72 = 28,
    // blue 0 + 255 * 145 / 201 = 183.
    EXPECT_EQ(image.pixel(1, 0), 0xC8381CB7u);
}

TEST(DrawGlyph, BackgroundIsOpaqueBlackOrLeftAlone)
{
    const Glyph g = make_glyph(64, [](int32_t r, int32_t c) { return r == 1 && c == 1; });
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        PixelImage image = canvas(3, 3, 0x40112233);
        CharacterStyle s = style(3, 3);
        s.transparent = transparent;
        s.gradient = 0;
        s.color_1 = 0xABCDEF;
        ASSERT_TRUE(draw_glyph(g, s, 0, 0, image));
        EXPECT_EQ(image.pixel(1, 1), 0xFFABCDEFu);
        EXPECT_EQ(image.pixel(0, 0), transparent ? 0x40112233u : 0xFF000000u);
        EXPECT_EQ(image.pixel(2, 1), transparent ? 0x40112233u : 0xFF000000u);
    }
}

TEST(DrawGlyph, RotationsPlaceTheCellPixels)
{
    // Ink at cell row 1, column 2 of a 6 x 4 cell (size 6, height 4).
    const Glyph g = make_glyph(64, [](int32_t r, int32_t c) { return r == 1 && c == 2; });
    struct Case {
        int rotation;
        int32_t x, y;  // where the ink lands for a cell at (10, 10)
    };
    const Case cases[] = {
        {0, 10 + 2, 10 + 1},          // (x + j, y + i)
        {1, 10 + 4 - 1 - 1, 10 + 2},  // (x + height - 1 - i, y + j)
        {2, 10 + 6 - 1 - 2, 10 + 4 - 1 - 1},
        {3, 10 + 1, 10 + 6 - 1 - 2},  // (x + i, y + size - 1 - j)
        {7, 10 + 2, 10 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        PixelImage image = canvas(24, 24, 0);
        CharacterStyle s = style(6, 4);
        s.rotation = uint8_t(c.rotation);
        s.transparent = true;
        ASSERT_TRUE(draw_glyph(g, s, 10, 10, image));
        int inked = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 24; ++x)
                inked += image.pixel(x, y) != 0;
        EXPECT_EQ(inked, 1);
        EXPECT_EQ(image.pixel(c.x, c.y), 0xFFFFFFFFu);
    }
}

TEST(DrawGlyph, CellOutsideTheLayerDrawsNothing)
{
    const Glyph g = make_glyph(64, [](int32_t, int32_t) { return true; });
    struct Case {
        int64_t x, y;
        int rotation;
    };
    // A 4 x 6 layer: the cell (size 4, height 2) fits at (0, 0) and (0, 4).
    const Case cases[] = {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 5, 0}, {0, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " rotation " << c.rotation);
        PixelImage image = canvas(4, 6, 0x01020304);
        CharacterStyle s = style(4, 2);
        s.rotation = uint8_t(c.rotation);
        EXPECT_FALSE(draw_glyph(g, s, c.x, c.y, image));
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 4; ++x)
                ASSERT_EQ(image.pixel(x, y), 0x01020304u);
    }
    PixelImage image = canvas(4, 6, 0);
    EXPECT_TRUE(draw_glyph(g, style(4, 2), 0, 4, image));
}

TEST(DrawGlyph, RowsStretchToTheCellHeight)
{
    // Glyph rows alternate ink and paper; a cell twice as high as wide
    // reads glyph row trunc(i * 100 / 200) = i / 2.
    const Glyph g = make_glyph(64, [](int32_t r, int32_t) { return r % 2 == 0; });
    PixelImage image = canvas(4, 8, 0);
    CharacterStyle s = style(4, 8);
    ASSERT_TRUE(draw_glyph(g, s, 0, 0, image));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(image.pixel(0, i), (i / 2) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u) << i;
}

TEST(MeasureGlyph, ByPitch)
{
    // Ink reaching column 37 and row 9 of a 128 square.
    const Glyph g = make_glyph(128, [](int32_t r, int32_t c) { return r >= 9 && c <= 37 && c >= 30; });
    const FontFace variable{"v", 0, 1}, fixed{"f", 0, 0}, unknown{"u", 0, 255};
    struct Case {
        const FontFace* face;
        bool double_byte, antialias;
        int32_t width, height;
    };
    const Case cases[] = {
        {&variable, true, false, 20, 20},   // min(20, 37 + 4), min(20, 119 + 4)
        {&variable, true, true, 13, 20},    // 37 / 4 + 4 = 13
        {&fixed, true, true, 20, 20},
        {&fixed, false, true, 10, 20},
        {&unknown, true, false, 4, 4},
    };
    for (const Case& c : cases) {
        const CharacterSize m = measure_glyph(g, *c.face, c.double_byte, 20, 20, c.antialias);
        EXPECT_EQ(m.width, c.width) << c.face->name << c.double_byte << c.antialias;
        EXPECT_EQ(m.height, c.height) << c.face->name << c.double_byte << c.antialias;
    }
    // A blank glyph (a space) takes the fixed-pitch width.
    const Glyph blank = make_glyph(128, [](int32_t, int32_t) { return false; });
    EXPECT_EQ(measure_glyph(blank, variable, false, 20, 20, true).width, 10);
    EXPECT_EQ(measure_glyph(blank, variable, true, 20, 20, true).width, 20);
}

// A source with one face whose every glyph is a filled square of the
// cell height: the cache asks it once per key.
class CountingSource final : public GlyphSource {
public:
    int renders = 0;
    std::vector<FontFace> faces() override { return {{"square", 0, 1}}; }
    bool render(size_t face, uint16_t, int32_t cell_height, bool, int32_t side, std::vector<uint8_t>& ink) override
    {
        ++renders;
        if (face != 0)
            return false;
        for (int32_t r = 0; r < cell_height && r < side; ++r)
            for (int32_t c = 0; c < cell_height && c < side; ++c)
                ink[size_t(r) * size_t(side) + size_t(c)] = 1;
        return true;
    }
};

TEST(GlyphCache, RendersEachKeyOnce)
{
    CountingSource source;
    GlyphCache cache;
    const Glyph* a = cache.get(source, 0, 0x82A0, 20, true, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->side, 128);  // 4 x 20 = 80 rounded down to 64, + 64
    EXPECT_EQ(a->rightmost, 79);
    EXPECT_EQ(cache.get(source, 0, 0x82A0, 20, true, false), a);
    EXPECT_EQ(source.renders, 1);
    cache.get(source, 0, 0x82A0, 20, false, false);
    cache.get(source, 0, 0x82A0, 20, true, true);
    cache.get(source, 0, 0x82A2, 20, true, false);
    cache.get(source, 0, 0x82A0, 24, true, false);
    EXPECT_EQ(source.renders, 5);
    EXPECT_EQ(cache.get(source, 1, 0x82A0, 20, true, false), nullptr);
}

TEST(DrawCharacter, EngineDrawsThroughTheInjectedSourceAndMeasures)
{
    test::EngineFixture f;
    auto source = std::make_unique<CountingSource>();
    init_text(f.e, std::move(source));
    ASSERT_EQ(f.e.text.fonts.size(), 1u);
    // No "ＭＳ ゴシック" in the list: every slot takes the first face.
    EXPECT_EQ(f.e.text.slots[3].family, 0);
    EXPECT_EQ(f.e.text.message.style.size, 20);
    const CharacterSize m = measure_character(f.e, 0, 'A', 20, 20, false, false);
    EXPECT_EQ(m.width, 20);  // ink to column 19: min(20, 19 + 4)
    EXPECT_EQ(measure_character(f.e, 5, 'A', 20, 20, false, false).width, 0);
}

// A source whose face cannot render any character.
class BrokenSource final : public GlyphSource {
public:
    std::vector<FontFace> faces() override { return {{"broken", 0, 1}}; }
    bool render(size_t, uint16_t, int32_t, bool, int32_t, std::vector<uint8_t>&) override { return false; }
};

TEST(DrawCharacter, AFontThatCannotRenderEndsTheEngine)
{
    test::EngineFixture f;
    init_text(f.e, std::make_unique<BrokenSource>());
    EXPECT_EQ(measure_character(f.e, 0, 'A', 20, 20, false, false).width, 0);
    EXPECT_TRUE(f.reported(102040));
    EXPECT_TRUE(f.e.quit_requested());
}

}  // namespace
