// JPEG: colour and grey files become opaque BGRA, the size limit, colour
// spaces the decoder does not take, cut files, and the writer.
#include "image/image_fixture.h"

using namespace zv;
using namespace zv::test;

namespace {

// Flat 8x8 blocks survive JPEG almost exactly, so pixels can be compared
// with a small tolerance.
std::string blocks_rgb(uint32_t width, uint32_t height)
{
    // Packed RGB, three bytes per pixel in row order, the layout jpeg_file reads for three
    // components.
    std::string s;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // All pixels of an 8x8 block share one index, and rows of blocks step by 7, so widths
            // up to 56 give each block its own index; for pixel (10, 9) the index is 1 * 7 + 1 =
            // 8, giving bytes 224, 112 and 15.
            const uint32_t block = (y / 8) * 7 + x / 8;
            s += char(block * 60 % 256);
            s += char(block * 110 % 256);
            s += char(255 - block * 30 % 256);
        }
    return s;
}

// Alpha, in the top byte, must match exactly; each of the red, green and blue bytes below it may
// differ by the tolerance.
void expect_near_pixel(uint32_t got, uint32_t want, int tolerance)
{
    EXPECT_EQ(got >> 24, want >> 24);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), tolerance)
            << std::hex << got << " vs " << want;
}

}  // namespace

TEST(Jpeg, ColourFilesBecomeOpaqueBgr)
{
    // 24x16 is three by two blocks, written at quality 100 so decoded colours stay within 4 of the
    // samples.
    const std::string samples = blocks_rgb(24, 16);
    Decoded d = decode(FileKind::Jpeg, jpeg_file(24, 16, 3, samples, 100));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(d.image.width, 24);
    EXPECT_EQ(d.image.height, 16);
    EXPECT_FALSE(d.image.has_alpha);
    // One sample per block, 4 pixels in from its edges.
    for (uint32_t y = 4; y < 16; y += 8)
        for (uint32_t x = 4; x < 24; x += 8) {
            const char* s = samples.data() + (y * 24 + x) * 3;
            // Red, the first sample byte, goes to bits 16 to 23 and blue to the low byte; alpha is
            // 0xFF as the file has none.
            const uint32_t want = 0xFF000000u | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 |
                                  uint8_t(s[2]);
            expect_near_pixel(d.image.pixel(int32_t(x), int32_t(y)), want, 4);
        }
}

TEST(Jpeg, DirectBgraOutputEqualsThePlainRgbConversion)
{
    // Noise makes every colour-conversion path of the library matter.
    const uint32_t width = 37, height = 21;
    std::string samples;
    uint32_t x = 7;
    for (uint32_t i = 0; i < width * height * 3; ++i) {
        // A fixed multiply-and-add sequence gives the same noise each run; char(x >> 23) keeps
        // bits 23 to 30.
        x = x * 1103515245u + 12345u;
        samples += char(x >> 23);
    }
    // Quality 80 leaves real loss, so the exact comparison checks that two decodes of one file
    // agree, not that they match the samples; 37 and 21 are not multiples of 8, so edge blocks are
    // partial.
    const std::string file = jpeg_file(width, height, 3, samples, 80);
    Decoded d = decode(FileKind::Jpeg, file);
    ASSERT_TRUE(d.ok) << d.error.message;

    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&c, TRUE);
    // Plain RGB output is the reference the decoder's direct BGRA output must equal exactly.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint32_t> plain;
    std::vector<uint8_t> rgb(width * 3);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = rgb.data();
        jpeg_read_scanlines(&c, &row, 1);
        // Packs each RGB triple into the decoder's layout with opaque alpha on top.
        for (uint32_t i = 0; i < width; ++i)
            plain.push_back(0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2]);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    EXPECT_EQ(pixels_of(d.image), plain);
}

