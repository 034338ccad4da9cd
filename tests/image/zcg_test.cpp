// ZCG: raw and two-stream files, any split of the two parts, inflating on
// one thread or two, the wrong-magic notice, the size limit, damaged
// headers and streams, and the dispatch by kind.
#include <functional>
#include <thread>

#include "image/image_fixture.h"

using namespace zv;
using namespace zv::test;
namespace w = zv::writer;

namespace {

// Pixel i is i times a fixed odd constant modulo 2^32, so no two pixels are equal; pixel 0 is 0.
w::ZcgImage sample(uint32_t width, uint32_t height)
{
    w::ZcgImage z;
    z.width = width;
    z.height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        z.pixels.push_back(i * 0x9E3779B9u);
    return z;
}

DecodeContext threaded()
{
    DecodeContext c;
    // b runs on a new thread while a runs on the caller, and run_two returns only after both
    // finish.
    c.run_two = [](std::function<void()> a, std::function<void()> b) {
        std::thread t(std::move(b));
        a();
        t.join();
    };
    return c;
}

}  // namespace

TEST(Zcg, RawAndTwoStreamFilesGiveTheStoredPixelsWithAlpha)
{
    struct Case {
        const char* name;
        uint32_t method;
        size_t split;
    };
    // 7 * 5 * 4 = 140 bytes puts the whole image in the first part, 0 puts it all in the second,
    // and 53 splits pixel 13, whose bytes are 52 to 55.
    for (const Case& c : std::initializer_list<Case>{{"raw", 0, 0},
                                                     {"half", 1, SIZE_MAX},
                                                     {"all in the first", 1, 7 * 5 * 4},
                                                     {"all in the second", 1, 0},
                                                     {"split inside a pixel", 1, 53}}) {
        for (bool two_threads : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (two_threads ? " on two threads" : " on one"));
            w::ZcgImage z = sample(7, 5);
            z.method = c.method;
            z.split = c.split;
            Decoded d = decode(FileKind::Zcg, w::zcg(z), two_threads ? threaded() : DecodeContext());
            ASSERT_TRUE(d.ok) << d.error.message;
            EXPECT_TRUE(d.image.has_alpha);
            EXPECT_TRUE(d.notices.warning.empty());
            EXPECT_EQ(pixels_of(d.image), z.pixels);
        }
    }
}

TEST(Zcg, AWrongMagicIsAnnouncedAndTheFileStillRead)
{
    w::ZcgImage z = sample(3, 3);
    // A magic the decoder does not expect; the pixels must still come through in full.
    z.magic = "PNG";
    Decoded d = decode(FileKind::Zcg, w::zcg(z));
    ASSERT_TRUE(d.ok) << d.error.message;
    EXPECT_EQ(d.notices.warning, "File Check Error.");
    EXPECT_EQ(pixels_of(d.image), z.pixels);
}

// With a wrong magic and a failure as well, "File Check Error." is shown
// once, and the failure's own notice or code follows it.
TEST(Zcg, AWrongMagicBeforeAFailureIsAnnouncedOnce)
{
    struct Case {
        const char* name;
        std::function<void(w::ZcgImage&, w::ZcgParts&)> damage;
        const char* warning;
        const char* failure;
        int code;
    };
    // An unknown method makes the check notice the failure itself with an empty warning, so the
    // text shows once; a damaged stream keeps it as the warning beside its own failure; a too-wide
    // side adds code 100091 without a failure notice.
    for (const Case& c : std::initializer_list<Case>{
             {"unknown method", [](w::ZcgImage& z, w::ZcgParts&) { z.method = 2; }, "", "File Check Error.", 0},
             {"first stream damaged", [](w::ZcgImage&, w::ZcgParts& p) { p.stream1[4] ^= 0x5A; },
              "File Check Error.", "Uncompress Status Error 1.", 0},
             {"too wide", [](w::ZcgImage& z, w::ZcgParts&) { z.width = 8193; }, "File Check Error.", "", 100091},
         }) {
        SCOPED_TRACE(c.name);
        w::ZcgImage z = sample(6, 4);
        z.magic = "PNG";
        // Parts come apart so a case can change header fields in z or stream bytes in p; the
        // header is built after the damage, so a changed width or method is written into it.
        w::ZcgParts p = w::zcg_parts(z);
        c.damage(z, p);
        Decoded d = decode(FileKind::Zcg, w::zcg_header(z, p) + p.stream1 + p.stream2);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error.code, c.code) << d.error.message;
        EXPECT_EQ(d.notices.warning, c.warning);
        EXPECT_EQ(d.notices.failure, c.failure);
    }
}

