// Layers end to end: scripts compiled with zvtool create and change layers
// from BMP files the test writes, zarven runs them headless, and the
// screenshots it writes are read back and checked against the blend
// formulas pixel by pixel.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/frame_set.h"
#include "graphics/image/image.h"
#include "zvwriter/image_writer.h"
#include "zvwriter/pack_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A 128 x 32 game whose script the test gives, with the screenshots it
// asks for below the game's folder.
struct Game : ScriptGame {
    using ScriptGame::ScriptGame;

    void source(const std::string& text) const
    {
        ScriptGame::source("project.zvp", "width = 128\nheight = 32\n");
        ScriptGame::source("main.zvs", text);
    }
    std::string shot(int frame) const { return root / ("shot" + std::to_string(frame) + ".png"); }
    std::string shot_option(int frame) const { return std::to_string(frame) + ":" + shot(frame); }
    // The value of variable `number` as JSON text, e.g. "[1]".
    std::string value(int number) const { return vars.values(uint32_t(number)); }
};

struct Picture {
    PixelImage image;
    bool ok = false;

    explicit Picture(const std::string& path)
    {
        const std::string data = read_file(path);
        ok = !data.empty() && decode_png(data, image).ok();
    }
    Rgb at(int x, int y) const
    {
        const uint32_t p = image.pixel(x, y);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }
    int alpha(int x, int y) const { return int(image.pixel(x, y) >> 24); }
};

// The background every test scene starts from.
constexpr uint32_t BACK = 0xff4080c0;
constexpr Rgb BACK_RGB{0x40, 0x80, 0xc0};

// Per channel: d + ((s - d) * a >> 8) with an arithmetic shift.
int normal(int d, int s, int a) { return d + (((s - d) * a) >> 8); }
// A rule blit at full opacity with weight w: d - (w * (d - s) >> 8).
int ruled(int d, int s, int w) { return d - ((w * (d - s)) >> 8); }
// Alpha blending: (d * (256 - A) + s * (A + 1)) >> 8.
int over(int d, int s, int alpha) { return (d * (256 - alpha) + s * (alpha + 1)) >> 8; }

}  // namespace

