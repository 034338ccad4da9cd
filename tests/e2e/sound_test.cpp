// Sounds end to end: scripts play WAV files the test writes, zarven runs
// them headless on the virtual clock with --audio-out, and the recording is
// measured: levels against the decibel formula, pan, pitch, fades, loops,
// pauses, compressed encodings, missing and damaged files.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "e2e/run_zarven.h"
#include "zvwriter/sound_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr int RATE = 44100;

// The recording's samples, left and right interleaved.
struct Recording {
    std::vector<int16_t> samples;
    int channels = 0;
    uint32_t rate = 0;
    bool ok = false;

    explicit Recording(const std::string& path)
    {
        const std::string b = read_file(path);
        if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
            return;
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24;
        };
        for (size_t pos = 12; pos + 8 <= b.size();) {
            const uint32_t size = u32(pos + 4);
            if (b.compare(pos, 4, "fmt ") == 0) {
                channels = uint8_t(b[pos + 10]);
                rate = u32(pos + 12);
            } else if (b.compare(pos, 4, "data") == 0) {
                samples.resize(std::min<size_t>(size, b.size() - pos - 8) / 2);
                std::memcpy(samples.data(), b.data() + pos + 8, samples.size() * 2);
                ok = channels == 2 && rate == RATE;
                return;
            }
            pos += 8 + size + (size & 1);
        }
    }
    size_t frames() const { return samples.size() / 2; }
    int16_t left(size_t frame) const { return samples[frame * 2]; }
    int16_t right(size_t frame) const { return samples[frame * 2 + 1]; }

    // Root mean square of one channel over [from, to) seconds.
    double rms(double from, double to, int channel = 0) const
    {
        const size_t a = size_t(from * RATE), z = std::min(size_t(to * RATE), frames());
        double sum = 0;
        for (size_t i = a; i < z; ++i) {
            const double v = samples[i * 2 + size_t(channel)];
            sum += v * v;
        }
        return z > a ? std::sqrt(sum / double(z - a)) : 0.0;
    }
    int peak(double from, double to, int channel = 0) const
    {
        const size_t a = size_t(from * RATE), z = std::min(size_t(to * RATE), frames());
        int p = 0;
        for (size_t i = a; i < z; ++i)
            p = std::max(p, std::abs(int(samples[i * 2 + size_t(channel)])));
        return p;
    }
    // Frequency from rising zero crossings of the left channel.
    double pitch(double from, double to) const
    {
        const size_t a = size_t(from * RATE), z = std::min(size_t(to * RATE), frames());
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = a + 1; i < z; ++i) {
            if (left(i - 1) < 0 && left(i) >= 0) {
                if (crossings == 0)
                    first = i;
                last = i;
                ++crossings;
            }
        }
        return crossings > 1 ? double(crossings - 1) * RATE / double(last - first) : 0.0;
    }
};

std::string bytes(const writer::SoundBytes& b) { return std::string(b.begin(), b.end()); }

// One second of a 1 kHz tone at half scale: 1000 whole cycles, so that
// it loops without a seam.
std::string tone_wav(uint16_t channels = 1, uint32_t seconds = 1)
{
    return bytes(writer::pcm_wav(channels, RATE, 16, writer::tone16(channels, RATE, RATE * seconds, 1000.0, 0.5)));
}

// The tone's RMS as the source holds it.
const double TONE_RMS = 0.5 * 32767 / std::sqrt(2.0);

struct SoundGame : ScriptGame {
    using ScriptGame::ScriptGame;

    std::string recording() const { return root / "out.wav"; }
    void script(const std::string& text, int sound_mode = 1) const
    {
        ScriptGame::source("project.zvp", "width = 128\nheight = 32\nsound = " + std::to_string(sound_mode) + "\n");
        ScriptGame::source("main.zvs", text);
    }
    bool record(int frames) { return play(frames, {"--audio-out", recording()}); }
    int64_t var(int number) const { return vars.integer(uint32_t(number)).value_or(-999999); }
};

