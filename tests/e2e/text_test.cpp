// Message text end to end: scripts compiled with zvtool show messages in a
// headless zarven; the pen positions come back through message_query, the
// reveal times from a task that watches the pen every frame, the keys from
// --input, the completed messages from --text-log. The default face is
// "ＭＳ ゴシック", a fixed-pitch face: a double-byte character is 20 pixels
// wide and a single-byte one 10 at the default size.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/run_zarven.h"
#include "graphics/image/image.h"

using namespace zv;
using namespace zv::test;

namespace {

// Wraps `ScriptGame` for these tests. `source` writes a project file with the screen size and the
// main script. `integers` and `integer` read dumped globals; the first global a script declares is
// number 1000, the next 1001, and so on.
struct Game : ScriptGame {
    using ScriptGame::ScriptGame;

    void source(const std::string& text, int width = 320, int height = 120) const
    {
        ScriptGame::source("project.zvp",
                           "width = " + std::to_string(width) + "\nheight = " + std::to_string(height) + "\n");
        ScriptGame::source("main.zvs", text);
    }
    std::vector<int64_t> integers(int number) const
    {
        std::vector<int64_t> out;
        // A variable missing from the dump gives an empty vector, which makes the size checks in
        // the tests fail instead of crashing.
        if (const DumpedVariable* v = vars.find(uint32_t(number)))
            for (const Json& j : v->values.items)
                out.push_back(j.integer);
        return out;
    }
    // -999 is returned when the variable is missing or not an integer, a value none of these tests
    // expect.
    int64_t integer(int number) const { return vars.integer(uint32_t(number)).value_or(-999); }
    std::string input(const std::string& events) const
    {
        // The events file is written under the test root, and its path is returned ready to follow
        // `--input`.
        const std::string path = root / "input.txt";
        std::ofstream(path) << events;
        return path;
    }
};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

}  // namespace

// A 200 x 50 message layer: the pen wraps at x = 180 (x + 2 + 20 >= 200),
// the last column is x = 160, "near the end" starts at x = 120, and a
// third line (y = 40) no longer fits.
TEST(Message, LineBreakingRules)
{
    struct Case {
        const char* name;
        // The pen position is expected after the whole text. For nine あ it is (20, 20): the ninth
        // character did not fit on the first line and starts the second.
        std::string text;  // "|" is a new line, "#" a new page
        int64_t x, y;
    };
    const Case cases[] = {
        {"an ordinary character in the last column moves on", repeat("あ", 9), 20, 20},
        {"。 in the last column stays", repeat("あ", 8) + "。", 180, 0},
        {"「 near the end starts a new line", repeat("あ", 6) + "「", 20, 20},
        {"an ordinary character near the end stays", repeat("あ", 6) + "い", 140, 0},
        {"！？ near the end stay together", repeat("あ", 7) + "！？", 180, 0},
        {"！ without ？ is an ordinary character", repeat("あ", 7) + "！あ", 20, 20},
        {"text past the bottom is dropped", "あ|あ|あああ|", 0, 60},
        {"text after a page break shows again", "あ|あ|あああ#い", 20, 0},
    };
    // Eight result slots, one per case. `done` becomes global 1002, which is set only after every
    // message has completed. A delay of 0 shows text at once.
    std::string script = "global int xs[8]\nglobal int ys[8]\nglobal int done = 0\n*SYSTEM_START\n"
                         "layer_update name=\"msg\" file=\"\" width=200 height=50 order=5\n"
                         "message_settings layer=\"msg\" mode=1 delay=0\n";
    int k = 0;
    for (const Case& c : cases) {
        // Each case starts on a new page, so its pen position does not depend on earlier cases.
        script += "message_settings new_page=1\n";
        std::string run;
        // Collects the characters between breaks into one `message_append_text`. It runs before
        // each break marker and once at the end, so the pieces keep their order.
        auto flush = [&] {
            if (!run.empty())
                script += "message_append_text \"" + run + "\"\n";
            run.clear();
        };
        // The text is split byte by byte. This works because "|" and "#" are ASCII, and in UTF-8
        // every byte of a multibyte character is 0x80 or above, so the split never falls inside a
        // character.
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == '|' || c.text[i] == '#') {
                flush();
                script += c.text[i] == '|' ? "message_settings new_line=1\n" : "message_settings new_page=1\n";
            } else {
                run += c.text[i];
            }
        }
        flush();
        // The pen is read only after `message_end`, once the case's text has been laid out.
        script += "message_end\nmessage_query result=&xs[" + std::to_string(k) + "] pen_x=1\n";
        script += "message_query result=&ys[" + std::to_string(k) + "] pen_y=1\n";
        ++k;
    }
    script += "done = 1\nend_program\n";
    Game g("text_breaking");
    g.source(script);
    ASSERT_TRUE(g.play(30)) << g.compile.err;
    // If a message never completed, `done` stays 0, and the per-case checks below would compare
    // meaningless values.
    ASSERT_EQ(g.integer(1002), 1) << "every message completes: " << g.run.err;
    const auto xs = g.integers(1000), ys = g.integers(1001);
    ASSERT_EQ(xs.size(), 8u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(xs[i], cases[i].x);
        EXPECT_EQ(ys[i], cases[i].y);
    }
}

