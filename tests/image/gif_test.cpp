// GIF: the first image drawn at its place on the logical screen, colour
// tables, transparency and has_alpha from the last graphic control, LZW
// with full tables and interlacing, the extensions, and damaged files.
#include "image/image_fixture.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Sets the top byte, the alpha of 0xAARRGGBB, to 0xFF.
constexpr uint32_t opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Eight entries, so every index (x + 2y + seed) % 8 from frame() lies within the global table.
const std::vector<uint32_t> PALETTE = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x777777, 0xFFFFFF};

w::GifFrame frame(uint16_t left, uint16_t top, uint16_t width, uint16_t height, int seed = 0)
{
    w::GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices.push_back(uint8_t((x + 2 * y + seed) % 8));
    return f;
}

w::GifImage screen(uint16_t width, uint16_t height, std::vector<w::GifFrame> frames)
{
    w::GifImage g;
    g.width = width;
    g.height = height;
    g.global_palette = PALETTE;
    g.frames = std::move(frames);
    return g;
}

// The expected picture: frame f drawn on a cleared screen with its colours.
std::vector<uint32_t> drawn(const w::GifImage& g, const w::GifFrame& f, const std::vector<uint32_t>& palette,
                            int transparent_index = -1)
{
    // The screen starts as all-zero pixels, which is transparent black.
    std::vector<uint32_t> want(size_t(g.width) * g.height, 0);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Pixels falling right of or below the screen are dropped.
            if (f.left + x >= g.width || f.top + y >= g.height)
                continue;
            const uint8_t index = f.indices[size_t(y) * f.width + size_t(x)];
            uint32_t colour = opaque(palette[index]);
            if (index == transparent_index)
                colour &= 0xFFFFFF;
            want[size_t(f.top + y) * g.width + size_t(f.left + x)] = colour;
        }
    return want;
}

}  // namespace

TEST(Gif, FirstImageIsDrawnAtItsPlaceOnAClearedScreen)
{
    const w::GifImage g = screen(100, 100, {frame(5, 7, 10, 10)});
    Decoded d = decode(FileKind::Gif, w::gif(g));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(d.image.width, 100);
    EXPECT_EQ(d.image.height, 100);
    EXPECT_FALSE(d.image.has_alpha);
    // The frame's first pixel has index (0 + 0 + 0) % 8 = 0, and the next one index 1.
    EXPECT_EQ(d.image.pixel(5, 7), opaque(PALETTE[0]));
    EXPECT_EQ(d.image.pixel(6, 7), opaque(PALETTE[1]));
    // Pixels just left of and above the frame stay cleared.
    EXPECT_EQ(d.image.pixel(4, 7), 0u);
    EXPECT_EQ(d.image.pixel(5, 6), 0u);
    EXPECT_EQ(pixels_of(d.image), drawn(g, g.frames[0], PALETTE));
}

TEST(Gif, LaterImagesAreDecodedButNotDrawn)
{
    // The second frame covers the whole screen and the third lies wholly off it, yet only the
    // first is expected in the picture.
    w::GifImage g = screen(20, 10, {frame(0, 0, 4, 4), frame(0, 0, 20, 10, 3), frame(30, 30, 2, 2)});
    Decoded d = decode(FileKind::Gif, w::gif(g));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(pixels_of(d.image), drawn(g, g.frames[0], PALETTE));

    // A damaged later image still fails the file.
    g.frames[1].min_code_bits = 12;
    EXPECT_FALSE(decode(FileKind::Gif, w::gif(g)).ok);
}

TEST(Gif, LargeImagesFillTheCodeTableAndInterlacedOnesArriveInFourPasses)
{
    // Noise-like indices make the encoder run through full 4096-entry
    // tables and clear codes many times.
    w::GifFrame big = frame(0, 0, 301, 203);
    uint32_t x = 12345;
    for (auto& index : big.indices) {
        x = x * 1103515245u + 12345u;
        // Bits 16..18 of the generator give indices 0..7.
        index = uint8_t(x >> 16 & 7);
    }
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        big.interlaced = interlaced;
        const w::GifImage g = screen(301, 203, {big});
        Decoded d = decode(FileKind::Gif, w::gif(g));
        ASSERT_TRUE(d.ok) << d.error.message;
        EXPECT_EQ(pixels_of(d.image), drawn(g, big, PALETTE));
    }
    // Few rows: passes that start past the last row are skipped.
    for (uint16_t rows : {1, 2, 3, 5}) {
        w::GifFrame small = frame(0, 0, 3, rows);
        small.interlaced = true;
        const w::GifImage g = screen(3, rows, {small});
        Decoded d = decode(FileKind::Gif, w::gif(g));
        ASSERT_TRUE(d.ok) << rows;
        EXPECT_EQ(pixels_of(d.image), drawn(g, small, PALETTE)) << rows;
    }
}