double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace

TEST(Sound, RecordingLastsTheFramesRunEvenWithoutSound)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SoundGame g("sound_length");
        g.script("*SYSTEM_START\nwait frames=1000\n", mode);
        ASSERT_TRUE(g.record(90)) << g.compile.err;
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        Recording r(g.recording());
        ASSERT_TRUE(r.ok);
        // 90 frames at 60 frames a second: 1.5 s, to the millisecond.
        EXPECT_NEAR(double(r.frames()), 1.5 * RATE, RATE / 1000.0);
        EXPECT_EQ(r.peak(0, 2), 0);
    }
}

TEST(Sound, VolumeFollowsTheDecibelScaleAndPanLeavesOneSide)
{
    SoundGame g("sound_volume");
    g.file("tone.wav", tone_wav());
    g.script("*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\" play=1\n"
             "wait frames=60\n"
             "sound_control path=\"a\" volume=128\n"
             "wait frames=60\n"
             "sound_control path=\"a\" volume=256 pan=0\n"
             "wait frames=60\n"
             "sound_control path=\"a\" pan=128\n"
             "wait frames=60\n"
             "end_program\n");
    ASSERT_TRUE(g.record(300)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    // A mono source plays at full level on both sides at centre.
    EXPECT_NEAR(db(r.rms(0.2, 0.9) / TONE_RMS), 0.0, 0.1);
    EXPECT_NEAR(db(r.rms(0.2, 0.9, 1) / TONE_RMS), 0.0, 0.1);
    // 128 is trunc(log10(0.5) x 4000) = -1204 hundredths of a decibel.
    EXPECT_NEAR(db(r.rms(1.2, 1.9) / TONE_RMS), -12.04, 0.1);
    EXPECT_NEAR(db(r.rms(1.2, 1.9, 1) / TONE_RMS), -12.04, 0.1);
    // Pan 0: full left, the right side silent.
    EXPECT_NEAR(db(r.rms(2.2, 2.9) / TONE_RMS), 0.0, 0.1);
    EXPECT_EQ(r.peak(2.2, 2.9, 1), 0);
    // Pan 128 attenuates the right side by the same -12.04 dB.
    EXPECT_NEAR(db(r.rms(3.2, 3.9) / TONE_RMS), 0.0, 0.1);
    EXPECT_NEAR(db(r.rms(3.2, 3.9, 1) / TONE_RMS), -12.04, 0.1);
}

TEST(Sound, SourceAtTheOutputRateIsNotResampled)
{
    // Stereo with different tones per side, so a swapped or shifted
    // channel shows.
    std::vector<int16_t> pcm;
    for (int i = 0; i < RATE / 2; ++i) {
        pcm.push_back(int16_t(12000 * std::sin(2 * M_PI * 441.0 * i / RATE)));
        pcm.push_back(int16_t((i * 7919) % 30000 - 15000));
    }
    writer::SoundBytes data(pcm.size() * 2);
    std::memcpy(data.data(), pcm.data(), data.size());
    SoundGame g("sound_exact");
    g.file("exact.wav", bytes(writer::pcm_wav(2, RATE, 16, data)));
    g.script("*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"exact.wav\" loop_start=100 loop_end=400 play=1\n"
             "wait frames=100\n"
             "end_program\n");
    ASSERT_TRUE(g.record(120)) << g.compile.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    // The first audible frame: the play starts silent and reaches its
    // volume at the next tick.
    size_t onset = 0;
    while (onset < r.frames() && r.right(onset) == 0 && r.left(onset) == 0)
        ++onset;
    ASSERT_LT(onset, size_t(RATE / 10));
    // Where in the source the onset lies: the first match of the right
    // channel, which never repeats within the section.
    const size_t frames = pcm.size() / 2;
    auto source = [&](size_t k, int ch) { return int(pcm[k * 2 + size_t(ch)]); };
    size_t phase = frames;
    for (size_t k = 0; k < 4410 && phase == frames; ++k) {
        bool match = true;
        for (size_t i = 0; i < 64 && match; ++i)
            match = std::abs(r.right(onset + i) - source(k + i, 1)) <= 2;
        if (match)
            phase = k;
    }
    ASSERT_LT(phase, frames);
    // Then the source plays through to the loop end (400 ms, frame 17640)
    // and returns to the loop start (100 ms, frame 4410), sample for sample.
    size_t k = phase;
    int worst = 0;
    for (size_t i = onset; i < onset + 3 * 17640; ++i) {
        worst = std::max({worst, std::abs(r.left(i) - source(k, 0)), std::abs(r.right(i) - source(k, 1))});
        if (++k == 17640)
            k = 4410;
    }
    EXPECT_LE(worst, 2);
}

TEST(Sound, FrequencyFiveTwelveRaisesThePitchByHalf)
{
    SoundGame g("sound_pitch");
    g.file("tone.wav", tone_wav(2));
    g.script("*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\" frequency=512 play=1\n"
             "wait frames=60\n"
             "sound_control path=\"a\" frequency=0\n"
             "wait frames=60\n"
             "end_program\n");
    ASSERT_TRUE(g.record(130)) << g.compile.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.pitch(0.2, 0.9), 1500.0, 2.0);
    EXPECT_NEAR(r.pitch(1.2, 1.9), 500.0, 2.0);
    // The resampler keeps the level.
    EXPECT_NEAR(db(r.rms(0.2, 0.9) / TONE_RMS), 0.0, 0.2);
}

