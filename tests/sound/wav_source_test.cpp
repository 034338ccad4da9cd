// WAV sources: the placeholder, PCM files in place (chunk walking, bounds
// on every size), conversion of other encodings, seeking and reading.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "sound/sound.h"
#include "zvwriter/sound_writer.h"

namespace {

using zv::SoundSource;
using zv::writer::SoundBytes;
using zv::writer::WavChunk;
namespace w = zv::writer;

// The code of a failed Status, 0 when it succeeded.
int code_of(const zv::Status& status)
{
    return status.ok() ? 0 : status.error().code;
}

// Marks the source as WAV and loads the bytes under key 1. The bytes are moved in and become the
// source's file data.
int load_wav(SoundSource& s, SoundBytes bytes)
{
    s.kind = zv::SoundKind::Wav;
    return code_of(zv::load_source(s, 1, std::move(bytes)));
}

// Reads with a buffer of the given size until a read returns 0, appending only the bytes each read
// reports. A failed read ends the loop too, once the test is marked failed.
SoundBytes read_all(SoundSource& s, std::size_t chunk = 4096)
{
    SoundBytes out;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        auto got = zv::read_source(s, buffer.data(), buffer.size());
        EXPECT_TRUE(got.ok());
        if (!got.ok() || *got == 0)
            return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

// Byte i is i*7+3 modulo 256, so a shifted or lost byte in any read shows in the comparison.
SoundBytes counting_bytes(std::size_t n)
{
    SoundBytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

TEST(WavSource, PlaceholderIsHalfASecondOfEightBitSilence)
{
    // The placeholder is a fixed 44-byte header, compared byte for byte, followed by 4000 data
    // bytes. Each of them is 128, the middle of unsigned 8-bit PCM.
    const SoundBytes p = zv::build_silent_placeholder();
    ASSERT_EQ(p.size(), 4044u);
    const SoundBytes header{'R', 'I', 'F', 'F', 0xc4, 0x0f, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                       1,   0,   1,   0,   0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                       0xa0, 0x0f, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), p.begin()));
    EXPECT_TRUE(std::all_of(p.begin() + 44, p.end(), [](uint8_t b) { return b == 128; }));

    // The keep-alive key loads the placeholder whatever file is offered.
    SoundSource s;
    s.kind = zv::SoundKind::Wav;
    // With SOUND_PLACEHOLDER_KEY the placeholder loads even when no file is given. 4000 bytes at
    // 8000 bytes per second are 500 ms.
    ASSERT_EQ(code_of(zv::load_source(s, zv::SOUND_PLACEHOLDER_KEY, std::nullopt)), 0);
    EXPECT_EQ(s.decode_mode, zv::DecodeMode::PcmInPlace);
    EXPECT_EQ(s.format.rate, 8000u);
    EXPECT_EQ(s.format.bits, 8);
    EXPECT_EQ(s.pcm_size, 4000u);
    EXPECT_EQ(s.length_ms, 500);
    EXPECT_EQ(s.loop_end_ms, 500);
    EXPECT_EQ(s.bytes_per_second, 8000u);
}

TEST(WavSource, PcmFormatsPlayInPlace)
{
    // length_ms is frames over rate in whole ms. 47999 frames at 48000 Hz give 999, not 1000, and
    // 66150 frames at 44100 Hz give 1500.
    struct Case { uint16_t channels; uint32_t rate; uint16_t bits; uint32_t frames; int64_t length_ms; };
    for (auto c : std::initializer_list<Case>{{1, 8000, 8, 8000, 1000},
                                             {2, 22050, 8, 11025, 500},
                                             {1, 44100, 16, 44100 * 3 / 2, 1500},
                                             {2, 44100, 16, 4410, 100},
                                             {2, 48000, 16, 47999, 999}}) {
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << " bits " << c.rate << " Hz");
        // block is bytes per frame. Two channels of 16 bits give 4, and one channel of 8 bits
        // gives 1.
        const uint32_t block = c.channels * c.bits / 8;
        const SoundBytes data = counting_bytes(std::size_t{c.frames} * block);
        SoundSource s;
        ASSERT_EQ(load_wav(s, w::pcm_wav(c.channels, c.rate, c.bits, data)), 0);
        EXPECT_EQ(s.decode_mode, zv::DecodeMode::PcmInPlace);
        EXPECT_EQ(s.format.channels, c.channels);
        EXPECT_EQ(s.format.bits, c.bits);
        EXPECT_EQ(s.format.block_size, block);
        EXPECT_EQ(s.bytes_per_second, c.rate * block);
        EXPECT_EQ(s.length_ms, c.length_ms);
        // In place: the PCM is the file's own data chunk.
        EXPECT_EQ(s.pcm_data, s.file_data.data() + 44);
        EXPECT_EQ(read_all(s), data);
    }
}