TEST(Gif, LocalTablesAndClipping)
{
    // On a 10 by 8 screen, a 5 by 5 frame at (8, 6) shows only its top-left 2 by 2 corner.
    w::GifFrame f = frame(8, 6, 5, 5);
    f.local_palette = {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606, 0x070707, 0x080808};
    const w::GifImage g = screen(10, 8, {f});
    Decoded d = decode(FileKind::Gif, w::gif(g));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(pixels_of(d.image), drawn(g, f, f.local_palette));

    // Indices past a short table read opaque black.
    w::GifImage two = screen(4, 1, {frame(0, 0, 4, 1)});
    two.global_palette = {0xAAAAAA, 0xBBBBBB};
    two.frames[0].indices = {0, 1, 2, 3};
    // Code size 2 lets indices 2 and 3 be coded though the table holds only two colours.
    two.frames[0].min_code_bits = 2;
    Decoded t = decode(FileKind::Gif, w::gif(two));
    ASSERT_TRUE(t.ok) << t.error.message;
    EXPECT_EQ(pixels_of(t.image), (std::vector<uint32_t>{opaque(0xAAAAAA), opaque(0xBBBBBB), opaque(0), opaque(0)}));
}

TEST(Gif, TransparencyComesFromTheFirstImagesControlAndHasAlphaFromTheLast)
{
    struct Case {
        const char* name;
        std::optional<w::GifControl> first, second;
        int transparent_index;
        bool has_alpha;
    };
    const w::GifControl see_through{2, true, 3, 10}, solid{0, false, 3, 10};
    for (const Case& c : std::initializer_list<Case>{
             {"none", std::nullopt, std::nullopt, -1, false},
             {"first transparent", see_through, std::nullopt, 3, true},
             {"first transparent, last solid", see_through, solid, 3, false},
             {"first solid, last transparent", solid, see_through, -1, true},
         }) {
        SCOPED_TRACE(c.name);
        w::GifImage g = screen(6, 4, {frame(0, 0, 6, 4), frame(1, 1, 2, 2)});
        // The cases expect the transparent index from the first frame's control and has_alpha from
        // the last frame's control.
        g.frames[0].control = c.first;
        g.frames[1].control = c.second;
        Decoded d = decode(FileKind::Gif, w::gif(g));
        ASSERT_TRUE(d.ok) << d.error.message;
        EXPECT_EQ(d.image.has_alpha, c.has_alpha);
        EXPECT_EQ(pixels_of(d.image), drawn(g, g.frames[0], PALETTE, c.transparent_index));
    }
}

TEST(Gif, ExtensionsAreSteppedOverAndUnknownBlocksFail)
{
    w::GifImage g = screen(4, 4, {frame(0, 0, 4, 4)});
    // Sub-blocks hold at most 255 bytes, so 600 bytes take 255 + 255 + 90.
    g.comment = std::string(600, 'c');  // three sub-blocks
    g.looping = true;
    const Bytes file = w::gif(g);
    Decoded d = decode(FileKind::Gif, file);
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(pixels_of(d.image), drawn(g, g.frames[0], PALETTE));

    // A plain-text extension before the image.
    const size_t image_at = file.find(',', 13 + 24);
    ASSERT_NE(image_at, std::string::npos);
    Bytes with_text = file;
    // An extension with label 1 and a 12-byte block, then the two-byte sub-block "hi" and a zero
    // terminator, must be stepped over.
    with_text.insert(image_at, std::string("!\x01\x0C", 3) + std::string(12, '\0') + "\x02hi" + std::string(1, '\0'));
    EXPECT_TRUE(decode(FileKind::Gif, with_text).ok);

    // An extension with label 2, a bare zero byte and the letter X before the image each fail with
    // the same code.
    for (const std::string& block : {std::string("!\x02\x00", 3), std::string("\x00", 1), std::string("X")}) {
        Bytes bad = file;
        bad.insert(image_at, block);
        Decoded b = decode(FileKind::Gif, bad);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error.code, 100215);
    }
}

TEST(Gif, ScreenSizeLimitsAndDamagedFiles)
{
    // 8193 in either direction, or a zero width, fails with the size code.
    for (auto [width, height] : {std::pair{8193, 1}, std::pair{1, 8193}, std::pair{0, 5}}) {
        Decoded d = decode(FileKind::Gif, w::gif(screen(uint16_t(width), uint16_t(height), {})));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error.code, 100091) << width << "x" << height;
    }
    const w::GifImage g = screen(9, 7, {frame(1, 1, 7, 5), frame(0, 0, 3, 3)});
    // Every shorter prefix of a two-frame file must fail with this one code.
    expect_every_prefix_fails(FileKind::Gif, w::gif(g), {100215});

    // A first code past the table, and a code past the next free entry.
    for (const std::string& codes : {std::string("\x02\x02\x0F\x00", 4), std::string("\x02\x02\xCC\x01\x00", 5)}) {
        Bytes file = w::gif(screen(2, 2, {}));
        file.pop_back();  // the trailer
        // A 2 by 2 image descriptor at (0, 0) with no local table replaces the trailer, followed
        // by the code bytes under test and a new trailer.
        file += std::string(",\0\0\0\0\x02\0\x02\0\0", 10) + codes + ";";
        Decoded d = decode(FileKind::Gif, file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error.code, 100215) << d.error.message;
    }
}