TEST(Sound, FadeReachesSilenceAtTheRequestedTime)
{
    SoundGame g("sound_fade");
    g.file("tone.wav", tone_wav());
    g.script("global int playing\n"
             "*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\" play=1\n"
             "wait frames=59\n"
             "sound_control path=\"a\" play=0 duration=500\n"
             "wait frames=60\n"
             "sound_query path=\"a\" playing=1 result=&playing\n"
             "end_program\n");
    ASSERT_TRUE(g.record(200)) << g.compile.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    // The fade starts at the tick that takes it (the level first drops one
    // 20 ms tick later) and reaches silence 500 ms after its start, within
    // one tick; the object is idle again.
    const int full = r.peak(0.5, 0.9);
    EXPECT_GT(full, 15000);
    size_t drop = size_t(0.9 * RATE);
    while (drop < r.frames() && r.peak(double(drop) / RATE, double(drop + 44) / RATE) > full * 0.98)
        drop += 44;
    size_t silent = r.frames();
    while (silent > 0 && r.left(silent - 1) == 0)
        --silent;
    const double fade_ms = (double(silent) - double(drop)) * 1000.0 / RATE + 20.0;
    EXPECT_NEAR(fade_ms, 500.0, 20.0);
    EXPECT_NEAR(double(drop) / RATE, 1.04, 0.05);
    EXPECT_LT(r.rms(1.3, 1.35), r.rms(1.05, 1.1));
    EXPECT_EQ(g.var(1000), 0);
}

