// Ogg Vorbis sources: preparing, decoding the whole stream, seeking to a
// sample, and the streams that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sound/sound.h"
#include "zvwriter/sound_writer.h"

namespace {

using zv::SoundSource;
using zv::writer::SoundBytes;
namespace w = zv::writer;

// Loads the bytes as an Ogg source under key 1 and turns the Status into 0 on success, or into the
// error's code, so cases can compare codes.
int load_ogg(SoundSource& s, SoundBytes bytes)
{
    s.kind = zv::SoundKind::Ogg;
    const zv::Status status = zv::load_source(s, 1, std::move(bytes));
    return status.ok() ? 0 : status.error().code;
}

// Decodes from the source's position to the end, as fills do.
std::vector<int16_t> decode_rest(SoundSource& s)
{
    // The stream is opened at the source's current position, so after a seek the decoding starts
    // from the sought sample.
    auto stream = zv::OggStream::open_for_fill(s);
    EXPECT_TRUE(stream.ok());
    std::vector<int16_t> out;
    if (!stream.ok())
        return out;
    std::vector<uint8_t> buffer(4096);
    for (;;) {
        // Reads until a read returns 0 bytes. Each byte pair is joined little-endian into one
        // 16-bit sample, and a lone last byte would be dropped.
        auto got = zv::read_source(s, buffer.data(), buffer.size(), &*stream);
        EXPECT_TRUE(got.ok());
        if (!got.ok() || *got == 0)
            break;
        for (std::size_t i = 0; i + 1 < *got; i += 2)
            out.push_back(static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8));
    }
    // Writes the stream's position back into the source, so source_pos can be checked after
    // decoding.
    stream->note_position(s);
    return out;
}

class OggTone : public testing::Test {
protected:
    // The tone is built once for the whole suite. load_ogg takes its bytes by value, so each test
    // loads its own copy.
    static void SetUpTestSuite()
    {
        // Two seconds of a 1 kHz tone at 44100 Hz, mono.
        tone_ = new SoundBytes(w::ogg_vorbis_tone(1, 44100, 88200, 1000.0));
    }
    static void TearDownTestSuite()
    {
        delete tone_;
        tone_ = nullptr;
    }
    static SoundBytes* tone_;
};

SoundBytes* OggTone::tone_ = nullptr;

TEST_F(OggTone, PrepareTakesTheFormatAndLengthFromTheStream)
{
    SoundSource s;
    ASSERT_EQ(load_ogg(s, *tone_), 0);
    EXPECT_EQ(s.decode_mode, zv::DecodeMode::Ogg);
    EXPECT_EQ(s.format.channels, 1);
    EXPECT_EQ(s.format.rate, 44100u);
    EXPECT_EQ(s.format.bits, 16);
    EXPECT_EQ(s.format.block_size, 2);
    EXPECT_EQ(s.bytes_per_second, 88200u);
    // 88200 samples at 44100 Hz give 2000 ms, and the loop end is set to that whole length.
    EXPECT_EQ(s.length_ms, 2000);
    EXPECT_EQ(s.loop_end_ms, 2000);
    // The source stays in memory; nothing was decoded into it.
    EXPECT_EQ(s.file_data, *tone_);
    EXPECT_EQ(s.pcm_data, nullptr);
}

TEST_F(OggTone, DecodesEverySampleOfTheTone)
{
    SoundSource s;
    ASSERT_EQ(load_ogg(s, *tone_), 0);
    const std::vector<int16_t> pcm = decode_rest(s);
    // Mono gives one int16 per sample, 88200 of them for two seconds.
    ASSERT_EQ(pcm.size(), 88200u);
    EXPECT_EQ(s.source_pos, 88200);
    // A lossy copy of 0.5 x sin(2 pi 1000 t): compare in the middle.
    double error = 0;
    // Only samples 1000 to 86999 are compared, 86000 of them, and their RMS error must stay under
    // 500.
    for (std::size_t i = 1000; i < 87000; ++i) {
        const double want = 0.5 * 32767 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100);
        error += std::pow(pcm[i] - want, 2);
    }
    EXPECT_LT(std::sqrt(error / 86000), 500);
}

