// PNG: every colour type and bit depth becomes 8-bit BGRA, has_alpha only
// for the types with an alpha channel, gamma from the file's gAMA,
// interlacing, the size limit, damaged and cut files, and the writer.
#include <atomic>

#include "image/image_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

std::string bytes_of(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s += char(b);
    return s;
}

}  // namespace

TEST(Png, ColourTypesBecomeBgraWithAlphaOnlyWhereTheFileHasIt)
{
    struct Case {
        const char* name;
        PngLayout layout;
        bool has_alpha;
        std::vector<uint32_t> want;
    };
    PngLayout rgb = png_layout(2, 1, PNG_COLOR_TYPE_RGB, 8, {bytes_of({0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0})});
    // A fully transparent pixel keeps its colour bytes here; only normalise_transparent, tested
    // below, rewrites them.
    PngLayout rgba = png_layout(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {bytes_of({0x10, 0x20, 0x30, 0x40, 0xF0, 0xE0, 0xD0, 0})});
    PngLayout grey = png_layout(2, 1, PNG_COLOR_TYPE_GRAY, 8, {bytes_of({0x00, 0x7F})});
    // Samples come in grey, alpha pairs, so (0x33, 0x80) becomes 0x80333333.
    PngLayout grey_alpha = png_layout(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {bytes_of({0x33, 0x80, 0x44, 0xFF})});
    // One byte holds four 2-bit samples, first pixel in the top bits: 0, 1, 2, 3, each scaled by
    // 85 to 0x00, 0x55, 0xAA and 0xFF.
    PngLayout grey2 = png_layout(4, 1, PNG_COLOR_TYPE_GRAY, 2, {bytes_of({0b00011011})});
    // Big-endian 16-bit samples 0x12FF, 0x3400, 0x5680; the wanted 0xFF123456 keeps each high
    // byte, where rounding 0x12FF would give 0x13.
    PngLayout rgb16 = png_layout(1, 1, PNG_COLOR_TYPE_RGB, 16, {bytes_of({0x12, 0xFF, 0x34, 0x00, 0x56, 0x80})});
    PngLayout palette = png_layout(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {bytes_of({2, 0, 1})});
    palette.palette = {{0xAA, 0xBB, 0xCC}, {1, 2, 3}, {0xFF, 0, 0x80}};
    PngLayout palette_trns = palette;
    // Alphas for indices 0 and 1 only; index 2 has none and stays opaque, and has_alpha stays
    // false for a palette file even with these alphas.
    palette_trns.transparency = bytes_of({0x00, 0x80});
    // Byte 0x21 holds indices 2 then 1, high nibble first; the second byte's high nibble is index
    // 0 and its low nibble padding.
    PngLayout palette4 = png_layout(3, 1, PNG_COLOR_TYPE_PALETTE, 4, {bytes_of({0x21, 0x00})});
    palette4.palette = palette.palette;
    PngLayout rgb_trns = rgb;
    // png_color_16 lists index, red, green, blue and grey, so pixels equal to F0E0D0 get alpha 0
    // while has_alpha stays false.
    rgb_trns.transparent_colour = png_color_16{0, 0xF0, 0xE0, 0xD0, 0};
    for (const Case& c : std::initializer_list<Case>{
             {"rgb", rgb, false, {0xFF102030, 0xFFF0E0D0}},
             {"rgba", rgba, true, {0x40102030, 0x00F0E0D0}},
             {"grey", grey, false, {0xFF000000, 0xFF7F7F7F}},
             {"grey alpha", grey_alpha, true, {0x80333333, 0xFF444444}},
             {"grey 2 bits", grey2, false, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
             {"rgb 16 bits", rgb16, false, {0xFF123456}},
             {"palette", palette, false, {0xFFFF0080, 0xFFAABBCC, 0xFF010203}},
             {"palette with tRNS", palette_trns, false, {0xFFFF0080, 0x00AABBCC, 0x80010203}},
             {"palette 4 bits", palette4, false, {0xFFFF0080, 0xFF010203, 0xFFAABBCC}},
             {"rgb with tRNS", rgb_trns, false, {0xFF102030, 0x00F0E0D0}},
         }) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(FileKind::Png, png_file(c.layout));
        ASSERT_TRUE(d.ok) << d.error.message;
        EXPECT_EQ(d.image.has_alpha, c.has_alpha);
        EXPECT_EQ(pixels_of(d.image), c.want);
    }
}