TEST(Sound, PositionsFollowTheVirtualClockAndPauseFreezesThem)
{
    SoundGame g("sound_position");
    // Longer than the run, so that no loop brings the position back.
    g.file("tone.wav", tone_wav(1, 4));
    g.script("global int p1, p2, p3, p4, paused\n"
             "*SYSTEM_START\n"
             "sound_control path=\"g/\"\n"
             "sound_control path=\"g/a\" file=\"tone.wav\" play=1\n"
             "wait frames=30\n"
             "sound_query path=\"g/a\" position=1 result=&p1\n"
             "wait frames=30\n"
             "sound_query path=\"g/a\" position=1 result=&p2\n"
             "sound_control path=\"g/\" pause=1\n"
             "wait frames=30\n"
             "sound_query path=\"g/a\" position=1 result=&p3\n"
             "sound_query path=\"g/\" paused=1 result=&paused\n"
             "sound_control path=\"g/\" pause=0\n"
             "wait frames=30\n"
             "sound_query path=\"g/a\" position=1 result=&p4\n"
             "end_program\n");
    ASSERT_TRUE(g.record(200)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    const int64_t p1 = g.var(1000), p2 = g.var(1001), p3 = g.var(1002), p4 = g.var(1003);
    // 30 frames are 500 ms; positions are taken at 20 ms ticks.
    EXPECT_NEAR(double(p1), 500.0, 40.0);
    EXPECT_NEAR(double(p2 - p1), 500.0, 25.0);
    EXPECT_NEAR(double(p3), double(p2), 25.0);
    EXPECT_NEAR(double(p4 - p3), 500.0, 25.0);
    EXPECT_EQ(g.var(1004), 1);
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    // The pause (1.0 s to 1.5 s) is silent, and the sound goes on after it.
    EXPECT_EQ(r.peak(1.05, 1.45), 0);
    EXPECT_GT(r.peak(1.6, 1.9), 15000);
    // A run is the same every time.
    const int64_t first[] = {p1, p2, p3, p4};
    g.run_game(200, {"--audio-out", g.recording()});
    const int64_t second[] = {g.var(1000), g.var(1001), g.var(1002), g.var(1003)};
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), std::begin(second)));
}

TEST(Sound, CompressedWavEncodingsPlay)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < RATE; ++i)
        samples.push_back(int16_t(16383 * std::sin(2 * M_PI * 1000.0 * i / RATE)));
    for (auto [format, name, tolerance] : {std::tuple{SF_FORMAT_ULAW, "mulaw", 0.3},
                                           std::tuple{SF_FORMAT_IMA_ADPCM, "ima", 1.0}}) {
        SCOPED_TRACE(name);
        SoundGame g(std::string("sound_") + name);
        const auto wav = writer::sndfile_wav(format, 1, RATE, samples);
        ASSERT_FALSE(wav.empty());
        g.file("c.wav", bytes(wav));
        g.script("global int mode\n"
                 "*SYSTEM_START\n"
                 "sound_control path=\"a\" file=\"c.wav\" play=1\n"
                 "sound_query path=\"a\" decode_mode=1 result=&mode\n"
                 "wait frames=60\n"
                 "end_program\n");
        ASSERT_TRUE(g.record(70)) << g.compile.err;
        EXPECT_EQ(g.var(1000), 2);
        Recording r(g.recording());
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(db(r.rms(0.2, 0.9) / TONE_RMS), 0.0, tolerance);
        EXPECT_NEAR(r.pitch(0.2, 0.9), 1000.0, 2.0);
    }
}

TEST(Sound, MissingFileIsSilentAndDamagedFileEndsTheRun)
{
    {
        SoundGame g("sound_missing");
        g.script("global int after, loaded\n"
                 "*SYSTEM_START\n"
                 "sound_control path=\"a\" file=\"nothere.wav\" play=1\n"
                 "sound_query path=\"a\" loaded=1 result=&loaded\n"
                 "after = 1\n"
                 "wait frames=30\n"
                 "end_program\n");
        ASSERT_TRUE(g.record(60)) << g.compile.err;
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.var(1000), 1);
        EXPECT_EQ(g.var(1001), 0);
        Recording r(g.recording());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.peak(0, 1), 0);
    }
    {
        // A WAV file without its fmt chunk: the sound thread's message
        // with the number, and the engine ends instead of waiting on it.
        SoundGame g("sound_damaged");
        g.file("bad.wav", bytes(writer::riff_wave({{"data", writer::SoundBytes(100, 0), {}}})));
        g.script("global int after\n"
                 "*SYSTEM_START\n"
                 "sound_control path=\"a\" file=\"bad.wav\" play=1\n"
                 "wait frames=1000\n"
                 "after = 1\n");
        ASSERT_TRUE(g.record(2000)) << g.compile.err;
        EXPECT_NE(g.run.err.find("DEBUG Message"), std::string::npos) << g.run.err;
        EXPECT_NE(g.run.err.find("エラー番号：10060"), std::string::npos) << g.run.err;
        EXPECT_EQ(g.var(1000), 0);
    }
}