TEST(Layers, BlendModesOrderVisibilityAndRules)
{
    Game g("layers_blend");
    g.file("back.bmp", solid(128, 32, BACK));
    g.file("red.bmp", solid(16, 16, 0xffc82010));
    g.file("blue.bmp", solid(16, 16, 0xff103060));
    g.file("mul.bmp", solid(16, 16, 0xff80ff40));
    g.file("green.bmp", solid(16, 16, 0xff00ff00));
    g.file("dot.bmp", solid(4, 4, 0xff00ff00));
    g.file("alpha.bmp", solid(16, 16, 0x80ff0080, 32));
    g.file("white.bmp", solid(48, 16, 0xffffffff));
    // Rule values 255, 128 and 0 in three bands of 16 columns.
    g.file("rule.bmp", bmp(48, 16, 24, [](int x, int) { return 0xff000000u | uint32_t(x < 16 ? 255 : x < 32 ? 128 : 0); }));
    g.source(R"(
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1
layer_update name="normal" file="red.bmp" order=2 opacity=128
layer_update name="add" file="blue.bmp" order=3 x=16 blend_mode=1
layer_update name="mul" file="mul.bmp" order=4 x=32 blend_mode=3
layer_update name="top" file="green.bmp" order=6 x=48
layer_update name="under" file="red.bmp" order=5 x=48
layer_update name="under" order+=5
layer_update name="hidden" file="blue.bmp" order=7 x=64 visible=0
layer_update name="zero" file="blue.bmp" order=8 x=80 opacity=0
layer_update name="set/" width=16 height=16 order=9 x=96
layer_update name="set/dot" file="dot.bmp" order=1 x=4 y=4
layer_update name="alpha" file="alpha.bmp" order=10 x=112
layer_update name="rule" file="rule.bmp" order=11 visible=0
layer_update name="ruled" file="white.bmp" order=12 y=16 rule_layer="rule" rule_progress=128 rule_softness=64
wait 5
end_program
)");
    ASSERT_TRUE(g.play(60, {"--screenshot-at", g.shot_option(2)})) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    Picture p(g.shot(2));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.image.width, 128);
    ASSERT_EQ(p.image.height, 32);
    EXPECT_EQ(p.alpha(0, 0), 255);
    EXPECT_EQ(p.alpha(100, 0), 255);  // a nested set's transparent canvas is shown opaque

    struct Check {
        const char* what;
        int x, y;
        Rgb want;
    };
    const int b = 0x40, gr = 0x80, bl = 0xc0;
    for (const Check& c : std::initializer_list<Check>{
             {"normal at opacity 128", 5, 5, {normal(b, 0xc8, 128), normal(gr, 0x20, 128), normal(bl, 0x10, 128)}},
             {"add", 20, 5, {std::min(b + 0x10, 255), std::min(gr + 0x30, 255), std::min(bl + 0x60, 255)}},
             {"multiply", 40, 5, {(b * (0x80 + 1)) >> 8, (gr * (0xff + 1)) >> 8, (bl * (0x40 + 1)) >> 8}},
             {"reordered above", 50, 5, {0xc8, 0x20, 0x10}},
             {"hidden", 70, 5, BACK_RGB},
             {"opacity 0", 85, 5, BACK_RGB},
             {"nested set, its dot", 101, 5, {0, 255, 0}},
             {"nested set, transparent part shows black", 97, 1, {0, 0, 0}},
             {"alpha channel", 115, 5, {over(b, 0xff, 0x80), over(gr, 0, 0x80), over(bl, 0x80, 0x80)}},
             {"rule value 255 at half progress", 5, 20, {255, 255, 255}},
             {"rule value 128 at half progress", 20, 20, {ruled(b, 255, 129), ruled(gr, 255, 129), ruled(bl, 255, 129)}},
             {"rule value 0 at half progress", 40, 20, BACK_RGB},
             {"plain background", 60, 20, BACK_RGB}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.at(c.x, c.y), c.want);
    }
    // The formulas give these numbers; a mistake in the expectations above
    // would otherwise pass silently.
    EXPECT_EQ(p.at(5, 5), (Rgb{132, 80, 104}));
    EXPECT_EQ(p.at(20, 20), (Rgb{161, 192, 224}));
}

TEST(Layers, MovingLayerFollowsTheFrames)
{
    Game g("layers_move");
    g.file("back.bmp", solid(128, 32, BACK));
    g.file("dot.bmp", solid(4, 4, 0xffffffff));
    g.source(R"(
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1
layer_update name="dot" file="dot.bmp" order=2 x=44 y=20
loop 20
    layer_update name="dot" x+=4
    wait 1
end
end_program
)");
    ASSERT_TRUE(g.play(60, {"--screenshot-at", g.shot_option(3), "--screenshot-at", g.shot_option(6)})) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // Frame k shows the dot at x = 44 + 4k.
    for (auto [frame, x] : {std::pair{3, 56}, std::pair{6, 68}}) {
        SCOPED_TRACE(frame);
        Picture p(g.shot(frame));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.at(x, 20), (Rgb{255, 255, 255}));
        EXPECT_EQ(p.at(x + 3, 23), (Rgb{255, 255, 255}));
        EXPECT_EQ(p.at(x - 1, 20), BACK_RGB);  // the old place is redrawn
        EXPECT_EQ(p.at(x + 4, 20), BACK_RGB);
    }
}

