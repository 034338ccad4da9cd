// Movies playing end to end: the test encodes a clip of solid colours (one
// a second) with a tone, zarven plays it headless on the virtual clock, and
// the screenshots, the playing flag and the recorded sound are checked at
// the frames the clip's length gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "e2e/run_zarven.h"
#include "graphics/image/image.h"
#include "zvwriter/movie_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr int RATE = 44100;

struct MovieGame : ScriptGame {
    using ScriptGame::ScriptGame;

    void script(const std::string& text) const
    {
        ScriptGame::source("project.zvp", "width = 128\nheight = 32\nsound = 1\n");
        ScriptGame::source("main.zvs", text);
    }
    std::string shot(int frame) const { return root / ("shot" + std::to_string(frame) + ".png"); }
    std::string shot_option(int frame) const { return std::to_string(frame) + ":" + shot(frame); }
    std::string recording() const { return root / "out.wav"; }
    int64_t var(int number) const { return vars.integer(uint32_t(number)).value_or(-999999); }
};

std::string clip(const std::vector<uint32_t>& colours, double amplitude = 0.5)
{
    writer::MovieClip c;
    c.colours = colours;
    c.tone_amplitude = amplitude;
    std::string why;
    std::string bytes = writer::encode_movie_clip(c, why);
    EXPECT_FALSE(bytes.empty()) << why;
    return bytes;
}

// 0xRRGGBB of a screenshot's pixel; 0 when the picture is missing.
uint32_t colour_at(const std::string& path, int x, int y)
{
    PixelImage image;
    const std::string data = read_file(path);
    if (data.empty() || !decode_png(data, image).ok() || x >= image.width || y >= image.height)
        return 0xDEAD;
    return image.pixel(x, y) & 0xFFFFFF;
}

// Each channel within a few steps: the clip went through a lossy codec.
bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 10)
            return false;
    return true;
}

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// The left channel's RMS of a recording over [from, to) seconds.
double recorded_rms(const std::string& path, double from, double to)
{
    const std::string b = read_file(path);
    const size_t at = b.find("data");
    if (at == std::string::npos)
        return -1;
    const size_t frames = (b.size() - at - 8) / 4;
    const size_t first = size_t(from * RATE), end = std::min(size_t(to * RATE), frames);
    double sum = 0;
    for (size_t i = first; i < end; ++i) {
        int16_t v;
        std::memcpy(&v, b.data() + at + 8 + i * 4, 2);
        sum += double(v) * v;
    }
    return end > first ? std::sqrt(sum / double(end - first)) : -1;
}

}  // namespace

TEST(Movie, ClipPlaysAtItsRectangleFrameExactWithItsSound)
{
    MovieGame g("movie_play");
    g.file("clip.mpg", clip({0xFF0000, 0x00FF00, 0x0000FF}));
    g.script(R"(
global int started, playing_first, ended_at
global int playing = 1
*SYSTEM_START
started = sys_frame_counter
movie_control file="clip.mpg" x=32 y=8 width=64 height=16 volume=128 play=1
movie_query playing=1 result=&playing_first
while playing != 0
    wait 1
    movie_query playing=1 result=&playing
end
ended_at = sys_frame_counter
wait 30
end_program
)");
    ASSERT_TRUE(g.play(400, {"--screenshot-at", g.shot_option(30), "--screenshot-at", g.shot_option(90),
                             "--screenshot-at", g.shot_option(150), "--screenshot-at", g.shot_option(200),
                             "--audio-out", g.recording()}))
        << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.var(1001), 1);
    // Three seconds at 60 frames a second: the flag clears on the 180th
    // frame after the one that started it.
    EXPECT_EQ(g.var(1002) - g.var(1000), 180);

    // One colour a second inside the rectangle; the game's (black) picture
    // around it; after the end the game's picture again.
    const std::pair<int, uint32_t> inside[] = {{30, 0xFF0000}, {90, 0x00FF00}, {150, 0x0000FF}, {200, 0x000000}};
    for (const auto& [frame, colour] : inside) {
        SCOPED_TRACE(frame);
        for (const auto& [x, y] : {std::pair{32, 8}, {95, 23}, {64, 16}})
            EXPECT_TRUE(near(colour_at(g.shot(frame), x, y), colour)) << hex(colour_at(g.shot(frame), x, y));
        for (const auto& [x, y] : {std::pair{31, 8}, {96, 23}, {64, 7}, {64, 24}})
            EXPECT_EQ(colour_at(g.shot(frame), x, y), 0u) << x << "," << y;
    }

    // The tone (half scale) at volume 128: trunc(log10(0.5) x 4000) = -12.04 dB;
    // silence once the movie has ended.
    const double tone_rms = 0.5 * 32767 / std::sqrt(2.0);
    const double level = 20 * std::log10(recorded_rms(g.recording(), 0.3, 2.7) / tone_rms);
    EXPECT_NEAR(level, -12.04, 0.3) << g.run.err;
    EXPECT_LT(recorded_rms(g.recording(), 3.1, 3.4), 1.0);
}

TEST(Movie, StopEndsPlayingAtOnceAndTheGameDrawsAgain)
{
    MovieGame g("movie_stop");
    g.file("clip.mpg", clip({0xFFFFFF, 0xFFFFFF}, 0));
    g.script(R"(
global int before, after
*SYSTEM_START
movie_control file="clip.mpg" play=1
wait 10
movie_query playing=1 result=&before
movie_control play=0
movie_query playing=1 result=&after
wait 10
end_program
)");
    ASSERT_TRUE(g.play(100, {"--screenshot-at", g.shot_option(5), "--screenshot-at", g.shot_option(15)}))
        << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.var(1000), 1);
    EXPECT_EQ(g.var(1001), 0);
    // Without a rectangle the movie fills the game area.
    EXPECT_TRUE(near(colour_at(g.shot(5), 0, 0), 0xFFFFFF)) << hex(colour_at(g.shot(5), 0, 0));
    EXPECT_TRUE(near(colour_at(g.shot(5), 127, 31), 0xFFFFFF)) << hex(colour_at(g.shot(5), 127, 31));
    EXPECT_EQ(colour_at(g.shot(15), 64, 16), 0u);
}

TEST(Movie, DamagedClipReportsWithoutStopping)
{
    // The pack header is kept (the kind test still calls it MPEG-1), the
    // rest is noise.
    std::string bytes = clip({0xFF0000});
    uint32_t noise = 12345;
    for (size_t i = 14; i < bytes.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = char(noise >> 24);
    }
    MovieGame g("movie_damaged");
    g.file("clip.mpg", bytes);
    g.script("global int kind, playing = -1, after\n*SYSTEM_START\n"
             "movie_query mpeg_kind=\"clip.mpg\" result=&kind\n"
             "movie_control file=\"clip.mpg\" play=1\n"
             "movie_query playing=1 result=&playing\nafter = 1\nend_program\n");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.var(1000), 1);
    EXPECT_NE(g.run.err.find("[error 101520]"), std::string::npos) << g.run.err;
    EXPECT_EQ(g.var(1001), 0);
    EXPECT_EQ(g.var(1002), 1);
}