// The real output: SDL's audio device mixes in its own thread, the sound
// thread ticks in real time. SDL's offscreen video and dummy audio drivers
// stand in for a display and a sound card.
TEST(Sound, SoundThreadPlaysThroughTheSdlDevice)
{
    SoundGame g("sound_sdl");
    g.file("tone.wav", tone_wav(1, 3));
    g.script("global int p\n"
             "*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\" play=1\n"
             "wait frames=60\n"
             "sound_query path=\"a\" position=1 result=&p\n"
             "sound_control path=\"a\" volume=128\n"
             "wait frames=60\n"
             "end_program\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    RunOptions options = isolated(g.root);
    options.env["SDL_VIDEODRIVER"] = "offscreen";
    options.env["SDL_AUDIODRIVER"] = "dummy";
    const std::string dump = g.root / "vars.json";
    const RunResult run =
        run_zarven({"--game", g.game, "--audio-out", g.recording(), "--dump-vars", dump, "--frames", "300"}, options);
    if (run.status != 0 && run.err.find("display") != std::string::npos)
        GTEST_SKIP() << "no SDL video driver: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const VariableDump vars = read_variable_dump(dump);
    // About a second of real time has passed when the script asks.
    EXPECT_NEAR(double(vars.integer(1000).value_or(0)), 1000.0, 250.0);
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(double(r.frames()) / RATE, 2.0, 0.5);
    // Real time moves unevenly on a busy machine: the full level comes
    // first and the -12.04 dB level later, each for some tenths of a second.
    double full_at = -1, half_at = -1;
    for (double t = 0; t + 0.1 <= double(r.frames()) / RATE; t += 0.1) {
        const double level = db(r.rms(t, t + 0.1) / TONE_RMS);
        if (full_at < 0 && std::abs(level) < 0.1)
            full_at = t;
        if (full_at >= 0 && half_at < 0 && std::abs(level + 12.04) < 0.1)
            half_at = t;
    }
    EXPECT_GE(full_at, 0.0);
    EXPECT_GT(half_at, full_at);
}

TEST(Sound, OggLoopCountQueriesAndGroupDelete)
{
    SoundGame g("sound_ogg");
    // A quarter of a second of Ogg Vorbis, played three times.
    g.file("t.ogg", bytes(writer::ogg_vorbis_tone(2, RATE, RATE / 4, 1000.0)));
    g.script("global int kind, length, last, first, plays, playing, count, group_after\n"
             "*SYSTEM_START\n"
             "sound_control path=\"g/\"\n"
             "sound_control path=\"g/o\" file=\"t.ogg\" loop_count=3 play=1\n"
             "sound_query path=\"g/o\" kind=1 result=&kind\n"
             "sound_query path=\"g/o\" length=1 result=&length\n"
             "sound_query path=\"g/o\" length=1 decode_mode=1 result=&last\n"
             "sound_query path=\"g/o\" playing=1 volume=1 result=&first\n"
             "wait frames=30\n"
             "sound_query path=\"g/o\" plays_done=1 result=&plays\n"
             "wait frames=45\n"
             "sound_query path=\"g/o\" playing=1 result=&playing\n"
             "sound_query path=\"g/o\" loop_count=1 result=&count\n"
             "sound_delete path=\"g/\"\n"
             "sound_query path=\"g/\" enabled=1 result=&group_after\n"
             "end_program\n");
    ASSERT_TRUE(g.record(100)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.var(1000), 1);    // Ogg Vorbis
    EXPECT_EQ(g.var(1001), 250);  // its length in ms
    EXPECT_EQ(g.var(1002), 1);    // the last selector given wins: decode mode 1
    EXPECT_EQ(g.var(1003), 1);    // the first of the flags wins: playing
    EXPECT_GE(g.var(1004), 1);    // plays done after half a second
    EXPECT_LE(g.var(1004), 2);
    EXPECT_EQ(g.var(1005), 0);    // three plays of 250 ms are over
    EXPECT_EQ(g.var(1006), 0);    // and the count is back to 0
    EXPECT_EQ(g.var(1007), 0);    // the group is gone
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.peak(0.1, 0.7), 10000);
    EXPECT_EQ(r.peak(0.85, 1.2), 0);
}