TEST(Layers, QueriesAndTheTransparentPixel)
{
    Game g("layers_query");
    g.file("back.bmp", solid(128, 32, BACK));
    g.source(R"(
global int pixel, width, missing, exists, order, x_fine, opacity, bounds, colour, gone
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1
layer_update name="empty" file="" order=5 x=127 y=31 visible=0
layer_update name="btn" number=3 file="nothing_by_this_name" x=5
layer_update name="btn" number=3 order-=10 opacity=300
wait 1
layer_query name="empty" result=&pixel screen_pixel=1 point_x=127 point_y=31
layer_query name="empty" result=&width width=1
layer_query name="nothing" result=&missing width=1
layer_query name="btn.3" result=&exists exists=1
layer_query name="btn" number=3 result=&order order=1
layer_query name="btn" number=3 result=&x_fine x_fine=1
layer_query name="btn" number=3 result=&opacity opacity=1
layer_query name="empty" result=&bounds opaque_bounds=1 point_x=1
layer_query name="back" result=&colour color_at=1 point_x=3 point_y=3
layer_delete name="btn" number=3
layer_delete name="never_was"
layer_query name="btn.3" result=&gone exists=1
end_program
)");
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.value(1000), "[8421504]");  // 0x00808080
    EXPECT_EQ(g.value(1001), "[1]");
    EXPECT_EQ(g.value(1002), "[0]");
    EXPECT_EQ(g.value(1003), "[1]");
    EXPECT_EQ(g.value(1004), "[1]");       // 3 - 10 stops at 1
    EXPECT_EQ(g.value(1005), "[500]");
    EXPECT_EQ(g.value(1006), "[300]");     // the set operator does not clamp
    EXPECT_EQ(g.value(1007), "[-1]");      // nothing opaque
    EXPECT_EQ(g.value(1008), "[4227264]");  // 0x4080c0
    EXPECT_EQ(g.value(1009), "[0]");
}

TEST(Layers, ErrorsOfLayerUpdate)
{
    struct Case {
        const char* what;
        const char* code;
        const char* expect;  // on stderr; empty: nothing reported
    };
    for (const Case& c : std::initializer_list<Case>{
             {"missing leaf", "layer_update name=\"ghost\" x=5", "[error 101230]"},
             {"missing leaf, switch off", "set_command_switches layer_update=0\nlayer_update name=\"ghost\" x=5", ""},
             {"no order key", "layer_update name=\"ghost\" file=\"\"", "[error 100240]"},
             {"file for a layer set", "layer_update name=\"set/\" file=\"a.bmp\"", "[error 101280]"},
             {"missing source", "layer_update name=\"copy\" source=\"nope\" order=1", "[error 101250]"},
             {"size without file", "layer_update name=\"a\" file=\"\" order=1\nlayer_update name=\"a\" width=5 height=5",
              "[error 100244]"},
             {"half a size", "layer_update name=\"a\" file=\"\" order=1 width=5", "[error 100243]"},
             {"layer point without a point", "global int v\nlayer_update name=\"a\" file=\"\" order=1\n"
                                             "layer_query name=\"a\" result=&v color_at=1 point_x=0",
              "[error 101295]"}}) {
        SCOPED_TRACE(c.what);
        Game g("layers_errors");
        std::string text = c.code;
        // Declarations come before the start label.
        std::string decl;
        if (text.rfind("global", 0) == 0) {
            decl = text.substr(0, text.find('\n') + 1);
            text = text.substr(decl.size());
        }
        g.source(decl + "*SYSTEM_START\n" + text + "\nend_program\n");
        ASSERT_TRUE(g.play(10)) << g.compile.err;
        if (*c.expect) {
            EXPECT_NE(g.run.err.find(c.expect), std::string::npos) << g.run.err;
            EXPECT_EQ(g.run.status, 1);
        } else {
            EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
            EXPECT_EQ(g.run.status, 0);
        }
    }
}

TEST(Layers, ScreenshotThatCannotBeWritten)
{
    Game g("layers_shot");
    g.source("*SYSTEM_START\nend_program\n");
    const std::string file = g.root / "no/such/folder/shot.png";
    ASSERT_TRUE(g.play(5, {"--screenshot", file})) << g.compile.err;
    EXPECT_EQ(g.run.status, 1);
    EXPECT_NE(g.run.err.find("zarven: cannot write screenshot " + file + ": "), std::string::npos) << g.run.err;
}