TEST(WavSource, ChunksAroundTheFormatAndDataAreWalkedWithTheirPadding)
{
    const SoundBytes data = counting_bytes(400);
    struct Case { const char* name; std::vector<WavChunk> chunks; };
    // Every layout must read back exactly the 400 data bytes. Odd-sized chunks before or between
    // are skipped with their pad byte, an 18-byte fmt chunk is accepted, and chunks after the
    // first data chunk, even a second data chunk, change nothing.
    for (const auto& c : std::initializer_list<Case>{
             {"odd LIST first", {{"LIST", SoundBytes(7, 'x'), {}}, {"fmt ", w::wav_format(1, 1, 8000, 16), {}}, {"data", data, {}}}},
             {"odd chunk between", {{"fmt ", w::wav_format(1, 1, 8000, 16), {}}, {"junk", SoundBytes(3, 'd'), {}}, {"data", data, {}}}},
             {"18-byte fmt", {{"fmt ", [] { SoundBytes f = w::wav_format(1, 1, 8000, 16); f.push_back(0); f.push_back(0); return f; }(), {}}, {"data", data, {}}}},
             {"chunk after data", {{"fmt ", w::wav_format(1, 1, 8000, 16), {}}, {"data", data, {}}, {"cue ", SoundBytes(5, 'c'), {}}}},
             {"second data ignored", {{"fmt ", w::wav_format(1, 1, 8000, 16), {}}, {"data", data, {}}, {"data", SoundBytes(8, 1), {}}}}}) {
        SCOPED_TRACE(c.name);
        SoundSource s;
        ASSERT_EQ(load_wav(s, w::riff_wave(c.chunks)), 0);
        EXPECT_EQ(read_all(s), data);
    }
}

TEST(WavSource, DamagedFilesGiveTheirErrorNumbers)
{
    const SoundBytes fmt = w::wav_format(1, 2, 44100, 16);
    const SoundBytes data = counting_bytes(64);
    SoundBytes not_riff = w::pcm_wav(1, 8000, 8, data);
    not_riff[0] = 'X';
    SoundBytes not_wave = w::pcm_wav(1, 8000, 8, data);
    not_wave[11] = 'X';
    struct Case { const char* name; SoundBytes file; int code; };
    // Each damaged file must fail with its code. The cases named for a huge or past-the-end size
    // give that size as a chunk's third field. In the RIFF-size case, riff_wave's second argument
    // is 4 + 24, which covers WAVE and the fmt chunk only.
    for (const auto& c : std::initializer_list<Case>{
             {"only RIFF", SoundBytes{'R', 'I', 'F', 'F'}, 10040},
             {"not RIFF", not_riff, 10040},
             {"not WAVE", not_wave, 10050},
             {"cut after RIFF header", SoundBytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, 10050},
             {"no fmt", w::riff_wave({{"data", data, {}}}), 10060},
             {"no data", w::riff_wave({{"fmt ", fmt, {}}}), 10080},
             {"data before fmt", w::riff_wave({{"data", data, {}}, {"fmt ", fmt, {}}}), 10080},
             {"huge chunk hides fmt", w::riff_wave({{"junk", SoundBytes(4), 0xfffffff0u}, {"fmt ", fmt, {}}, {"data", data, {}}}), 10060},
             {"RIFF size ends before data", w::riff_wave({{"fmt ", fmt, {}}, {"data", data, {}}}, 4 + 24), 10080},
             {"fmt shorter than 14", w::riff_wave({{"fmt ", SoundBytes(fmt.begin(), fmt.begin() + 12), {}}, {"data", data, {}}}), 10090},
             {"fmt runs past the end", [&] { SoundBytes b = w::riff_wave({{"data", data, {}}, {"fmt ", fmt, 40}}); return b; }(), 10080},
             {"fmt size past the file", w::riff_wave({{"fmt ", fmt, 0x7fffffffu}, {"data", data, {}}}), 10080},
             {"24-bit PCM", w::pcm_wav(2, 44100, 24, data), 1120},
             {"no channels", w::riff_wave({{"fmt ", w::wav_format(1, 0, 44100, 16), {}}, {"data", data, {}}}), 1120},
             {"zero rate", w::pcm_wav(1, 0, 16, data), 1120},
             {"unknown encoding", w::riff_wave({{"fmt ", w::wav_format(0x1234, 1, 8000, 4), {}}, {"data", data, {}}}), 10200}}) {
        SCOPED_TRACE(c.name);
        SoundSource s;
        EXPECT_EQ(load_wav(s, c.file), c.code);
    }
}