TEST(Sound, DeletedSoundsAreFreedAndMemoryStaysFlat)
{
    // The same sound made, played and deleted 100 times and 10,000 times:
    // the longer run holds no more memory than the short one, give or
    // take the allocator (each kept sound held its second of ring).
    auto peak_kib = [](int hundreds) {
        SoundGame g("sound_delete_" + std::to_string(hundreds));
        g.file("tone.wav", tone_wav(2));
        g.script("global int done\n"
                 "*SYSTEM_START\n"
                 "loop " + std::to_string(hundreds) + "\n"
                 "    loop 100\n"
                 "        sound_control path=\"s\" file=\"tone.wav\" play=1\n"
                 "        sound_delete path=\"s\"\n"
                 "    end\n"
                 "    wait frames=1\n"
                 "end\n"
                 "done = 1\n"
                 "end_program\n");
        EXPECT_TRUE(g.play(120)) << g.compile.err;
        EXPECT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.var(1000), 1);
        return g.run.peak_memory_kib;
    };
    const long few = peak_kib(1), many = peak_kib(100);
    EXPECT_GT(few, 0);
    EXPECT_LT(many, few + 32 * 1024) << "100 cycles: " << few << " KiB, 10,000 cycles: " << many << " KiB";
}

TEST(Sound, FullQueueReportsAndDropsWithoutStopping)
{
    SoundGame g("sound_queue");
    g.file("tone.wav", tone_wav());
    // Posts that are not waited for pile up until the next tick; the ring
    // holds 1023 of them.
    g.script("global int after\n"
             "*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\"\n"
             "loop 1100\n"
             "    sound_control path=\"a\" pan=256\n"
             "end\n"
             "after = 1\n"
             "wait frames=5\n"
             "end_program\n");
    ASSERT_TRUE(g.record(30)) << g.compile.err;
    EXPECT_NE(g.run.err.find("110200"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.var(1000), 1);
    EXPECT_EQ(g.run.status, 0);
}

TEST(Sound, ModeZeroControlsNothing)
{
    SoundGame g("sound_mode0");
    g.file("tone.wav", tone_wav());
    g.script("global int loaded, sound_on\n"
             "*SYSTEM_START\n"
             "sound_control path=\"a\" file=\"tone.wav\" play=1\n"
             "sound_query path=\"a\" loaded=1 result=&loaded\n"
             "sound_on = sys_sound_enabled\n"
             "wait frames=10\n"
             "end_program\n",
             0);
    ASSERT_TRUE(g.record(20)) << g.compile.err;
    EXPECT_EQ(g.var(1000), 0);
    EXPECT_EQ(g.var(1001), 0);
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.peak(0, 1), 0);
}

