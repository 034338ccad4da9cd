// Bitmaps: every bit count the decoder reads, row order and padding, the
// colour-table rules, the header checks with their report codes, and the
// 24-bit writer.
#include <functional>

#include "image/image_fixture.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Sets the top byte, the alpha of 0xAARRGGBB, to 0xFF.
constexpr uint32_t opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Red grows with x, green with y and blue with both, so each pixel of the small sizes used here
// has its own colour within 8 bits; pixels are listed top row first.
w::BmpImage rgb24(int32_t width, int32_t height)
{
    w::BmpImage b;
    b.width = width;
    b.height = height;
    b.bits = 24;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b.pixels.push_back(uint32_t(x * 40 + 1) << 16 | uint32_t(y * 50 + 2) << 8 | uint32_t(x + y * 7 + 3));
    return b;
}

}  // namespace

TEST(Bmp, TwentyFourBitsWidthThreeSkipsRowPaddingAndTurnsRowsTopDown)
{
    const w::BmpImage b = rgb24(3, 4);
    const Bytes file = w::bmp(b);
    // 54 header bytes plus four rows, each padded from 9 bytes to 12.
    ASSERT_EQ(file.size(), 54u + 12u * 4);  // 9 bytes of pixels padded to 12
    Decoded d = decode(FileKind::Bmp, file);
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(d.image.width, 3);
    EXPECT_EQ(d.image.height, 4);
    EXPECT_FALSE(d.image.has_alpha);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(d.image.pixel(x, y), opaque(b.pixels[size_t(y * 3 + x)] & 0xFFFFFF)) << x << "," << y;
}

TEST(Bmp, ThirtyTwoBitsCopiesTheFourthByteAsAlpha)
{
    w::BmpImage b;
    b.width = 2;
    b.height = 2;
    b.bits = 32;
    // The fourth bytes 0x00, 0x80, 0xFF and 0x01 test that alpha is copied as it stands, zero
    // included.
    b.pixels = {0x00112233, 0x80445566, 0xFF778899, 0x01AABBCC};
    Decoded d = decode(FileKind::Bmp, w::bmp(b));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_TRUE(d.image.has_alpha);
    EXPECT_EQ(pixels_of(d.image), b.pixels);
}

TEST(Bmp, IndexedBitCountsReadTheColourTable)
{
    struct Case {
        uint16_t bits;
        uint32_t colours_used;
        size_t palette_size;
        std::vector<uint32_t> indices;  // 5 x 2 pixels
        std::vector<uint32_t> want;
    };
    const uint32_t black = opaque(0);
    // Palette entry i is 0x0i0i0i * 0x11; entries past the table's count
    // are opaque black.
    auto colour = [](uint32_t i) { return opaque(i * 0x111111u); };
    for (const Case& c : std::initializer_list<Case>{
             {1, 0, 2, {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, {colour(1), colour(0), colour(1), colour(1), colour(0),
                                                           colour(0), colour(0), colour(0), colour(1), colour(1)}},
             {4, 0, 16, {15, 1, 2, 3, 4, 5, 6, 7, 8, 14}, {colour(15), colour(1), colour(2), colour(3), colour(4),
                                                              colour(5), colour(6), colour(7), colour(8), colour(14)}},
             {4, 3, 3, {0, 1, 2, 3, 15, 2, 1, 0, 9, 2}, {colour(0), colour(1), colour(2), black, black, colour(2),
                                                           colour(1), colour(0), black, colour(2)}},
             {8, 0, 256, {0, 255, 128, 7, 9, 10, 11, 12, 13, 14}, {colour(0), opaque(255 * 0x111111u & 0xFFFFFF),
                                                                      opaque(128 * 0x111111u & 0xFFFFFF), colour(7),
                                                                      colour(9), colour(10), colour(11), colour(12),
                                                                      colour(13), colour(14)}},
             {8, 2, 2, {0, 1, 2, 200, 1, 1, 0, 0, 0, 3}, {colour(0), colour(1), black, black, colour(1), colour(1),
                                                            colour(0), colour(0), colour(0), black}},
         }) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " colours used " << c.colours_used);
        w::BmpImage b;
        b.width = 5;
        b.height = 2;
        b.bits = c.bits;
        b.colours_used = c.colours_used;
        for (size_t i = 0; i < c.palette_size; ++i)
            b.palette.push_back(uint32_t(i) * 0x111111u & 0xFFFFFF);
        b.pixels = c.indices;
        Decoded d = decode(FileKind::Bmp, w::bmp(b));
        ASSERT_TRUE(d.ok) << d.error.message;
        EXPECT_FALSE(d.image.has_alpha);
        EXPECT_EQ(pixels_of(d.image), c.want);
    }
}