TEST(WavSource, DataCutShortPlaysTheWholeBlocksPresent)
{
    SoundBytes file = w::pcm_wav(2, 44100, 16, counting_bytes(400));
    // Seven data bytes remain although the chunk says 400. One whole 4-byte stereo block plays,
    // and the last three bytes are dropped.
    file.resize(44 + 7);  // the data chunk still says 400 bytes
    SoundSource s;
    ASSERT_EQ(load_wav(s, file), 0);
    EXPECT_EQ(s.pcm_size, 4u);
    EXPECT_EQ(read_all(s).size(), 4u);
}

TEST(WavSource, LoadRefusesAnObjectThatHoldsDataAndAMissingFile)
{
    SoundSource s;
    // Empty bytes and no file both give 1020. A second load into a source that already holds a
    // file gives 1010.
    EXPECT_EQ(load_wav(s, SoundBytes{}), 1020);
    s.kind = zv::SoundKind::Wav;
    EXPECT_EQ(code_of(zv::load_source(s, 1, std::nullopt)), 1020);
    ASSERT_EQ(load_wav(s, w::pcm_wav(1, 8000, 8, SoundBytes(80, 128))), 0);
    EXPECT_EQ(load_wav(s, w::pcm_wav(1, 8000, 8, SoundBytes(80, 128))), 1010);
}

TEST(WavSource, ConvertedFileOfNoSamplesStillCountsAsHeldUntilReleased)
{
    // A compressed file whose data decodes to nothing leaves no PCM bytes;
    // the object still holds its file, so a second load is refused.
    const SoundBytes empty = w::sndfile_wav(SF_FORMAT_ULAW, 1, 8000, {});
    ASSERT_FALSE(empty.empty());
    SoundSource s;
    ASSERT_EQ(load_wav(s, empty), 0);
    // Mu-law is converted rather than played in place, here to zero PCM bytes.
    EXPECT_EQ(s.decode_mode, zv::DecodeMode::Converted);
    EXPECT_EQ(s.pcm_size, 0u);
    EXPECT_EQ(load_wav(s, empty), 1010);
    // Prepared again (a resume), it keeps what it was converted to.
    EXPECT_EQ(code_of(zv::reprepare_source(s)), 0);
    EXPECT_EQ(s.pcm_size, 0u);
    zv::release_source(s);
    EXPECT_EQ(load_wav(s, empty), 0);
}

TEST(WavSource, SeekPlacesTheSourceOnWholeBlocks)
{
    // One second of 44100 Hz stereo 16-bit: 176400 bytes per second, 4-byte blocks.
    struct Case { int64_t ms; int64_t silence; int64_t decoded; int64_t pos; };
    // 176.4 bytes per ms: 500 ms is 88200. At 7 ms, 1234.8 gives decoded 1234, and the position is
    // cut to the block boundary 1232. At -3 ms, decoded is -529 and the silence is cut to whole
    // 4-byte blocks, 528. From 1000 ms on, the seek lands at 176400 - 1764 = 174636, which is
    // already a multiple of 4.
    for (auto c : std::initializer_list<Case>{{0, 0, 0, 0},
                                             {500, 0, 88200, 88200},
                                             {-250, 44100, -44100, 0},
                                             {-3, 528, -529, 0},  // 529.2 bytes: cut to 528
                                             {7, 0, 1234, 1232},
                                             {1000, 0, 174636, 174636},  // at the end: 10 ms before it
                                             {60000, 0, 174636, 174636}}) {
        SCOPED_TRACE(c.ms);
        SoundSource s;
        ASSERT_EQ(load_wav(s, w::pcm_wav(2, 44100, 16, counting_bytes(176400))), 0);
        ASSERT_TRUE(zv::seek_source(s, c.ms).ok());
        EXPECT_EQ(s.pending_silence, c.silence);
        EXPECT_EQ(s.decoded_bytes, c.decoded);
        EXPECT_EQ(s.source_pos, c.pos);
    }
}

TEST(WavSource, SeekNearTheEndOfAShortSourceStaysInsideIt)
{
    // 5 ms of data: 10 ms before the end is negative, and the source
    // starts at its first block after that silence.
    SoundSource s;
    // 40 bytes at 8000 Hz mono 8-bit last 5 ms. A seek to 100 ms is pulled back to 10 ms before
    // the end, which is -5 ms. That gives 40 bytes of silence with the source at 0, and all 40
    // data bytes still read.
    ASSERT_EQ(load_wav(s, w::pcm_wav(1, 8000, 8, SoundBytes(40, 128))), 0);
    ASSERT_EQ(s.length_ms, 5);
    ASSERT_TRUE(zv::seek_source(s, 100).ok());
    EXPECT_EQ(s.pending_silence, 40);
    EXPECT_EQ(s.source_pos, 0);
    EXPECT_EQ(read_all(s).size(), 40u);

    SoundSource empty;
    // A data chunk with no bytes still loads, seeks to 0 and reads nothing.
    ASSERT_EQ(load_wav(empty, w::pcm_wav(2, 8000, 16, SoundBytes{})), 0);
    ASSERT_TRUE(zv::seek_source(empty, 0).ok());
    EXPECT_EQ(empty.source_pos, 0);
    EXPECT_TRUE(read_all(empty).empty());
}