// A watcher task reads the clock and the pen in every frame; the number of
// characters shown must be 1 + (time since the first) / delay, so that a
// frame that fell behind shows several at once.
TEST(Message, CharactersAppearAtTheirDelayUnderTheVirtualClock)
{
    struct Case {
        const char* name;
        int delay;
        std::string text;
        // The character width is in pixels: 20 for a double-byte character and 10 for a
        // single-byte one.
        int width;      // of one character
        // A single-byte character takes half the delay, so the first case steps 50 ms and the
        // second 25 ms.
        int step;       // milliseconds between two characters
    };
    const Case cases[] = {
        {"double-byte at the delay", 50, repeat("あ", 10), 20, 50},
        {"single-byte at half the delay", 50, "abcdefghij", 10, 25},
        {"several in one frame", 6, repeat("あ", 10), 20, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g(std::string("text_timing"));
        // The showing task has order 20 and the watcher order 10. For 40 frames the watcher
        // records `sys_elapsed_ms` into `t` and the pen x into `x` (globals 1000 and 1001). After
        // that, every task idles.
        g.source("global int t[40]\nglobal int x[40]\nglobal int i = 0\n*SYSTEM_START\n"
                 "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
                 "message_settings layer=\"msg\" mode=1 delay=" +
                 std::to_string(c.delay) +
                 "\n"
                 "task_control task=\"show\" label=\"show\" order=20\n"
                 "task_control task=\"poll\" label=\"poll\" order=10\n"
                 "loop -1\n    wait frames=1\nend\n"
                 "*show\nmessage_append_text \"" +
                 c.text +
                 "\"\nmessage_end\nloop -1\n    wait frames=1\nend\n"
                 "*poll\nloop 40\n    t[i] = sys_elapsed_ms\n    message_query result=&x[i] pen_x=1\n"
                 "    i += 1\n    wait frames=1\nend\nloop -1\n    wait frames=1\nend\n");
        ASSERT_TRUE(g.play(50)) << g.compile.err;
        const auto t = g.integers(1000), x = g.integers(1001);
        ASSERT_EQ(t.size(), 40u) << g.run.err;
        // The first frame with a nonzero pen is when the first character appeared. All times are
        // measured from it.
        size_t first = 0;
        while (first < x.size() && x[first] == 0)
            ++first;
        ASSERT_LT(first, x.size()) << "nothing was shown";
        bool several = false;
        int64_t last_count = 0;
        for (size_t f = first; f < x.size(); ++f) {
            // The expected count is capped at 10 characters. For example, with a 6 ms step, a
            // frame 17 ms after the first should show 1 + 17/6 = 3 characters, a pen x of 60.
            const int64_t expected = std::min<int64_t>(10, 1 + (t[f] - t[first]) / c.step);
            EXPECT_EQ(x[f], expected * c.width) << "frame " << f << " at " << t[f] - t[first] << " ms";
            // Records whether the count jumped by two or more between consecutive frames after the
            // first.
            several |= expected - last_count >= 2 && f > first;
            last_count = expected;
        }
        EXPECT_EQ(x.back(), 10 * c.width) << "the whole text was shown";
        // Only the 6 ms case has to show a frame catching up. The 25 and 50 ms cases may show one
        // character a frame.
        if (c.step < 16) {
            EXPECT_TRUE(several) << "a frame showed several characters";
        }
    }
}

namespace {

// "あい", a click wait, "うえ"; then the frame the task went on in.
const char* CLICK_SCRIPT = "global int done_frame = 0\nglobal int waiting = 0\nglobal int pen = 0\n"
                           "global int final_pen = 0\n*SYSTEM_START\n"
                           "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
                           "message_settings layer=\"msg\" mode=1 delay=0 advance_key_1=1\n"
                           "task_control task=\"poll\" label=\"poll\" order=10\n"
                           "message_append_text \"あい\"\n"
                           "message_settings click_wait=1\n"
                           "message_append_text \"うえ\"\n"
                           "message_end\n"
                           "done_frame = sys_frame_counter\n"
                           "message_query result=&final_pen pen_x=1\n"
                           "loop -1\n    wait frames=1\nend\n"
                           "*poll\nwait frames=20\nmessage_query result=&waiting waiting=1\n"
                           "message_query result=&pen pen_x=1\nloop -1\n    wait frames=1\nend\n";

}  // namespace

TEST(Message, ClickWaitHoldsUntilAClick)
{
    Game g("text_click");
    g.source(CLICK_SCRIPT);
    // The click is pressed at frame 30 and released at 31. `done_frame` must land between frames
    // 30 and 32, so the message went on only after the click.
    ASSERT_TRUE(g.play(60, {"--input", g.input("30 mouse down left\n31 mouse up left\n")})) << g.compile.err;
    EXPECT_EQ(g.integer(1001), 1) << "waiting at frame 20";
    // Two double-byte characters are 40 pixels, so the wait held after "あい" at frame 20.
    EXPECT_EQ(g.integer(1002), 40) << "two characters before the click wait";
    EXPECT_GE(g.integer(1000), 30) << "went on only after the click";
    EXPECT_LE(g.integer(1000), 32);
    // All four characters, 80 pixels, were shown once the message completed.
    EXPECT_EQ(g.integer(1003), 80);

    Game idle("text_click_idle");
    idle.source(CLICK_SCRIPT);
    ASSERT_TRUE(idle.play(60)) << idle.compile.err;
    // Without input, `done_frame` never gets set within 60 frames, because the click wait holds
    // forever.
    EXPECT_EQ(idle.integer(1000), 0) << "without a click the message never completes";
    EXPECT_EQ(idle.integer(1001), 1);
}

TEST(Message, SkipAndAdvanceKeysShowTheRestAtOnce)
{
    // A second a character: ten of them and a click wait would take ten
    // seconds and a click.
    const std::string script = "global int done_frame = 0\nglobal int pen = 0\n*SYSTEM_START\n"
                               "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
                               "message_settings layer=\"msg\" mode=1 delay=1000 advance_key_1=1 skip_key_1=17\n"
                               "message_append_text \"" +
                               repeat("あ", 5) + "\"\nmessage_settings click_wait=1\nmessage_append_text \"" +
                               repeat("い", 5) +
                               "\"\nmessage_end\ndone_frame = sys_frame_counter\n"
                               "message_query result=&pen pen_x=1\nend_program\n";
    struct Case {
        const char* name;
        std::string events;
        int64_t earliest, latest;
    };
    const Case cases[] = {
        // Held from frame 10: the first frame shows the rest up to the
        // click wait and passes it, the next the rest.
        {"a held skip key", "10 key down Left Ctrl\n", 10, 13},
        // Each click shows the rest of a part at once (in the next frame)
        // or passes the click wait.
        {"advance clicks", "10 mouse down left\n11 mouse up left\n20 mouse down left\n21 mouse up left\n"
                           "30 mouse down left\n31 mouse up left\n",
         30, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g("text_keys");
        g.source(script);
        ASSERT_TRUE(g.play(120, {"--input", g.input(c.events)})) << g.compile.err;
        EXPECT_GE(g.integer(1000), c.earliest) << g.run.err;
        EXPECT_LE(g.integer(1000), c.latest);
        // Ten double-byte characters at 20 pixels give a final pen x of 200 in both cases.
        EXPECT_EQ(g.integer(1001), 200);
    }
}

TEST(Message, TextLogWritesEachCompletedMessageAsOneLine)
{
    const char* script = "*SYSTEM_START\n"
                         "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
                         "message_settings layer=\"msg\" mode=1 delay=0 advance_key_1=1 end_new_line=1\n"
                         "message_append_text \"こんにちは\"\n"
                         "message_settings click_wait=1\n"
                         "message_append_text \"世界\"\n"
                         "message_settings new_page=1\n"
                         "message_append_value 42\n"
                         "message_end\n"
                         "message_append_text \"second line\"\n"
                         "message_end\n"
                         "end_program\n";
    Game g("text_log");
    g.source(script);
    const std::string log = g.root / "log.txt";
    ASSERT_TRUE(g.play(60, {"--input", g.input("10 mouse down left\n11 mouse up left\n"), "--text-log", log}))
        << g.compile.err;
    // A click wait and a new page do not split the log line. Each `message_end` writes one line,
    // holding the appended value as text.
    EXPECT_EQ(read_file(log), "こんにちは世界42\nsecond line\n");

    // Standard output, and the setting from zarven.ini.
    Game out("text_log_stdout");
    out.source(script);
    // Compiling and running are separate steps here so that zarven.ini can be written into the
    // game folder between them. "-" sends the log to standard output.
    ASSERT_TRUE(out.compile_sources()) << out.compile.err;
    std::ofstream(out.game + "/zarven.ini") << "text-log = -\n";
    out.run_game(60, {"--input", out.input("10 mouse down left\n11 mouse up left\n")});
    EXPECT_NE(out.run.out.find("こんにちは世界42\nsecond line\n"), std::string::npos) << out.run.out;

    // Held at its click wait, the first message is not written yet.
    Game held("text_log_held");
    held.source(script);
    const std::string held_log = held.root / "log.txt";
    // There is no input, so the first message stays at its click wait for all 30 frames and
    // nothing is logged.
    ASSERT_TRUE(held.play(30, {"--text-log", held_log})) << held.compile.err;
    EXPECT_EQ(read_file(held_log), "");
}

TEST(Message, HeadlessScreenshotShowsRealGlyphs)
{
    Game g("text_glyphs");
    g.source("*SYSTEM_START\n"
             "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5 x=10 y=10\n"
             "text_style_set color_1=0xFFFF00 color_2=0x00FFFF gradient=3\n"
             "message_settings layer=\"msg\" mode=1 delay=0\n"
             "message_append_text \"漢字とかな\"\n"
             "message_end\n"
             "wait frames=3\n"
             "end_program\n");
    const std::string shot = g.root / "shot.png";
    ASSERT_TRUE(g.play(20, {"--screenshot", shot})) << g.compile.err;
    PixelImage image;
    ASSERT_TRUE(decode_png(read_file(shot), image).ok());
    // Ink in the cells of the characters, none outside the layer.
    int ink = 0, outside = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Bits 8 to 15 hold the green channel. Both gradient colours, 0xFFFF00 and 0x00FFFF,
            // have full green, so every glyph pixel counts as bright whatever the gradient mixes.
            const uint32_t p = image.pixel(x, y);
            const bool bright = ((p >> 8) & 0xff) > 128;
            // The layer sits at (10, 10), and five double-byte characters of 20 pixels cover x 10
            // to 110 and y 10 to 30.
            if (x >= 10 && x < 110 && y >= 10 && y < 30)
                ink += bright;
            else
                outside += bright;
        }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(outside, 0);
}

TEST(TextStyle, SetAndQueryTheSlotsAndTheFontList)
{
    Game g("text_style");
    g.source("global int r[16]\nglobal str face\nglobal str p_face\nglobal int count\n*SYSTEM_START\n"
             "text_style_query result=&count family_count=1\n"
             "text_style_query result=&face face_name=1\n"
             "text_style_set family_name=\"ＭＳ Ｐゴシック\"\n"
             "text_style_query result=&p_face face_name=1\n"
             "text_style_set family_name=\"no such face\"\n"
             "text_style_query result=&r[0] non_japanese=1\n"
             "text_style_set size=30 height+=4 color_1=0x123456 color_2=-1 gradient=5 rotation=2 bold=1 "
             "transparent=1 antialias=0\n"
             "text_style_query result=&r[1] size=1\n"
             "text_style_query result=&r[2] height=1\n"
             "text_style_query result=&r[3] color_1=1\n"
             "text_style_query result=&r[4] color_2=1\n"
             "text_style_query result=&r[5] gradient=1\n"
             "text_style_query result=&r[6] rotation=1\n"
             "text_style_query result=&r[7] bold=1\n"
             "text_style_query result=&r[8] transparent=1\n"
             "text_style_query result=&r[9] antialias=1\n"
             "text_style_set size=200\ntext_style_set size+=100\n"
             "text_style_query result=&r[10] size=1\n"
             "text_style_set slot=3 size=10\n"
             "text_style_query result=&r[11] size=1\n"
             "text_style_set family=1 size=20 height=20\n"
             "text_style_query result=&r[12] char_width=1 character=\"あ\"\n"
             "text_style_query result=&r[13] char_width=1 character=\"a\"\n"
             "text_style_query result=&r[14] char_height=1 character=\"a\"\n"
             "text_style_query result=&r[15]\n"
             "end_program\n");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.err, "");
    EXPECT_GT(g.integer(1003), 16) << "the face names games ask for, then the installed families";
    EXPECT_EQ(g.vars.values(1001), "[\"ＭＳ ゴシック\"]") << "the default face";
    EXPECT_EQ(g.vars.values(1002), "[\"ＭＳ Ｐゴシック\"]") << "an unknown name leaves the face";
    // In order, these are: r0 is 0 once the unknown face is set; `height+=4` adds to the current
    // height, giving 24; `color_2=-1` reads back as -1; a size of 200 plus 100 reads back as 256;
    // the query after setting slot 3 still reads 256; あ is 20 wide, "a" 10 wide and 20 high; and a
    // query with no item gives 0.
    const std::vector<int64_t> expected{0,        30, 24, 0x123456, -1, 5, 2, 1, 1, 0,
                                        256, 256, 20, 10,       20, 0};
    EXPECT_EQ(g.integers(1000), expected);
}