TEST_F(OggTone, SeekLandsOnTheSampleOfTheTime)
{
    SoundSource whole;
    ASSERT_EQ(load_ogg(whole, *tone_), 0);
    const std::vector<int16_t> all = decode_rest(whole);
    ASSERT_EQ(all.size(), 88200u);

    // sample is source_pos in samples, decoded is decoded_bytes (two per mono sample), and silence
    // is pending_silence in bytes. For example, 1234 ms × 44.1 = 54419.4 gives sample 54419 and
    // 108838 bytes. 2000 and 9000 ms both land 10 ms before the end, and 1990 ms gives 87759. -250
    // ms gives 22050 bytes of silence (a quarter of 88200) and a negative decoded count, with the
    // source at sample 0.
    struct Case { int64_t ms; int64_t sample; int64_t decoded; int64_t silence; };
    for (auto c : std::initializer_list<Case>{{0, 0, 0, 0},
                                             {500, 22050, 44100, 0},
                                             {1234, 54419, 108838, 0},
                                             {2000, 87759, 175518, 0},  // at the end: 10 ms before it
                                             {9000, 87759, 175518, 0},
                                             {-250, 0, -22050, 22050}}) {
        SCOPED_TRACE(c.ms);
        SoundSource s;
        ASSERT_EQ(load_ogg(s, *tone_), 0);
        ASSERT_TRUE(zv::seek_source(s, c.ms).ok());
        EXPECT_EQ(s.source_pos, c.sample);
        EXPECT_EQ(s.decoded_bytes, c.decoded);
        EXPECT_EQ(s.pending_silence, c.silence);
        // What a fill decodes from there is the same stream from that sample.
        const std::vector<int16_t> rest = decode_rest(s);
        // The rest must be exactly the samples after the sought one, and its first 2048 must match
        // the whole decode to within 2.
        ASSERT_EQ(rest.size(), all.size() - static_cast<std::size_t>(c.sample));
        for (std::size_t i = 0; i < std::min<std::size_t>(rest.size(), 2048); ++i)
            ASSERT_NEAR(rest[i], all[static_cast<std::size_t>(c.sample) + i], 2) << "sample " << i;
    }
}

TEST_F(OggTone, SeekAtALoopWrapUsesTheOpenStream)
{
    SoundSource s;
    ASSERT_EQ(load_ogg(s, *tone_), 0);
    auto stream = zv::OggStream::open_for_fill(s);
    ASSERT_TRUE(stream.ok());
    std::vector<uint8_t> buffer(4096);
    // A read first moves the stream away from its start, so the seek works on a stream already in
    // use. 1500 ms is sample 66150, which is byte 132300.
    ASSERT_TRUE(zv::read_source(s, buffer.data(), buffer.size(), &*stream).ok());
    ASSERT_TRUE(zv::seek_source(s, 1500, &*stream).ok());
    EXPECT_EQ(s.source_pos, 66150);
    EXPECT_EQ(s.decoded_bytes, 132300);
}

TEST_F(OggTone, ReadsShorterThanThirtyTwoBytesAreNotAttempted)
{
    SoundSource s;
    ASSERT_EQ(load_ogg(s, *tone_), 0);
    auto stream = zv::OggStream::open_for_fill(s);
    ASSERT_TRUE(stream.ok());
    std::vector<uint8_t> buffer(64);
    // A 31-byte request yields nothing. A 32-byte request yields some bytes, but never more than
    // asked.
    auto got = zv::read_source(s, buffer.data(), 31, &*stream);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 0u);
    got = zv::read_source(s, buffer.data(), 32, &*stream);
    ASSERT_TRUE(got.ok());
    EXPECT_GT(*got, 0u);
    EXPECT_LE(*got, 32u);
}

TEST(OggSource, StereoStreamsGiveFourByteBlocks)
{
    SoundSource s;
    // 22050 Hz stereo with 11025 frames gives 4-byte blocks, 88200 bytes per second, 500 ms and
    // 22050 decoded int16 values.
    ASSERT_EQ(load_ogg(s, w::ogg_vorbis_tone(2, 22050, 11025, 1000.0)), 0);
    EXPECT_EQ(s.format.channels, 2);
    EXPECT_EQ(s.format.block_size, 4);
    EXPECT_EQ(s.bytes_per_second, 88200u);
    EXPECT_EQ(s.length_ms, 500);
    EXPECT_EQ(decode_rest(s).size(), 11025u * 2);
}

TEST(OggSource, RefusedStreamsGiveTheirErrorNumbers)
{
    const SoundBytes tone = w::ogg_vorbis_tone(1, 8000, 4000, 1000.0);
    struct Case { const char* name; SoundBytes file; int code; };
    // Each stream must fail with its own code. The stream built with the extra argument 2 gives
    // 1045, a WAV file and headers cut at 60 bytes give 1030, and six channels give 1120.
    for (const auto& c : std::initializer_list<Case>{
             {"chained", w::ogg_vorbis_tone(1, 8000, 4000, 1000.0, 2), 1045},
             {"a WAV file", w::pcm_wav(1, 8000, 8, SoundBytes(100, 128)), 1030},
             {"headers cut short", SoundBytes(tone.begin(), tone.begin() + 60), 1030},
             {"six channels", w::ogg_vorbis_tone(6, 8000, 4000, 1000.0), 1120}}) {
        SCOPED_TRACE(c.name);
        SoundSource s;
        EXPECT_EQ(load_ogg(s, c.file), c.code);
    }
}

}  // namespace
