// The image command end to end: scripts compiled with zvtool process
// layers loaded from BMP files the test writes; zarven runs them headless
// and the layer queries and screenshots are checked against values worked
// out from the operations' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/image/image.h"
#include "zvwriter/image_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

// A ScriptGame that writes a 128 x 32 project around a script body and reads back dumped integers
// and screenshot paths. script() is called before play(), which compiles what it wrote.
struct Game : ScriptGame {
    using ScriptGame::ScriptGame;

    // `globals` declares the integer variables 1000, 1001, ... in order.
    void script(const std::string& globals, const std::string& body) const
    {
        ScriptGame::source("project.zvp", "width = 128\nheight = 32\n");
        // An empty `globals` leaves out the declaration line, as every Errors case does. The body
        // sits between the start label and end_program, so a test script needs neither.
        ScriptGame::source("main.zvs", (globals.empty() ? "" : "global int " + globals + "\n") + "*SYSTEM_START\n" +
                                           body + "\nend_program\n");
    }
    // values() gives the dump text in brackets, such as "[35]". The brackets are cut off and the
    // rest is parsed, so "[4]" gives 4. Text of two characters or fewer gives -999999, a value no
    // check here expects.
    int64_t value(int number) const
    {
        const std::string text = vars.values(uint32_t(number));
        return text.size() > 2 ? std::stoll(text.substr(1, text.size() - 2)) : -999999;
    }
    // The path handed to --screenshot-at for frame `frame`, under the game's root; shot(1) ends in
    // "shot1.png".
    std::string shot(int frame) const { return root / ("shot" + std::to_string(frame) + ".png"); }
};

// blue + 256 green + 65536 red, as the colour query gives it.
int64_t colour(uint32_t pixel) { return int64_t(pixel & 0xffffff); }
// The same v in red, green and blue: grey(63) is 0x3f3f3f and grey(255) is 0xffffff.
int64_t grey(int v) { return int64_t(v) * 0x010101; }

// A picture whose pixel (x, y) has red 16 x + 1 and green 16 y + 1.
uint32_t coded(int x, int y) { return 0xff000000u | uint32_t(16 * x + 1) << 16 | uint32_t(16 * y + 1) << 8; }

}  // namespace

TEST(ImageProcess, ColourSelectionOrderAndRegions)
{
    Game g("image_colour");
    // Red 0x20, green 0x40 and blue 0x80, shared by the three layers so that each operation is
    // checked from the same start.
    g.file("pic.bmp", solid(4, 4, 0xff204080));
    g.script("neg, bright, inside, outside, width, untouched",
             R"(layer_update name="a" file="pic.bmp" order=1
layer_update name="b" file="pic.bmp" order=2 x=8
layer_update name="c" file="pic.bmp" order=3 x=16
image_process source="a" negative=1
layer_query name="a" result=&neg color_at=1 point_x=3 point_y=3
image_process source="b" negative=1 brightness=1 param_1=200
layer_query name="b" result=&bright color_at=1 point_x=0 point_y=0
image_process source="c" destination="d" threshold=1 param_1=0 left=1 top=1 right=2 bottom=9
layer_query name="d" result=&inside color_at=1 point_x=2 point_y=3
layer_query name="d" result=&outside color_at=1 point_x=0 point_y=3
layer_query name="d" result=&width width=1
image_process source="c" saturation=1 param_1=0 left=1 top=1 right=2 bottom=2
layer_query name="c" result=&untouched width=1
)");
    // A false play() is reported with the compiler's stderr; the run's own errors are checked on
    // the next line.
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The negative takes 255 minus each channel: 0x20, 0x40 and 0x80 become 0xdf, 0xbf and 0x7f.
    EXPECT_EQ(g.value(1000), colour(0xdfbf7f));
    // Brightness is tested before the negative: c + 200 - 128.
    EXPECT_EQ(g.value(1001), colour(0x20 + 72) << 16 | (0x40 + 72) << 8 | (0x80 + 72));
    EXPECT_EQ(g.value(1002), grey(255));  // threshold 0: the region turns white
    // Column 0 lies left of the region that starts at left=1, so d keeps c's colour there.
    EXPECT_EQ(g.value(1003), colour(0x204080));
    EXPECT_EQ(g.value(1004), 4);          // the threshold keeps the full size
    EXPECT_EQ(g.value(1005), 2);          // saturation crops to the region
}