TEST(TextStyle, ErrorsOfTheFamilyNumberAndTheMessage)
{
    struct Case {
        const char* name;
        std::string lines;
        const char* error;
    };
    const Case cases[] = {
        {"family below 1", "text_style_set family=0\n", "[error 101010]"},
        {"family above the count", "text_style_query result=&count family_count=1\n"
                                   "text_style_query result=&name face_name=1 family=count+1\n",
         "[error 101240]"},
        {"missing message layer", "message_settings layer=\"nothing\"\n", "[error 101250]"},
        {"message text too long", "loop 100\n    message_append_text \"" + repeat("0123456789", 10) + "\"\nend\n",
         "[error 102000]"},
        {"value too long", "name = \"" + repeat("0123456789", 103) + "\"\nmessage_append_value name\n",
         "[error 102030]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g("text_errors");
        // Every case gets a fresh game. `count` and `name` are declared for the cases that use
        // them, and the error only has to appear somewhere on standard error.
        g.source("global int count\nglobal str name\n*SYSTEM_START\n" + c.lines + "end_program\n");
        ASSERT_TRUE(g.play(10)) << g.compile.err;
        EXPECT_NE(g.run.err.find(c.error), std::string::npos) << g.run.err;
    }
}

TEST(Message, AppendedValuesAreFormattedByTheirType)
{
    Game g("text_values");
    g.source("global real half = 2.5\n*SYSTEM_START\n"
             "message_settings mode=1 delay=0\n"
             "message_append_value 40 + 2\n"
             "message_append_value half\n"
             "message_append_value \"x\\ty\"\n"
             "message_append_text \"。\"\n"
             "message_end\nend_program\n");
    const std::string log = g.root / "log.txt";
    ASSERT_TRUE(g.play(10, {"--text-log", log})) << g.compile.err;
    // The values are appended with no separator: the integer expression prints as 42, the real
    // prints with six decimals, and the tab in the string shows as a space in the log.
    EXPECT_EQ(read_file(log), "422.500000x y。\n") << g.run.err;
}

// With no Japanese font installed the text still draws with the faces that
// exist, and one notice names the packages to install.
TEST(Fonts, WithoutAJapaneseFontOneNoticeNamesThePackages)
{
    Game g("text_no_japanese");
    g.source("global int count\n*SYSTEM_START\n"
             "layer_update name=\"msg\" file=\"\" width=300 height=50 order=5\n"
             "text_style_query result=&count family_count=1\n"
             "message_settings layer=\"msg\" mode=1 delay=0\n"
             "message_append_text \"Hello\"\nmessage_end\nwait 2\nend_program\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string conf = g.root / "fonts.conf";
    // Fontconfig is limited to the DejaVu folder, with its cache kept under the test root, so no
    // Japanese face can be found.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                           "<cachedir>" +
                               std::string(g.root / "fc-cache") + "</cachedir>\n</fontconfig>\n";
    const std::string shot = g.root / "shot.png";
    RunOptions o = isolated(g.root);
    o.env["FONTCONFIG_FILE"] = conf;
    const RunResult r = run_zarven({"--game", g.game, "--headless", "--frames", "10", "--screenshot", shot,
                                    "--dump-vars", g.root / "vars.json"},
                                   o);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t notices = 0;
    // Each search starts one character past the last match, so every "[notice" is counted once.
    for (size_t at = r.err.find("[notice"); at != std::string::npos; at = r.err.find("[notice", at + 1))
        ++notices;
    EXPECT_EQ(notices, 1u) << r.err;
    EXPECT_NE(r.err.find("fonts-ipafont-gothic"), std::string::npos) << r.err;
    const VariableDump vars = read_variable_dump(g.root / "vars.json");
    // Even with only DejaVu installed, the family count must stay above 16.
    EXPECT_GT(vars.integer(1000).value_or(0), 16) << "the aliases stand for the faces that exist";
    PixelImage image;
    ASSERT_TRUE(decode_png(read_file(shot), image).ok());
    int ink = 0;
    // The layer has no position, so "Hello" (five single-byte characters, 50 pixels) lies inside
    // the top-left 60 by 20 pixels.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            ink += ((image.pixel(x, y) >> 8) & 0xff) > 128;
    EXPECT_GT(ink, 20) << "Latin text drew with DejaVu";
}

// The message layer's group deleted while a message shows: the message
// goes on without drawing and completes, and nothing is reported.
TEST(Message, ADeletedMessageLayerEndsTheMessageQuietly)
{
    Game g("text_deleted_layer");
    // Deleting the group "box/" at frame 3 also takes its child "box/msg". Twelve characters at a
    // 20 ms delay, about 240 ms, are still showing at that point.
    g.source("global int done = 0\n*SYSTEM_START\n"
             "layer_update name=\"box/\" width=300 height=60 order=5\n"
             "layer_update name=\"box/msg\" file=\"\" width=300 height=50 order=1\n"
             "message_settings layer=\"box/msg\" mode=1 delay=20\n"
             "task_control task=\"remover\" label=\"remover\" order=10\n"
             "message_append_text \"" +
             repeat("あ", 12) +
             "\"\nmessage_end\ndone = 1\nend_program\n"
             "*remover\nwait frames=3\nlayer_delete name=\"box/\"\nloop -1\n    wait frames=1\nend\n");
    ASSERT_TRUE(g.play(60)) << g.compile.err;
    EXPECT_EQ(g.integer(1000), 1);
    // The message must complete, setting `done`, with nothing at all on standard error.
    EXPECT_EQ(g.run.err, "");
}