TEST(Png, TransparentPixelsReadBackAsMidGreyAfterNormalisation)
{
    PngLayout rgba = png_layout(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {bytes_of({1, 2, 3, 0, 4, 5, 6, 7})});
    Decoded d = decode(FileKind::Png, png_file(rgba));
    ASSERT_TRUE(d.ok);
    // Fully transparent pixels become grey 0x80 in every colour byte with alpha kept at 0; the
    // pixel with alpha 7 is left as it was.
    normalise_transparent(d.image);
    EXPECT_EQ(pixels_of(d.image), (std::vector<uint32_t>{0x00808080, 0x07040506}));
}

TEST(Png, FileGammaIsCorrectedForAScreenGammaOf2_2)
{
    // A linear file (gamma 1.0): value v shows as 255 * (v / 255)^(1 / 2.2).
    PngLayout linear = png_layout(3, 1, PNG_COLOR_TYPE_GRAY, 8, {bytes_of({0, 64, 255})});
    linear.gamma = 1.0;
    Decoded d = decode(FileKind::Png, png_file(linear));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.pixel(0, 0), 0xFF000000u);
    // 255 * (64 / 255)^(1 / 2.2) is about 255 * 0.5335 = 136.0.
    EXPECT_NEAR(int(d.image.pixel(1, 0) & 0xFF), 136, 1);
    EXPECT_EQ(d.image.pixel(2, 0), 0xFFFFFFFFu);
    // A file already at 1/2.2, and one without gAMA, are left alone.
    for (double gamma : {1 / 2.2, 0.0}) {
        // 1/2.2 equals the screen gamma, and 0 makes png_file write no gAMA; 64 stays 0x40 in
        // both.
        linear.gamma = gamma;
        Decoded same = decode(FileKind::Png, png_file(linear));
        ASSERT_TRUE(same.ok);
        EXPECT_EQ(same.image.pixel(1, 0), 0xFF404040u) << gamma;
    }
}

TEST(Png, InterlacedFilesReadAllPasses)
{
    // 13 by 11 is not a multiple of the 8-pixel interlace tile, so the passes end in partial
    // tiles.
    PngLayout layout = png_layout(13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, {});
    for (uint32_t y = 0; y < layout.height; ++y) {
        std::string row;
        // Red x * 19, green y * 23, blue x ^ y and alpha 128 + x + y, each cut to one byte.
        for (uint32_t x = 0; x < layout.width; ++x)
            row += bytes_of({int(x * 19), int(y * 23), int(x ^ y), int(128 + x + y)});
        layout.rows.push_back(row);
    }
    Decoded plain = decode(FileKind::Png, png_file(layout));
    layout.interlaced = true;
    Decoded interlaced = decode(FileKind::Png, png_file(layout));
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(interlaced.ok) << interlaced.error.message;
    EXPECT_EQ(pixels_of(interlaced.image), pixels_of(plain.image));
    // At (12, 10): alpha 150, red 228, green 230 and blue 12 ^ 10 = 6.
    EXPECT_EQ(plain.image.pixel(12, 10), uint32_t(128 + 22) << 24 | uint32_t(12 * 19) << 16 | 230u << 8 | (12 ^ 10));
}

TEST(Png, SidesAbove8192AreRefused)
{
    for (auto [width, height] : {std::pair{8193u, 1u}, std::pair{1u, 8193u}}) {
        PngLayout layout = png_layout(width, height, PNG_COLOR_TYPE_GRAY, 8, {});
        // Zero rows of the full size make a valid file, so only the side is at fault.
        layout.rows.assign(height, std::string(width, '\0'));
        Decoded d = decode(FileKind::Png, png_file(layout));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error.code, 100091) << width << "x" << height;
    }
}