TEST(Sound, LevelsAndEightBitSilence)
{
    SoundGame g("sound_levels");
    // 0.3 s of 8-bit silence (128), played once: its last pass ends in
    // 8-bit silence too, so nothing at all is heard.
    g.file("quiet.wav", bytes(writer::pcm_wav(1, 8000, 8, writer::SoundBytes(2400, 128))));
    // 16-bit stereo holding -1000 on the left and 500 on the right.
    writer::SoundBytes dc;
    for (int i = 0; i < RATE; ++i)
        for (int16_t v : {int16_t(-1000), int16_t(500)}) {
            dc.push_back(uint8_t(v));
            dc.push_back(uint8_t(uint16_t(v) >> 8));
        }
    g.file("dc.wav", bytes(writer::pcm_wav(2, RATE, 16, dc)));
    g.script("global int quiet_left, quiet_right, left, right, none\n"
             "*SYSTEM_START\n"
             "sound_control path=\"q\" file=\"quiet.wav\" loop_count=1 play=1\n"
             "wait frames=2\n"
             "sound_query path=\"q\" level_left=1 result=&quiet_left\n"
             "sound_query path=\"q\" level_right=1 result=&quiet_right\n"
             "wait frames=40\n"
             "sound_control path=\"d\" file=\"dc.wav\" volume=0 play=1\n"
             "wait frames=2\n"
             "sound_query path=\"d\" level_left=1 result=&left\n"
             "sound_query path=\"d\" level_right=1 result=&right\n"
             "sound_control path=\"d\" file=\"dc.wav\"\n"
             "sound_query path=\"d\" level_left=1 result=&none\n"
             "end_program\n");
    ASSERT_TRUE(g.record(60)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.var(1000), 0);
    EXPECT_EQ(g.var(1001), 0);
    EXPECT_EQ(g.var(1002), 1000);
    EXPECT_EQ(g.var(1003), 500);
    // Loaded again but not played: the new buffer holds nothing yet.
    EXPECT_EQ(g.var(1004), 0);
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.peak(0, 0.68), 0);
    EXPECT_EQ(r.peak(0, 0.68, 1), 0);
}

TEST(Sound, OggPlaysContinuouslyAcrossFills)
{
    // Three seconds: six half-second fills of one decoder. A lost or
    // repeated piece would bend the measured pitch or dent the level.
    SoundGame g("sound_ogg_long");
    g.file("long.ogg", bytes(writer::ogg_vorbis_tone(2, RATE, RATE * 3, 1000.0)));
    g.script("*SYSTEM_START\n"
             "sound_control path=\"m\" file=\"long.ogg\" loop_count=1 play=1\n"
             "wait frames=200\n"
             "end_program\n");
    ASSERT_TRUE(g.record(200)) << g.compile.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.pitch(0.1, 2.9), 1000.0, 0.5);
    double low = 1e9, high = 0;
    for (double t = 0.1; t < 2.9; t += 0.05) {
        low = std::min(low, r.rms(t, t + 0.05));
        high = std::max(high, r.rms(t, t + 0.05));
    }
    EXPECT_GT(low, 1000.0);
    EXPECT_LT(db(high / low), 0.5);
    // Played once, it ends in silence.
    EXPECT_EQ(r.peak(3.1, 3.3), 0);
}

TEST(Sound, GroupVolumeAndEnableScaleTheSoundsBelow)
{
    SoundGame g("sound_group");
    g.file("tone.wav", tone_wav());
    g.script("*SYSTEM_START\n"
             "sound_control path=\"g/\"\n"
             "sound_control path=\"g/a\" file=\"tone.wav\" play=1\n"
             "wait frames=30\n"
             "sound_control path=\"g/\" volume=128\n"
             "wait frames=30\n"
             "sound_control path=\"g/\" enabled=0\n"
             "wait frames=30\n"
             "sound_control path=\"g/\" enabled=1\n"
             "wait frames=30\n"
             "end_program\n");
    ASSERT_TRUE(g.record(130)) << g.compile.err;
    Recording r(g.recording());
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(db(r.rms(0.1, 0.45) / TONE_RMS), 0.0, 0.1);
    // The sound's 256 scaled by its group's 128.
    EXPECT_NEAR(db(r.rms(0.6, 0.95) / TONE_RMS), -12.04, 0.1);
    // A disabled group silences what is below it; enabled again, its
    // volume applies again.
    EXPECT_EQ(r.peak(1.1, 1.45), 0);
    EXPECT_NEAR(db(r.rms(1.6, 1.95) / TONE_RMS), -12.04, 0.1);
}