TEST(ImageProcess, ResizeAndRotate)
{
    Game g("image_geometry");
    // A 4 x 1 row where pixel x has red 16 x + 1 and green 1, so every column has its own colour.
    g.file("row.bmp", bmp(4, 1, 24, [](int x, int) { return coded(x, 0); }));
    // Black at x 0 and grey 200 (0xc8) at x 1: the two ends that the bilinear and supersampled
    // checks interpolate between.
    g.file("two.bmp", bmp(2, 1, 24, [](int x, int) { return x ? 0xffc8c8c8u : 0xff000000u; }));
    g.file("sq.bmp", bmp(3, 3, 24, coded));
    g.file("four.bmp", bmp(4, 4, 24, coded));
    // Uniform grey 100 (0x64), so any change under Lanczos comes from the filter's arithmetic, not
    // from neighbouring colours.
    g.file("grey.bmp", solid(4, 2, 0xff646464));
    // sq2, two2 and grey are each loaded just before their own operation, and sq and two are not
    // reused after theirs, so every check starts from the picture as loaded.
    g.script("nw, nh, n3, b1, b3, r00, r20, r02, f00, f11, f21, fw, cubic, super, lanczos",
             R"(layer_update name="row" file="row.bmp" order=1
layer_update name="two" file="two.bmp" order=1
layer_update name="sq" file="sq.bmp" order=1
layer_update name="four" file="four.bmp" order=1
image_process source="row" destination="big" resize_nearest=1 width=8 height=2
layer_query name="big" result=&nw width=1
layer_query name="big" result=&nh height=1
layer_query name="big" result=&n3 color_at=1 point_x=3 point_y=1
image_process source="two" resize_bilinear=1 width=5 height=1
layer_query name="two" result=&b1 color_at=1 point_x=1 point_y=0
layer_query name="two" result=&b3 color_at=1 point_x=3 point_y=0
image_process source="sq" destination="turned" rotate=1 param_1=90
layer_query name="turned" result=&r00 color_at=1 point_x=0 point_y=0
layer_query name="turned" result=&r20 color_at=1 point_x=2 point_y=0
layer_query name="turned" result=&r02 color_at=1 point_x=0 point_y=2
image_process source="four" rotate=1 param_1=30
layer_query name="four" result=&f00 color_at=1 point_x=0 point_y=0
layer_query name="four" result=&f11 color_at=1 point_x=1 point_y=1
layer_query name="four" result=&f21 color_at=1 point_x=2 point_y=1
layer_query name="four" result=&fw width=1
layer_update name="sq2" file="sq.bmp" order=1
image_process source="sq2" resize_bicubic=1 width=3 height=3
layer_query name="sq2" result=&cubic color_at=1 point_x=2 point_y=1
layer_update name="two2" file="two.bmp" order=1
image_process source="two2" resize_supersampled=1 width=1 height=1
layer_query name="two2" result=&super color_at=1 point_x=0 point_y=0
layer_update name="grey" file="grey.bmp" order=1
image_process source="grey" resize_lanczos=1 width=4 height=2
layer_query name="grey" result=&lanczos color_at=1 point_x=1 point_y=1
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The width and height are taken exactly as given in the command.
    EXPECT_EQ(g.value(1000), 8);
    EXPECT_EQ(g.value(1001), 2);
    EXPECT_EQ(g.value(1002), colour(coded(1, 0)));  // output column 3 takes (3 * 32768) >> 16 = 1
    // Bilinear 2 -> 5: fractions 64 and 192 sharpen to 48 and 208.
    EXPECT_EQ(g.value(1003), grey(200 * 48 / 256));
    // Truncated, 200 * 48 / 256 is 37 and 200 * 208 / 256 is 162.
    EXPECT_EQ(g.value(1004), grey(200 * 208 / 256));
    // A quarter turn: result (x, y) = source (2 - y, x).
    EXPECT_EQ(g.value(1005), colour(coded(2, 0)));
    // Result (2, 0) reads source (2 - 0, 2), the bottom-right corner.
    EXPECT_EQ(g.value(1006), colour(coded(2, 2)));
    // Result (0, 2) reads source (2 - 2, 0), the top-left corner.
    EXPECT_EQ(g.value(1007), colour(coded(0, 0)));
    // 30 degrees by the 16.16 formula about (2, 2).
    const double rad = 30 * 3.1415926535 / 180;
    // Cosine and sine in 16.16 fixed point, truncated: c is 56755 and s lies next to 32768.
    const int64_t c = int64_t(std::cos(rad) * 65536), s = int64_t(std::sin(rad) * 65536);
    // A result pixel reads the source pixel at the floor of the rotated point, and one that falls
    // off the source is expected as 0. For (0, 0), sx = (131072 - 113510 + 2 s) >> 16 = 1 and sy =
    // (131072 - 2 s - 113510) >> 16 = -1, so that corner is 0.
    auto rotated = [&](int x, int y) -> int64_t {
        const int64_t sx = (2 * 65536 + c * (x - 2) - s * (y - 2)) >> 16;
        const int64_t sy = (2 * 65536 + s * (x - 2) + c * (y - 2)) >> 16;
        return sx >= 0 && sx < 4 && sy >= 0 && sy < 4 ? colour(coded(int(sx), int(sy))) : 0;
    };
    EXPECT_EQ(g.value(1008), rotated(0, 0));
    EXPECT_EQ(g.value(1009), rotated(1, 1));
    EXPECT_EQ(g.value(1010), rotated(2, 1));
    // The rotation keeps the source's 4 x 4 size.
    EXPECT_EQ(g.value(1011), 4);
    EXPECT_EQ(g.value(1012), colour(coded(2, 1)));  // bicubic at the own size copies
    EXPECT_EQ(g.value(1013), grey(100));            // (0 + 200 + 1) >> 1 of the two columns
    // Lanczos at the own size: each pass gives trunc(65536 v / 65537).
    EXPECT_EQ(g.value(1014), grey(98));
}

TEST(ImageProcess, PasteCrossFadeAndRuleOnScreen)
{
    Game g("image_combine");
    g.file("back.bmp", solid(128, 32, 0xff000000));
    g.file("blue.bmp", solid(8, 8, 0xff0000ff));
    g.file("red.bmp", solid(4, 4, 0xffff0000));
    g.file("black.bmp", solid(2, 2, 0xff000000));
    g.file("white.bmp", solid(2, 2, 0xffffffff));
    // Column 0 is pure blue 255 and column 1 is black with blue 0, the two extreme rule weights.
    g.file("rule.bmp", bmp(2, 2, 24, [](int x, int) { return x ? 0xff000000u : 0xff0000ffu; }));
    // The first paste names "red" before any layer has that name, and the Errors test expects
    // nothing reported for a missing source. So only the second paste, made after red is loaded
    // hidden, shows on screen.
    g.script("fade, rule0, rule1",
             R"(layer_update name="back" file="back.bmp" order=1
layer_update name="dst" file="blue.bmp" order=2
image_process source="red" destination="dst" paste=1 left=-2 top=6
layer_update name="red" file="red.bmp" order=9 visible=0
image_process source="red" destination="dst" paste=1 left=-2 top=6
layer_update name="black" file="black.bmp" order=9 visible=0
layer_update name="white" file="white.bmp" order=9 visible=0
layer_update name="rule" file="rule.bmp" order=9 visible=0
layer_update name="fade" file="black.bmp" order=3 x=16
image_process source="black" destination="white" extra_1="fade" cross_fade=1 param_1=63
layer_query name="fade" result=&fade color_at=1 point_x=1 point_y=1
layer_update name="ruled" file="black.bmp" order=4 x=24
image_process source="black" destination="white" extra_1="rule" extra_2="ruled" rule_transition=1 param_1=128 param_2=256
layer_query name="ruled" result=&rule0 color_at=1 point_x=0 point_y=0
layer_query name="ruled" result=&rule1 color_at=1 point_x=1 point_y=0
wait 2
)");
    // The screenshot is taken at frame 1; the script's closing wait 2 keeps the game running past
    // that frame.
    ASSERT_TRUE(g.play(10, {"--screenshot-at", "1:" + g.shot(1)})) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // 64 / 256 of the way from black to white.
    EXPECT_EQ(g.value(1000), grey(63));
    // Progress 128 with a hard edge: rule blue 255 weighs 256 (the first
    // layer), blue 0 weighs 0 (the second).
    EXPECT_EQ(g.value(1001), 0);
    // Rule column 1 has blue 0, so that pixel is all second layer, which is white.
    EXPECT_EQ(g.value(1002), grey(255));

    PixelImage shot;
    // The frame-1 screenshot, decoded so that pixels can be checked by screen position.
    ASSERT_TRUE(decode_png(read_file(g.shot(1)), shot).ok());
    // The paste at (-2, 6) keeps only the red source's right half of its
    // top two rows, at columns 0 and 1 of the last two rows.
    EXPECT_EQ(shot.pixel(0, 6) & 0xffffff, 0xff0000u);
    EXPECT_EQ(shot.pixel(1, 7) & 0xffffff, 0xff0000u);
    // Column 2 is past the two pasted columns, so dst's blue shows there.
    EXPECT_EQ(shot.pixel(2, 6) & 0xffffff, 0x0000ffu);
    // Row 5 is above top=6, so it stays blue.
    EXPECT_EQ(shot.pixel(0, 5) & 0xffffff, 0x0000ffu);
    // x 17 falls inside the fade layer placed at x=16 over the black back, so the screen shows the
    // cross fade's grey 63.
    EXPECT_EQ(shot.pixel(17, 1) & 0xffffff, 0x3f3f3fu);
}

TEST(ImageProcess, TrimCanvasAndSwap)
{
    Game g("image_restructure");
    // Opaque only at columns 2..3, rows 1..2 of a 6 x 5 picture.
    g.file("spot.bmp", bmp(6, 5, 32, [](int x, int y) {
               // Alpha 0 everywhere else, so trimming leaves only the 2 x 2 opaque spot.
               return x >= 2 && x <= 3 && y >= 1 && y <= 2 ? 0xff102030u : 0x00000000u;
           }));
    g.file("a.bmp", solid(2, 2, 0xffaa0000));
    g.file("b.bmp", solid(3, 3, 0xff00bb00));
    g.script("tw, th, ew, eh, sa, sx, sw, back",
             R"(layer_update name="spot" file="spot.bmp" order=1
image_process source="spot" destination="trimmed" trim=1 param_1=15
layer_query name="trimmed" result=&tw width=1
layer_query name="trimmed" result=&th height=1
image_process source="trimmed" extend_canvas=1 left=1 top=2 right=3 bottom=0
layer_query name="trimmed" result=&ew width=1
layer_query name="trimmed" result=&eh height=1
layer_update name="a" file="a.bmp" order=2 x=10
layer_update name="b" file="b.bmp" order=3 x=20
image_process source="a" destination="b" swap=1
layer_query name="a" result=&sa color_at=1 point_x=0 point_y=0
layer_query name="a" result=&sx x=1
layer_query name="a" result=&sw width=1
image_process source="a" destination="b" swap=1
layer_query name="a" result=&back color_at=1 point_x=0 point_y=0
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The width of the opaque spot.
    EXPECT_EQ(g.value(1000), 2);
    EXPECT_EQ(g.value(1001), 2);
    // left and right add 1 and 3 columns to the width of 2.
    EXPECT_EQ(g.value(1002), 1 + 3 + 2);
    // top adds 2 rows and bottom adds none to the height of 2.
    EXPECT_EQ(g.value(1003), 2 + 0 + 2);
    EXPECT_EQ(g.value(1004), 0x00bb00);  // "a" shows b's picture ...
    EXPECT_EQ(g.value(1005), 10);        // ... at a's position
    // The width comes with b's picture: 3, not a's 2.
    EXPECT_EQ(g.value(1006), 3);
    EXPECT_EQ(g.value(1007), 0xaa0000);  // swapping twice restores
}

TEST(ImageProcess, LayerSetSourceIsComposedFirst)
{
    Game g("image_set");
    // The dot at (3, 1) in the 6 x 4 set covers x 3..4 and y 1..2, so (4, 2) is inside it and (0,
    // 0) is not.
    g.file("dot.bmp", solid(2, 2, 0xff204080));
    g.script("inside, outside, width",
             R"(layer_update name="set/" width=6 height=4 order=1
layer_update name="set/dot" file="dot.bmp" order=1 x=3 y=1
image_process source="set/" destination="flat" negative=1
layer_query name="flat" result=&inside color_at=1 point_x=4 point_y=2
layer_query name="flat" result=&outside color_at=1 point_x=0 point_y=0
layer_query name="flat" result=&width width=1
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // The dot's colour negated: 0x204080 becomes 0xdfbf7f.
    EXPECT_EQ(g.value(1000), colour(0xdfbf7f));
    EXPECT_EQ(g.value(1001), grey(255));  // the set's cleared canvas, negated
    // The composed result has the set's 6-pixel width, not the dot's 2.
    EXPECT_EQ(g.value(1002), 6);
}

// A line of text goes into the source with the style of the slot argument
// 62 names, from the region's corner, each character after the last.
TEST(ImageProcess, TextLineDrawsWithTheSlotStyleAndAdvances)
{
    Game g("image_text");
    // A 64 x 32 picture of 0x112233, wide enough for two characters of size 20 drawn from left=2.
    g.file("a.bmp", solid(64, 32, 0xff112233));
    g.script("first, second, untouched, slot_zero",
             "layer_update name=\"a\" file=\"a.bmp\" order=1\n"
             "text_style_set slot=1 color_1=0xFF0000 color_2=0xFF0000 antialias=0 size=20 height=20\n"
             "image_process source=\"a\" text=\"■■\" draw_text=1 text_style=1 left=2 top=4\n"
             "layer_query name=\"a\" result=&first color_at=1 point_x=12 point_y=14\n"
             "layer_query name=\"a\" result=&second color_at=1 point_x=32 point_y=14\n"
             "layer_query name=\"a\" result=&untouched color_at=1 point_x=60 point_y=30\n"
             "text_style_query color_1=1 result=&slot_zero");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    // (12, 14) lies inside the first character drawn from (2, 4), so it takes the red of colour_1.
    EXPECT_EQ(g.value(1000), 0xff0000);
    // (32, 14) lies further right, inside the second character, which shows the line advanced past
    // the first.
    EXPECT_EQ(g.value(1001), 0xff0000);
    // The bottom-right corner is beyond the text and keeps the picture's colour.
    EXPECT_EQ(g.value(1002), colour(0xff112233));
    EXPECT_NE(g.value(1003), 0xff0000);  // slot 0 kept its own colour
}

TEST(ImageProcess, TallCanvasesHaveNoHeightLimitUpToTwoGibibytesOfPixels)
{
    Game g("image_tall");
    g.file("a.bmp", solid(4, 4, 0xff112233));
    // Extending right by 12 and down by 8189 turns the 4 x 4 picture into 16 x 8193.
    g.script("width, height, bottom, reached", R"(layer_update name="a" file="a.bmp" order=1
image_process source="a" destination="tall" extend_canvas=1 right=12 bottom=8189
layer_query name="tall" result=&width width=1
layer_query name="tall" result=&height height=1
layer_query name="tall" result=&bottom color_at=1 point_x=15 point_y=8192
reached = 1
image_process source="a" extend_canvas=1 right=8188 bottom=69996
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.value(1000), 16);
    EXPECT_EQ(g.value(1001), 8193);
    EXPECT_EQ(g.value(1002), colour(0x00808080));  // the canvas' fill
    // reached is set only after the first, tall extension, so a 1 shows the script got past it.
    EXPECT_EQ(g.value(1003), 1);
    // 8192 x 70000 pixels would take more than 2 GiB: the memory notice and
    // its error, before anything of that size is asked for.
    EXPECT_NE(g.run.err.find("メモリ確保エラーです。[](8192, 70000)"), std::string::npos) << g.run.err;
    EXPECT_NE(g.run.err.find("[error 104030]"), std::string::npos) << g.run.err;
    // The other size message must not appear: the memory notice is the report that stops the run.
    EXPECT_EQ(g.run.err.find("ＣＧサイズが大きすぎます。"), std::string::npos) << g.run.err;
    // The reported error ends the run with status 1.
    EXPECT_EQ(g.run.status, 1);
    // 8192 x 70000 is 573,440,000 pixels. A peak under 512 MiB (peak_memory_kib counts KiB) shows
    // that no buffer of that size was taken.
    EXPECT_LT(g.run.peak_memory_kib, 512 * 1024);
}

TEST(ImageProcess, Errors)
{
    // One script line and the report it should give. Every case runs in a fresh game with the same
    // 4 x 4 layer "a".
    struct Case {
        const char* what;
        const char* code;
        const char* expect;  // on stderr; empty: nothing reported
    };
    for (const Case& c : std::initializer_list<Case>{
             {"parameter out of range", "image_process source=\"a\" brightness=1 param_1=257", "[error 101000]"},
             {"negative parameter", "image_process source=\"a\" negative=1 param_1=-1", "[error 101000]"},
             {"resize to width 0", "image_process source=\"a\" resize_nearest=1 width=0 height=4", "[error 101000]"},
             {"resize too high", "image_process source=\"a\" resize_bilinear=1 width=4 height=8193", "[error 101000]"},
             {"rotation with a region", "image_process source=\"a\" rotate=1 left=0 param_1=5", "[error 101282]"},
             {"mosaic with a region", "image_process source=\"a\" mosaic=1 right=1", "[error 101283]"},
             {"scatter with a region", "image_process source=\"a\" scatter=1 top=1", "[error 101284]"},
             {"swap with a region", "image_process source=\"a\" destination=\"b\" swap=1 top=1", "[error 101281]"},
             {"swap without destination", "image_process source=\"a\" swap_pictures=1", "[error 101297]"},
             {"paste without destination", "image_process source=\"a\" paste=1", "[error 101298]"},
             {"copy without destination", "image_process source=\"a\" copy_with_attributes=1", "[error 101296]"},
             {"extra layer set", "image_process source=\"a\" destination=\"g/\" negative=1", "[error 101291]"},
             {"trim sides beyond 15", "image_process source=\"a\" trim=1 param_1=16", "[error 101000]"},
             {"too wide a canvas", "image_process source=\"a\" extend_canvas=1 left=9000", "[error 100010]"},
             {"missing source", "image_process source=\"nothing\" negative=1", ""},
             {"own value beyond every method", "image_process source=\"a\" resize_bilinear=2147483647 width=2 height=2", ""},
             {"rotation method beyond every method", "image_process source=\"a\" rotate=2147483647 param_1=9", ""},
             {"text line without a text", "image_process source=\"a\" draw_text=1", ""},
             {"no selector", "image_process source=\"a\" destination=\"b\"", ""},
             {"paste outside", "image_process source=\"a\" destination=\"b\" paste=1 left=-100 top=900", ""},
             {"empty canvas", "image_process source=\"a\" extend_canvas=1 left=-4", ""}}) {
        // Labels any failure below with the case's description.
        SCOPED_TRACE(c.what);
        Game g("image_errors");
        g.file("a.bmp", solid(4, 4, 0xff112233));
        // With empty globals the script holds only the layer load and the case's command.
        g.script("", std::string("layer_update name=\"a\" file=\"a.bmp\" order=1\n") + c.code);
        ASSERT_TRUE(g.play(10)) << g.compile.err;
        // A non-empty expect means the command must report that code and stop the run with status
        // 1.
        if (*c.expect) {
            EXPECT_NE(g.run.err.find(c.expect), std::string::npos) << g.run.err;
            EXPECT_EQ(g.run.status, 1);
        } else {
            // An empty expect asks only that no "[error" text reached stderr; the run status is
            // not checked.
            EXPECT_EQ(g.run.err.find("[error"), std::string::npos) << g.run.err;
        }
    }
}