TEST(Layers, DisplayPointQueriesFollowTheMouse)
{
    Game g("layers_mouse");
    g.file("back.bmp", solid(128, 32, BACK));
    // Each pixel tells where it is: red = x, green = y.
    g.file("dot.bmp", bmp(8, 8, 24, [](int x, int y) { return 0xff000033u | uint32_t(x) << 16 | uint32_t(y) << 8; }));
    g.file("input.txt", "2 mouse move 20 5\n");
    g.source(R"(
global int colour, alpha, outside, elsewhere
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1
layer_update name="g/" width=64 height=32 order=2 x=10
layer_update name="g/dot" file="dot.bmp" order=1 x=6 y=2
wait 3
layer_query name="g/dot" result=&colour screen_color=1
layer_query name="g/dot" result=&alpha screen_alpha=1
layer_query name="back" result=&outside screen_pixel=1 point_x=500 point_y=1
layer_query name="g/dot" result=&elsewhere screen_color=1 point_x=30 point_y=5
end_program
)");
    ASSERT_TRUE(g.play(30, {"--input", g.game + "/input.txt"})) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The mouse at (20, 5) is the dot's pixel (4, 3): the dot sits at
    // (6, 2) inside a set at (10, 0).
    EXPECT_EQ(g.value(1000), std::to_string(4 << 16 | 3 << 8 | 0x33).insert(0, "[") + "]");
    EXPECT_EQ(g.value(1001), "[255]");
    EXPECT_EQ(g.value(1002), "[-1]");  // outside the display
    EXPECT_EQ(g.value(1003), "[-1]");  // outside the layer
}

// The file command saves a layer as a bitmap in a folder it creates; a frame
// set shows its second frame with the mask as alpha, and reports its count.
TEST(Layers, SavedLayerAndFrameSet)
{
    Game g("layers_files");
    g.file("back.bmp", solid(128, 32, BACK));
    g.file("red.bmp", bmp(8, 4, 24, [](int x, int) { return x < 4 ? 0xffc82010u : 0xff2040e0u; }));
    // Two frames of flat grey, the second with a mask of 128.
    auto jpeg = [](uint32_t pixel) {
        PixelImage img;
        img.allocate(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                img.set_pixel(x, y, pixel);
        Bytes out;
        EXPECT_TRUE(encode_jpeg(img, 100, out));
        return out;
    };
    g.file("anim.zfs", build_frame_set({{jpeg(0xff202020), jpeg(0xff808080)}, {jpeg(0xffe0e0e0), jpeg(0xff808080)}},
                                       {7, 8, 9}));
    g.source(R"(
global int count = 0
global int third = 0
*SYSTEM_START
layer_update name="back" order=1 file="back.bmp"
layer_update name="red" order=2 file="red.bmp" x=100
file_operation folder="out" create_folder=1
file_operation path="out/saved" layer="red" bmp=1
layer_update name="movie" order=3 file="red.bmp"
frame_set_load name="movie" file="anim.zfs" frame=5
frame_set_query name="movie" result=&count frame_count=1
frame_set_query name="movie" result=&third header_value_3=1
)");
    ASSERT_TRUE(g.play(2, {"--screenshot-at", g.shot_option(2)}));
    EXPECT_EQ(g.run.status, 0) << g.run.err;

    PixelImage saved;
    ASSERT_TRUE(decode_bmp(read_file(g.game + "/out/saved.bmp"), saved).ok());
    ASSERT_EQ(saved.width, 8);
    EXPECT_EQ(saved.pixel(0, 0), 0xffc82010u);
    EXPECT_EQ(saved.pixel(7, 3), 0xff2040e0u);

    EXPECT_EQ(g.value(1000), "[2]");
    EXPECT_EQ(g.value(1001), "[9]");
    // Frame 5 is clamped to the last frame: grey 224 at alpha 128 over BACK.
    Picture shot(g.shot(2));
    ASSERT_TRUE(shot.ok);
    const Rgb p = shot.at(8, 8);
    for (auto [got, back] : {std::pair{p.r, 0x40}, {p.g, 0x80}, {p.b, 0xc0}})
        EXPECT_NEAR(got, over(back, 0xe0, 0x80), 3);
}

// A frame set file that is missing, or that is there but cannot be read,
// is reported with its name.
TEST(Layers, FrameSetFilesThatCannotBeRead)
{
    struct Case {
        const char* what;
        bool make_unreadable;
        const char* expect;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"missing", false, "[error 104060]"},
             {"unreadable", true, "[error 104010]"},
         }) {
        SCOPED_TRACE(c.what);
        Game g("layers_frame_set_read");
        g.file("red.bmp", solid(8, 4, 0xffc82010u));
        // A link to nowhere is listed in the folder but cannot be opened,
        // even by a privileged user.
        if (c.make_unreadable) {
            ASSERT_EQ(::symlink((g.game + "/nowhere.zfs").c_str(), (g.game + "/anim.zfs").c_str()), 0);
        }
        g.source(R"(
*SYSTEM_START
layer_update name="movie" order=1 file="red.bmp"
frame_set_load name="movie" file="anim.zfs" frame=0
end_program
)");
        ASSERT_TRUE(g.play(10)) << g.compile.err;
        EXPECT_EQ(g.run.err.rfind(c.expect, 0), 0u) << g.run.err;
        EXPECT_NE(g.run.err.find("anim.zfs"), std::string::npos) << g.run.err;
        EXPECT_EQ(g.run.status, 1);
    }
}