TEST(WavSource, ReadContinuesFromTheSeekPosition)
{
    const SoundBytes data = counting_bytes(16000);
    SoundSource s;
    ASSERT_EQ(load_wav(s, w::pcm_wav(1, 8000, 16, data)), 0);
    // At 16000 bytes per second, 250 ms is byte 4000. Reading in 1000-byte pieces must continue
    // from exactly there.
    ASSERT_TRUE(zv::seek_source(s, 250).ok());
    const SoundBytes rest = read_all(s, 1000);
    EXPECT_EQ(rest, SoundBytes(data.begin() + 4000, data.end()));
}

// Turns tone16's 8000 Hz bytes into int16 samples, channels interleaved as stored. These samples
// feed sndfile_wav and serve as the reference for the comparison.
std::vector<int16_t> tone_samples(uint16_t channels, uint32_t frames)
{
    const SoundBytes b = w::tone16(channels, 8000, frames, 440.0);
    std::vector<int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), b.size());
    return out;
}

TEST(WavSource, CompressedEncodingsAreConvertedToSixteenBitPcm)
{
    struct Case { const char* name; int subformat; uint16_t channels; double max_rms_error; };
    // Each libsndfile subformat must be converted on load to 16-bit PCM with tag 1, keeping the
    // rate and channels. The ADPCM encodings get a looser RMS bound.
    for (auto c : std::initializer_list<Case>{{"mu-law", SF_FORMAT_ULAW, 1, 300},
                                             {"A-law", SF_FORMAT_ALAW, 2, 300},
                                             {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, 1, 1500},
                                             {"MS ADPCM", SF_FORMAT_MS_ADPCM, 2, 1500}}) {
        SCOPED_TRACE(c.name);
        const uint32_t frames = 4000;
        const std::vector<int16_t> original = tone_samples(c.channels, frames);
        const SoundBytes file = w::sndfile_wav(c.subformat, c.channels, 8000, original);
        ASSERT_FALSE(file.empty());
        SoundSource s;
        ASSERT_EQ(load_wav(s, file), 0);
        EXPECT_EQ(s.decode_mode, zv::DecodeMode::Converted);
        EXPECT_EQ(s.format.tag, 1);
        EXPECT_EQ(s.format.bits, 16);
        EXPECT_EQ(s.format.channels, c.channels);
        EXPECT_EQ(s.format.rate, 8000u);
        EXPECT_EQ(s.bytes_per_second, 8000u * 2 * c.channels);
        // ADPCM pads its last block; the tone itself must all be there.
        ASSERT_GE(s.pcm_size, frames * 2u * c.channels);
        // The converted PCM is held at the start of file_data itself.
        EXPECT_EQ(s.pcm_data, s.file_data.data());
        // length_ms is the PCM size over bytes per second, in whole ms, truncated.
        EXPECT_EQ(s.length_ms, static_cast<int64_t>(s.pcm_size / (2.0 * c.channels * 8000) * 1000));

        const SoundBytes pcm = read_all(s);
        ASSERT_EQ(pcm.size(), s.pcm_size);
        double sum = 0;
        // Only the original samples are compared, so padding after them is ignored. Byte pairs are
        // joined little-endian.
        for (std::size_t i = 0; i < original.size(); ++i) {
            const auto got = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
            sum += std::pow(static_cast<double>(got) - original[i], 2);
        }
        EXPECT_LT(std::sqrt(sum / static_cast<double>(original.size())), c.max_rms_error);
    }
}

TEST(WavSource, DamagedCompressedDataFailsWithoutCrashing)
{
    const SoundBytes file = w::sndfile_wav(SF_FORMAT_IMA_ADPCM, 1, 8000, tone_samples(1, 2000));
    ASSERT_FALSE(file.empty());
    // Keep the header; cut the data in the middle of a block.
    for (std::size_t cut : {file.size() - 3, file.size() / 2, std::size_t{70}}) {
        SCOPED_TRACE(cut);
        SoundSource s;
        // The data is cut 3 bytes before the end, at half and at 70 bytes. Each cut may load a
        // shorter PCM or fail, but must not crash.
        const int code = load_wav(s, SoundBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        // On success the PCM is whole 16-bit samples, at most the 4000 bytes of 2000 samples plus
        // 2048 more.
        if (code == 0) {
            EXPECT_EQ(s.pcm_size % 2, 0u);
            EXPECT_LE(s.pcm_size, 2000u * 2 + 2048);
        } else {
            // A failure may only be 10080, 10200 or 10310.
            EXPECT_TRUE(code == 10080 || code == 10200 || code == 10310) << code;
        }
    }
}

}  // namespace