TEST(Jpeg, GreyFilesGiveEqualBlueGreenRedAndOpaqueAlpha)
{
    std::string samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            samples += char((x / 8 + y / 8 * 2) * 80);
    Decoded d = decode(FileKind::Jpeg, jpeg_file(16, 16, 1, samples, 100));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_FALSE(d.image.has_alpha);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t p = d.image.pixel(x, y);
            EXPECT_EQ(p >> 24, 255u);
            EXPECT_EQ(p & 0xFF, p >> 8 & 0xFF);
            EXPECT_EQ(p & 0xFF, p >> 16 & 0xFF);
            EXPECT_NEAR(int(p & 0xFF), (x / 8 + y / 8 * 2) * 80, 2);
        }
}

TEST(Jpeg, SidesAbove8192AreRefused)
{
    for (auto [width, height] : {std::pair{8193u, 1u}, std::pair{1u, 8193u}}) {
        // The file is a valid one-component JPEG, so the refusal comes from the side check, not
        // from libjpeg.
        Decoded d = decode(FileKind::Jpeg, jpeg_file(width, height, 1, std::string(size_t(width) * height, 'x')));
        EXPECT_FALSE(d.ok);
        // The same code the PNG and ZCG tests expect for a side above 8192.
        EXPECT_EQ(d.error.code, 100091) << width << "x" << height;
    }
}

TEST(Jpeg, CmykAndDamagedFilesFailWithTheJpegCode)
{
    Decoded cmyk = decode(FileKind::Jpeg, jpeg_file(8, 8, 4, std::string(8 * 8 * 4, '\x40')));
    EXPECT_FALSE(cmyk.ok);
    EXPECT_EQ(cmyk.error.code, 100210);

    Decoded junk = decode(FileKind::Jpeg, "\xFF\xD8\xFF\xE0 not really a jpeg");
    EXPECT_FALSE(junk.ok);
    EXPECT_EQ(junk.error.code, 100210);
}

TEST(Jpeg, EveryTruncationFails)
{
    // Only 100210 is allowed, so a cut that failed with a notice and code 0 would count as wrong.
    expect_every_prefix_fails(FileKind::Jpeg, jpeg_file(16, 16, 3, blocks_rgb(16, 16)), {100210});
}

TEST(Jpeg, ASkipPastTheEndFails)
{
    // An APP1 segment whose length reaches past the file: the library skips
    // the segment's body, which lies beyond the data.
    std::string file = jpeg_file(8, 8, 1, std::string(64, 'a'));
    // Two bytes of a good file, then an APP1 marker whose big-endian length 0x7FFF claims 32767
    // bytes where only 5 follow.
    std::string cut = file.substr(0, 2) + std::string("\xFF\xE1\x7F\xFF", 4) + "short";
    Decoded d = decode(FileKind::Jpeg, cut);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.code, 100210);
}

TEST(JpegWriter, RoundTripsWithinTheQuality)
{
    const uint32_t width = 32, height = 24;
    const std::string rgb = blocks_rgb(width, height);
    PixelImage image = make_image(int32_t(width), int32_t(height), false, [&](int32_t x, int32_t y) {
        const char* s = rgb.data() + (size_t(y) * width + size_t(x)) * 3;
        // Alpha 0x37 cannot reach a JPEG; the check below compares against the source with alpha
        // forced to 0xFF.
        return 0x37000000u | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 | uint8_t(s[2]);
    });
    Bytes best, worst;
    ASSERT_TRUE(encode_jpeg(image, 100, best));
    ASSERT_TRUE(encode_jpeg(image, 1, worst));
    // Quality 1 must give a smaller file than quality 100 for the same image.
    EXPECT_GT(best.size(), worst.size());
    // Baseline: a start-of-frame 0 marker, no progressive one.
    EXPECT_NE(best.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(best.find("\xFF\xC2"), std::string::npos);

    Decoded d = decode(FileKind::Jpeg, best);
    ASSERT_TRUE(d.ok);
    for (int32_t y = 4; y < int32_t(height); y += 8)
        for (int32_t x = 4; x < int32_t(width); x += 8)
            expect_near_pixel(d.image.pixel(x, y), image.pixel(x, y) | 0xFF000000u, 4);
}