// The file command preloads an image or a sound into the cache group its
// argument gives; a preloaded file is still served after the file on disk
// is gone. There are four groups: group 5 preloads nothing.
TEST(Layers, FileCommandPreloadsImagesAndSounds)
{
    Game g("layers_preload");
    g.file("pic.bmp", solid(8, 4, 0xffc82010u));
    g.file("other.bmp", solid(8, 4, 0xffc82010u));
    g.file("se.wav", "RIFF....WAVE");
    g.source(R"(
global int width = 0
global int sound = 0
global int other = 0
*SYSTEM_START
file_operation path="pic.bmp" preload_image=2
file_operation path="se.wav" preload_sound=4
file_operation path="other.bmp" preload_image=5
file_operation path="pic.bmp" delete=1
file_operation path="se.wav" delete=1
file_operation path="other.bmp" delete=1
layer_update name="p" order=1 file="pic.bmp"
layer_query name="p" result=&width width=1
file_query sound="se" exists=1 result=&sound
file_query image="other" exists=1 result=&other
end_program
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err, "");
    for (const char* gone : {"pic.bmp", "se.wav", "other.bmp"})
        EXPECT_NE(::access((g.game + "/" + gone).c_str(), F_OK), 0) << gone;
    EXPECT_EQ(g.value(1000), "[8]");
    EXPECT_EQ(g.value(1001), "[1]");
    EXPECT_EQ(g.value(1002), "[0]");
}

// A ZCG picture whose magic is wrong is announced with "File Check Error."
// and still shown from the header as read.
TEST(Layers, ZcgWithWrongMagicIsAnnouncedAndShown)
{
    Game g("layers_zcg_magic");
    zv::writer::ZcgImage image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(8, 0xff30a050u);
    image.magic = std::string("XYZ\0", 4);
    // A packed picture keeps an ordinary name; its entry's kind says ZCG.
    auto pack = zv::writer::write_pack({{"pic.png", zv::writer::zcg(image), int(FileKind::Zcg)}}, {});
    ASSERT_TRUE(pack.ok());
    g.file("data.zpf", pack.value());
    g.source(R"(
*SYSTEM_START
layer_update name="pic" order=1 file="pic.png"
)");
    ASSERT_TRUE(g.play(2, {"--screenshot-at", g.shot_option(2)}));
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err, "[notice ]\nFile Check Error.\n");
    Picture shot(g.shot(2));
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.at(3, 1), (Rgb{0x30, 0xa0, 0x50}));
}