TEST(Zcg, SidesUpTo8192Load)
{
    // 8192 on both sides loads; 8193 on either side, or a zero width, fails with the size code.
    for (auto [width, height, ok] : {std::tuple{8192u, 8192u, true}, std::tuple{8193u, 1u, false},
                                     std::tuple{1u, 8193u, false}, std::tuple{0u, 1u, false}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        w::ZcgImage z;
        z.width = width;
        z.height = height;
        // Fill 0x5A sets every byte, so each pixel reads 0x5A5A5A5A.
        z.fill = 0x5A;
        z.level = 9;
        Decoded d = decode(FileKind::Zcg, w::zcg(z), threaded());
        EXPECT_EQ(d.ok, ok) << d.error.message;
        if (ok) {
            EXPECT_EQ(d.image.pixel(0, 0), 0x5A5A5A5Au);
            EXPECT_EQ(d.image.pixel(8191, 8191), 0x5A5A5A5Au);
        } else {
            EXPECT_EQ(d.error.code, 100091);
        }
    }
}

TEST(Zcg, DamagedFilesFailWithANoticeAndNeverWritePastTheBuffer)
{
    struct Case {
        const char* name;
        std::function<Bytes(const w::ZcgImage&, w::ZcgParts)> make;
        const char* notice;
    };
    auto build = [](const w::ZcgImage& z, const w::ZcgParts& p) { return w::zcg_header(z, p) + p.stream1 + p.stream2; };
    // Each maker edits its by-value copy of the parts, often by a comma expression, before
    // building: size1 gains 4, size2 loses 4, or packed2 claims a byte past the file; setting
    // size1 to 0xFFFFFFF0 and adding 0x10 to size2 adds exactly 2^32, so a 32-bit sum of the sizes
    // comes out as the old size2.
    for (const Case& c : std::initializer_list<Case>{
             {"first part too large",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.size1 += 4, build(z, p); }, "File Check Error."},
             {"parts short of the image",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.size2 -= 4, build(z, p); }, "File Check Error."},
             {"sizes wrap around",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.size1 = 0xFFFFFFF0u, p.size2 += 0x10, build(z, p); },
              "File Check Error."},
             {"second stream past the end",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.packed2 += 1, build(z, p); }, "File Check Error."},
             {"first stream damaged",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.stream1[4] ^= 0x5A, build(z, p); },
              "Uncompress Status Error 1."},
             {"second stream damaged",
              [&](const w::ZcgImage& z, w::ZcgParts p) { return p.stream2[p.stream2.size() - 2] ^= 1, build(z, p); },
              "Uncompress Status Error 2."},
             {"first stream longer than its part",
              [&](const w::ZcgImage& z, w::ZcgParts p) {
                  // Moves 4 bytes of the split from the first part to the second, so the first
                  // stream inflates to more than its part now allows.
                  p.size1 -= 4;
                  p.size2 += 4;
                  return build(z, p);
              },
              "Uncompress Status Error 1."},
             {"unknown method",
              [](const w::ZcgImage& z, w::ZcgParts p) {
                  w::ZcgImage other = z;
                  other.method = 2;
                  return w::zcg_header(other, p) + p.stream1 + p.stream2;
              },
              "File Check Error."},
             {"raw pixels cut short",
              [](const w::ZcgImage& z, w::ZcgParts) {
                  w::ZcgImage raw = z;
                  raw.method = 0;
                  Bytes file = w::zcg(raw);
                  // The raw file loses its last byte, one short of the pixel data.
                  file.pop_back();
                  return file;
              },
              "File Check Error."},
         }) {
        for (bool two_threads : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (two_threads ? " on two threads" : " on one"));
            const w::ZcgImage z = sample(6, 4);
            Decoded d = decode(FileKind::Zcg, c.make(z, w::zcg_parts(z)), two_threads ? threaded() : DecodeContext());
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.error.code, 0);
            EXPECT_EQ(d.notices.failure, c.notice) << d.error.message;
        }
    }
}

TEST(Zcg, EveryTruncationFails)
{
    // Only code 0 is allowed, and the fixture then also requires a failure notice, for both the
    // two-stream and the raw layout.
    expect_every_prefix_fails(FileKind::Zcg, w::zcg(sample(5, 4)), {0});
    w::ZcgImage raw = sample(5, 4);
    raw.method = 0;
    expect_every_prefix_fails(FileKind::Zcg, w::zcg(raw), {0});
}

TEST(DecodeImage, TheKindChoosesTheDecoderAndPsdAndOtherKindsAreRefused)
{
    const Bytes zcg = w::zcg(sample(2, 2));
    EXPECT_TRUE(decode(FileKind::Zcg, zcg).ok);
    Decoded as_png = decode(FileKind::Png, zcg);
    EXPECT_FALSE(as_png.ok);
    // ZCG bytes read as PNG fail with the same code as the cut PNG files.
    EXPECT_EQ(as_png.error.code, 100200);

    Bytes psd = "8BPS";
    psd.append(10, '\0');
    psd += std::string("\x00\x00\x01\xE0\x00\x00\x02\x80", 8);  // height 480, width 640 (big-endian)
    Decoded d = decode(FileKind::Psd, psd);
    EXPECT_FALSE(d.ok);
    // The header is read far enough to name its size, width first, yet the file is refused with
    // 100220.
    EXPECT_EQ(d.error.code, 100220);
    EXPECT_NE(d.error.message.find("640x480"), std::string::npos) << d.error.message;

    for (FileKind kind : {FileKind::Other, FileKind::Wav, FileKind::Ogg, FileKind::Psb}) {
        Decoded o = decode(kind, zcg);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error.code, 100030) << kind_name(kind);
    }
}