TEST(Bmp, HeaderChecksReportTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void(w::BmpImage&)> change;
        int code;
        // The default npos keeps the whole file, since substr stops at the end.
        size_t keep = std::string::npos;  // bytes of the file kept
    };
    for (const Case& c : std::initializer_list<Case>{
             {"signature", [](w::BmpImage& b) { b.magic = "MB"; }, 100070},
             {"data offset 10", [](w::BmpImage& b) { b.data_offset = 10; }, 100080},
             {"width 8193", [](w::BmpImage& b) { b.width = 8193, b.pixels.assign(8193 * 4, 0); }, 100091},
             {"height 8193", [](w::BmpImage& b) { b.height = 8193, b.pixels.assign(3 * 8193, 0); }, 100091},
             {"width 0", [](w::BmpImage& b) { b.width = 0; }, 100091},
             {"top-down", [](w::BmpImage& b) { b.height = -4; }, 100092},
             {"8 bits run-length", [](w::BmpImage& b) { b.bits = 8, b.compression = 1, b.palette = {0}; }, 100090},
             {"4 bits run-length", [](w::BmpImage& b) { b.bits = 4, b.compression = 2, b.palette = {0}; }, 100090},
             {"rows past the end", [](w::BmpImage&) {}, 100090, 54 + 47},
             {"colour table past the end", [](w::BmpImage& b) { b.bits = 8, b.palette.assign(256, 0); }, 100090,
              54 + 1023},
         }) {
        SCOPED_TRACE(c.name);
        w::BmpImage b = rgb24(3, 4);
        for (auto& p : b.pixels)
            p &= 0x7;  // small indices, so the indexed variants stay valid
        c.change(b);
        Decoded d = decode(FileKind::Bmp, w::bmp(b).substr(0, c.keep));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error.code, c.code) << d.error.message;
    }
}

TEST(Bmp, TwentyFourBitsIgnoresTheCompressionField)
{
    w::BmpImage b = rgb24(2, 2);
    // The 24-bit read must give the same pixel whatever the compression field holds.
    b.compression = 3;
    Decoded d = decode(FileKind::Bmp, w::bmp(b));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(d.image.pixel(1, 1), opaque(b.pixels[3] & 0xFFFFFF));
}

TEST(Bmp, UnreadBitCountsGiveAClearedPictureNotOldBufferContents)
{
    w::BmpImage b;
    b.width = 4;
    b.height = 3;
    b.bits = 16;
    b.pixels.assign(12, 0xFFFF);
    Decoded d;
    // The buffer is reused from a larger, fully opaque image first.
    ASSERT_TRUE(d.image.allocate(8, 8));
    std::memset(d.image.pixels.data(), 0xFF, d.image.pixels.capacity());
    const Status status = decode_image(FileKind::Bmp, w::bmp(b), d.image);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(d.image.width, 4);
    EXPECT_FALSE(d.image.has_alpha);
    // Twelve zeros mean every pixel was cleared to transparent black, not left at the stale
    // 0xFFFFFFFF.
    EXPECT_EQ(pixels_of(d.image), std::vector<uint32_t>(12, 0u));
}

TEST(Bmp, EveryTruncationFailsCleanly)
{
    w::BmpImage b = rgb24(3, 3);
    // Each shorter prefix of the file must fail with one of the two listed codes.
    expect_every_prefix_fails(FileKind::Bmp, w::bmp(b), {100070, 100090});
    w::BmpImage indexed;
    indexed.width = 3;
    indexed.height = 2;
    indexed.bits = 4;
    indexed.palette = {0x102030, 0x405060, 0x708090};
    indexed.pixels = {0, 1, 2, 2, 1, 0};
    expect_every_prefix_fails(FileKind::Bmp, w::bmp(indexed), {100070, 100090});
}

TEST(BmpWriter, WritesTheExactHeaderAndPaddedBottomUpRows)
{
    // The source alpha is 0x80; the 24-bit file drops it, so reading back gives 0xFF.
    PixelImage image = make_image(3, 2, true, [](int32_t x, int32_t y) { return 0x80000000u | uint32_t(y * 3 + x + 1) * 0x010203u; });
    Bytes file;
    ASSERT_TRUE(encode_bmp(image, file));
    Bytes want = "BM";
    // File size: the 54-byte header plus two rows of 12 bytes.
    put_u32(want, 54 + 24);
    put_u32(want, 0);
    // Pixel data begins right after the 14-byte file header and the 40-byte info header.
    put_u32(want, 54);
    put_u32(want, 40);
    put_u32(want, 3);
    put_u32(want, 2);
    put_u16(want, 1);
    put_u16(want, 24);
    // The rest of the 40-byte info header, 24 bytes, is all zero.
    want.append(24, '\0');
    // Bottom row first; blue, green, red per pixel; 3 zero bytes of padding.
    for (int y : {1, 0}) {
        for (int x = 0; x < 3; ++x) {
            // n * 0x010203 gives red n, green 2n and blue 3n, so each channel's byte position is
            // checked.
            const uint32_t v = uint32_t(y * 3 + x + 1) * 0x010203u;
            want += char(v), want += char(v >> 8), want += char(v >> 16);
        }
        want.append(3, '\0');
    }
    EXPECT_EQ(file, want);

    Decoded d = decode(FileKind::Bmp, file);
    ASSERT_TRUE(d.ok);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(d.image.pixel(x, y), image.pixel(x, y) | 0xFF000000u);
}