TEST(Png, DamagedOrCutStreamsFailWithTheLibraryCode)
{
    PngLayout layout = png_layout(16, 16, PNG_COLOR_TYPE_RGB, 8, {});
    for (int y = 0; y < 16; ++y) {
        std::string row;
        for (int x = 0; x < 48; ++x)
            row += char(x * y + x);
        layout.rows.push_back(row);
    }
    const std::string file = png_file(layout);
    // Every cut must fail with code 100200; a notice-only failure with code 0 is not accepted.
    expect_every_prefix_fails(FileKind::Png, file, {100200});

    // A damaged IDAT (its CRC no longer matches) after a good header.
    const size_t idat = file.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string damaged = file;
    // The chunk data follows the 4-byte type, so offset 10 lands inside the compressed data;
    // length and type stay intact and only the checksum disagrees.
    damaged[idat + 10] ^= 0x55;
    Decoded d = decode(FileKind::Png, damaged);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.code, 100200);
    EXPECT_NE(d.error.message.find("PNG data rejected"), std::string::npos) << d.error.message;
}

TEST(Png, ALoadDuringShutdownFailsWithoutAReport)
{
    PngLayout layout = png_layout(1, 1, PNG_COLOR_TYPE_GRAY, 8, {bytes_of({9})});
    // Set before decoding starts; the decode then stops with code 0 and no failure notice.
    std::atomic<uint8_t> quit{1};
    DecodeContext context;
    context.quit = &quit;
    Decoded d = decode(FileKind::Png, png_file(layout), context);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.code, 0);
    EXPECT_TRUE(d.notices.failure.empty());
    // Clearing the flag lets the same file decode in the same context, so the failure above came
    // from the flag.
    quit = 0;
    EXPECT_TRUE(decode(FileKind::Png, png_file(layout), context).ok);
}

TEST(PngWriter, OpaqueImagesGetAlpha255InTheFileAndInTheImage)
{
    // Each value fills all four bytes, alpha included: (2, 1) gives 101, so 0x65656565; the loop
    // below still expects alpha 255 in the image after encoding.
    PixelImage image = make_image(3, 2, false, [](int32_t x, int32_t y) { return uint32_t(x * 50 + y) * 0x01010101u; });
    Bytes file;
    ASSERT_TRUE(encode_png(image, 5, file));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixel(x, y) >> 24, 255u);
    Decoded d = decode(FileKind::Png, file);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.image.has_alpha);  // always written as RGBA
    EXPECT_EQ(pixels_of(d.image), pixels_of(image));
}

TEST(PngWriter, RoundTripsAlphaAtEveryLevelAndWritesGamma)
{
    PixelImage image = make_image(37, 19, true, [](int32_t x, int32_t y) {
        return uint32_t(x * 7 + y) << 24 | uint32_t(x * 13) << 16 | uint32_t(y * 11) << 8 | uint32_t(x ^ y);
    });
    size_t stored_size = 0, best_size = 0;
    // Level 0's size goes to stored_size; levels 1, 5 and 9 each overwrite best_size, so it ends
    // with level 9's size.
    for (int level : {0, 1, 5, 9}) {
        SCOPED_TRACE(level);
        Bytes file;
        ASSERT_TRUE(encode_png(image, level, file));
        Decoded d = decode(FileKind::Png, file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(pixels_of(d.image), pixels_of(image));
        (level == 0 ? stored_size : best_size) = file.size();

        // libpng's simplified reader reports the format the file stores, which must be 8-bit RGBA.
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&read, file.data(), file.size()));
        EXPECT_EQ(read.format, uint32_t(PNG_FORMAT_RGBA));
        png_image_free(&read);
    }
    EXPECT_GT(stored_size, best_size);

    // The gAMA chunk holds 1/2.2 (45455 in the file's fixed point).
    Bytes file;
    ASSERT_TRUE(encode_png(image, 9, file));
    const size_t gama = file.find("gAMA");
    ASSERT_NE(gama, std::string::npos);
    // The four bytes after the type are the chunk data, a big-endian integer: 0xB18F is 45455.
    EXPECT_EQ(file.substr(gama + 4, 4), bytes_of({0, 0, 0xB1, 0x8F}));
}
