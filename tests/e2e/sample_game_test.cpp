// The sample game (demo/src) played through headless as a player would,
// with --input: the keyboard, the mouse and a controller, along both
// answers of its choice to the credits. What the player reads comes back
// through --text-log, what they see through screenshots of known frames,
// the saves and the settings through the files the game writes; a second
// run in the same game folder finds the settings and the save of the first.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/run_zarven.h"
#include "graphics/image/image.h"
#include "support/json.h"

using namespace zv;
using namespace zv::test;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb rgb(uint32_t pixel) { return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)}; }

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

PixelImage picture(const std::string& path)
{
    PixelImage image;
    const Status decoded = decode_png(read_file(path), image);
    EXPECT_TRUE(decoded.ok()) << path;
    return image;
}

// Pixels in the rectangle that are brighter than `level` in all three
// colours: the ink of light text on a dark ground.
int bright_pixels(const PixelImage& image, int left, int top, int right, int bottom, int level = 200)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Rgb c = rgb(image.pixel(x, y));
            n += c.r > level && c.g > level && c.b > level;
        }
    return n;
}

// Pixels of the warm yellow (0xFFE080) of names and dates.
int yellow_pixels(const PixelImage& image, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Rgb c = rgb(image.pixel(x, y));
            n += c.r > 200 && c.g > 170 && c.b < 170;
        }
    return n;
}

bool same_pixels(const PixelImage& a, const PixelImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The values of each block of a save file, by block number, as zvtool
// save-dump shows them ("[3]", "[\"scene1\"]"), or "WxH" for a picture.
std::map<int, std::string> save_blocks(const std::string& path)
{
    std::map<int, std::string> out;
    const RunResult dump = run_zvtool({"save-dump", path, "--json"});
    EXPECT_EQ(dump.status, 0) << path << ": " << dump.err;
    std::string error;
    const std::optional<Json> json = parse_json(dump.out, error);
    if (!json || !json->member("blocks")) {
        ADD_FAILURE() << path << ": " << error << dump.out;
        return out;
    }
    for (const Json& block : json->member("blocks")->items) {
        const int dno = int(block.member("dno") ? block.member("dno")->integer : -1);
        if (const Json* values = block.member("values"))
            out[dno] = values->text();
        else if (block.member("width") && block.member("height"))
            out[dno] = std::to_string(block.member("width")->integer) + "x" +
                       std::to_string(block.member("height")->integer);
    }
    return out;
}

// The sample game as the build made it, copied into a folder of the test's
// own, so that its saves land there.
struct SampleGame {
    TempDir root{"sample_game"};
    std::string game = root / "game";

    SampleGame()
    {
        ::mkdir(game.c_str(), 0755);
        ::mkdir((game + "/zvbin").c_str(), 0755);
        for (const std::string folder : {"", "/zvbin"}) {
            DIR* dir = ::opendir((std::string(SAMPLE_GAME_DIR) + folder).c_str());
            if (!dir) {
                ADD_FAILURE() << "no sample game in " << SAMPLE_GAME_DIR;
                return;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name, from = std::string(SAMPLE_GAME_DIR) + folder + "/" + name;
                struct stat st {};
                if (::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    std::ofstream(game + folder + "/" + name, std::ios::binary) << read_file(from);
            }
            ::closedir(dir);
        }
    }

    // Plays `input` for up to `frames` frames; the screenshots of the given
    // frames land as shot<N>.png in `run`'s folder.
    // The whole window at the end of the run lands as window.png.
    RunResult play(const std::string& run, const std::string& input, int frames, const std::vector<int>& shots)
    {
        const std::string folder = root / run;
        ::mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/input.txt") << input;
        std::vector<std::string> args = {"--game", game, "--headless", "--frames", std::to_string(frames), "--input",
                                         folder + "/input.txt", "--text-log", folder + "/log.txt", "--date",
                                         "2026-04-01 09:05:00", "--screenshot-window", folder + "/window.png"};
        for (int f : shots) {
            args.push_back("--screenshot-at");
            args.push_back(std::to_string(f) + ":" + shot(run, f));
        }
        return run_zarven(args, isolated(root));
    }
    std::string shot(const std::string& run, int frame) const
    {
        return root / (run + "/shot" + std::to_string(frame) + ".png");
    }
    std::vector<std::string> log(const std::string& run) const { return lines_of(read_file(root / (run + "/log.txt"))); }
};

// The first play: the settings (text at once, music at 70 %, full screen) by
// keyboard,
// a start by mouse, a save into slot 1 at the third message, the first
// answer by controller, a load of slot 1 from the second scene, the first
// answer again, the credits, and "終わる" on the title.
const char* FIRST_PLAY = R"(# title: down to 設定, open it
40 key down Down
41 key up Down
50 key down Down
51 key up Down
60 key down Return
61 key up Return
# settings: text speed ふつう -> はやい -> すぐ, music 80 % -> 70 %, full
# screen, back
80 key down Right
81 key up Right
90 key down Right
91 key up Right
100 key down Down
101 key up Down
110 key down Left
111 key up Left
115 key down Down
116 key up Down
120 key down Down
121 key up Down
125 key down Return
126 key up Return
140 key down Escape
141 key up Escape
# title: はじめから by mouse
160 mouse move 150 250
161 mouse down left
162 mouse up left
# scene 1: the first message, then Hanako fades in with the second
240 mouse down left
241 mouse up left
300 mouse down left
301 mouse up left
# the third message: game menu, セーブ, slot 1
320 key down Escape
321 key up Escape
340 key down Return
341 key up Return
360 key down Return
361 key up Return
# the wind chime and the fourth message; the question, the choice by controller
380 mouse down left
381 mouse up left
400 pad 0 down a
401 pad 0 up a
420 pad 0 down a
421 pad 0 up a
440 pad 0 down a
441 pad 0 up a
# her answer; then the wipe to night, scene 2
460 mouse down left
461 mouse up left
# the game menu by the right button: ロード, slot 1
560 mouse down right
561 mouse up right
580 key down Down
581 key up Down
590 key down Return
591 key up Return
610 key down Return
611 key up Return
# back at the third message: on to the choice, the first answer by keyboard
700 mouse down left
701 mouse up left
720 mouse down left
721 mouse up left
740 mouse down left
741 mouse up left
760 key down Return
761 key up Return
780 mouse down left
781 mouse up left
870 mouse down left
871 mouse up left
920 mouse down left
921 mouse up left
940 mouse down left
941 mouse up left
# the credits end on a click; on the title, up to 終わる
1400 mouse down left
1401 mouse up left
1480 key down Up
1481 key up Up
1490 key down Return
1491 key up Return
)";

// The second play, in the same game folder: the settings screen shows the
// first play's settings, つづきから loads slot 1, the backlog opens with the
// wheel, the second answer by mouse, the credits, 終わる by controller.
const char* SECOND_PLAY = R"(# title: 設定, the cursor on the screen row as the first play left it
40 key down Down
41 key up Down
50 key down Down
51 key up Down
60 key down Return
61 key up Return
66 key down Down
67 key up Down
70 key down Down
71 key up Down
74 key down Down
75 key up Down
100 key down Escape
101 key up Escape
# つづきから, slot 1
120 key down Up
121 key up Up
130 key down Return
131 key up Return
160 key down Return
161 key up Return
# at the third message: the backlog opens with the wheel and closes with it
240 wheel 1
260 wheel -1
280 mouse down left
281 mouse up left
300 mouse down left
301 mouse up left
320 mouse down left
321 mouse up left
# the second answer by mouse
340 mouse move 300 244
345 mouse down left
346 mouse up left
370 mouse down left
371 mouse up left
460 mouse down left
461 mouse up left
480 mouse down left
481 mouse up left
# the credits end on Return; on the title 終わる by controller
900 key down Return
901 key up Return
980 pad 0 down dpup
981 pad 0 up dpup
990 pad 0 down a
991 pad 0 up a
)";

const std::vector<std::string> SCENE_1 = {
    "春の終わりの午後。丘の上には、やわらかい風が吹いていた。",
    "あ、来てくれたんだ。待ってたよ！",
    "この丘はね、夜になると星がとてもきれいに見えるの。",
    "どこかで風鈴が鳴った。",
    "……ねえ、今夜いっしょに星を見ない？",
};
const std::string ANSWER_1 = "ほんと？　じゃあ、日が暮れるまで待とう！";
const std::string ANSWER_2 = "そっか……。じゃあ、途中まで送っていくね。";
const std::vector<std::string> NIGHT_1 = {
    "日が沈み、空いっぱいに星が広がった。",
    "見て、流れ星！　……願いごと、できた？",
    "また来年も、ここでいっしょに見ようね。",
};
const std::vector<std::string> NIGHT_2 = {
    "帰り道、ふり返ると丘の上に星がひとつ光っていた。",
    "明日は、ちゃんと答えよう。そう思った。",
};
const std::string CREDITS = "星見の丘お話　　ハナコとあなた絵　　　make_art.cpp音楽　　make_sound.cpp動かす　zarven"
                            "遊んでくれて、ありがとう。";

// The game menu by controller start: the backlog and the settings open from
// it and close again (Escape, controller B), タイトルへ ends the story; a new
// story runs through its messages while Ctrl is held, up to the choice,
// where the second answer is taken.
const char* MENU_PLAY = R"(# はじめから; the first message shows at the normal speed
40 key down Return
41 key up Return
# game menu, three down to これまでの会話
200 pad 0 down start
201 pad 0 up start
220 key down Down
221 key up Down
225 key down Down
226 key up Down
230 key down Down
231 key up Down
240 key down Return
241 key up Return
# back to the menu, up to 設定
280 key down Escape
281 key up Escape
300 key down Up
301 key up Up
310 key down Return
311 key up Return
# back by controller B, down to タイトルへ
350 pad 0 down b
351 pad 0 up b
370 key down Down
371 key up Down
375 key down Down
376 key up Down
380 key down Return
381 key up Return
# はじめから again, then Ctrl held
480 key down Return
481 key up Return
560 key down Left Ctrl
800 key up Left Ctrl
820 key down Down
821 key up Down
830 key down Return
831 key up Return
)";

std::vector<std::string> menu_play_log()
{
    std::vector<std::string> lines = {SCENE_1[0]};
    lines.insert(lines.end(), SCENE_1.begin(), SCENE_1.end());
    lines.push_back(ANSWER_2);
    return lines;
}

// Hanako's face (chara.png at x 220, y 170) and a point of the sky.
constexpr int FACE_X = 320, FACE_Y = 236;
const Rgb FACE{250, 214, 180};

}  // namespace

TEST(SampleGame, BothAnswersPlayToTheCreditsWithSavesAndSettingsKept)
{
    SampleGame g;
    const PixelImage day = picture(g.game + "/bg_day.png"), night = picture(g.game + "/bg_night.png");

    // ---- The first play.
    const std::vector<int> first_shots = {35, 130, 230, 255, 280, 430, 540, 600, 690, 1300, 1900};
    const RunResult first = g.play("first", FIRST_PLAY, 2000, first_shots);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err.find("[error"), std::string::npos) << first.err;

    std::vector<std::string> expected = SCENE_1;
    expected.push_back(ANSWER_1);
    expected.push_back(NIGHT_1[0]);
    // The load goes back to the third message.
    expected.insert(expected.end(), SCENE_1.begin() + 2, SCENE_1.end());
    expected.push_back(ANSWER_1);
    expected.insert(expected.end(), NIGHT_1.begin(), NIGHT_1.end());
    expected.push_back(CREDITS);
    EXPECT_EQ(g.log("first"), expected);

    {
        SCOPED_TRACE("the title");
        const PixelImage title = picture(g.shot("first", 35));
        EXPECT_GT(bright_pixels(title, 60, 80, 330, 140, 180), 300) << "the name of the game";
        EXPECT_GT(bright_pixels(title, 96, 236, 220, 264), 100) << "はじめから";
    }
    {
        SCOPED_TRACE("the first scene");
        const PixelImage before = picture(g.shot("first", 230)), fading = picture(g.shot("first", 255)),
                         there = picture(g.shot("first", 280));
        EXPECT_TRUE(near(rgb(before.pixel(20, 20)), rgb(day.pixel(20, 20)), 0)) << "the day sky";
        EXPECT_TRUE(near(rgb(before.pixel(FACE_X, FACE_Y)), rgb(day.pixel(FACE_X, FACE_Y)), 0))
            << "Hanako is not there yet";
        // She fades in: half way her face is a mix of the sky and her.
        const Rgb mixed = rgb(fading.pixel(FACE_X, FACE_Y)), sky = rgb(day.pixel(FACE_X, FACE_Y));
        EXPECT_FALSE(near(mixed, sky, 10)) << mixed;
        EXPECT_FALSE(near(mixed, FACE, 10)) << mixed;
        EXPECT_TRUE(near(rgb(there.pixel(FACE_X, FACE_Y)), FACE, 0)) << rgb(there.pixel(FACE_X, FACE_Y));
        // The message window: the hill shows through its panel, the words
        // are drawn in it.
        const Rgb panel = rgb(there.pixel(30, 460)), hill = rgb(day.pixel(30, 460));
        EXPECT_FALSE(near(panel, hill, 4)) << panel;
        EXPECT_FALSE(near(panel, {0x10, 0x18, 0x30}, 4)) << "the panel is half transparent: " << panel;
        EXPECT_GT(bright_pixels(there, 40, 382, 600, 410), 200) << "the words";
        EXPECT_GT(yellow_pixels(there, 36, 352, 120, 378), 50) << "the name ハナコ";
    }
    {
        SCOPED_TRACE("the choice");
        const PixelImage choice = picture(g.shot("first", 430));
        EXPECT_TRUE(near(rgb(choice.pixel(20, 20)), rgb(day.pixel(20, 20)), 0)) << "the scene stays in sight";
        EXPECT_GT(bright_pixels(choice, 136, 160, 400, 190), 100) << "the first answer";
        EXPECT_GT(bright_pixels(choice, 136, 230, 400, 260), 100) << "the second answer";
        EXPECT_NE(choice.pixel(125, 155) & 0xFFFFFF, choice.pixel(125, 225) & 0xFFFFFF) << "the cursor on one";
    }
    {
        SCOPED_TRACE("the second scene, after the wipe");
        const PixelImage scene = picture(g.shot("first", 540));
        EXPECT_TRUE(near(rgb(scene.pixel(20, 20)), rgb(night.pixel(20, 20)), 0)) << "the night sky";
    }
    {
        SCOPED_TRACE("the load screen");
        const PixelImage load = picture(g.shot("first", 600));
        // Slot 1's thumbnail is the day scene made small: blue sky at its top.
        const Rgb thumb_sky = rgb(load.pixel(45, 80));
        EXPECT_GT(thumb_sky.b, thumb_sky.r + 40) << thumb_sky;
        EXPECT_GT(yellow_pixels(load, 180, 84, 600, 110), 200) << "the slot's date";
        EXPECT_GT(bright_pixels(load, 180, 120, 600, 146), 200) << "its first words";
        // Slot 2 is empty: a plain box.
        EXPECT_EQ(load.pixel(50, 200) & 0xFFFFFF, load.pixel(150, 280) & 0xFFFFFF);
    }
    {
        SCOPED_TRACE("after loading");
        const PixelImage loaded = picture(g.shot("first", 690));
        EXPECT_TRUE(near(rgb(loaded.pixel(20, 20)), rgb(day.pixel(20, 20)), 0)) << "the day again";
        EXPECT_TRUE(near(rgb(loaded.pixel(FACE_X, FACE_Y)), FACE, 0)) << "Hanako is there, as when saved";
        EXPECT_GT(bright_pixels(loaded, 40, 382, 600, 410), 200) << "the third message";
    }
    {
        SCOPED_TRACE("the credits");
        const PixelImage credits = picture(g.shot("first", 1300));
        EXPECT_EQ(credits.pixel(5, 5) & 0xFFFFFF, 0u);
        EXPECT_GT(bright_pixels(credits, 140, 0, 540, 480), 500) << "white credits on black";
    }
    EXPECT_FALSE(std::ifstream(g.shot("first", 1900)).good()) << "終わる ended the game before frame 1900";

    // What the first play wrote: the settings and slot 1.
    const auto config = save_blocks(g.game + "/save/config.sd");
    EXPECT_EQ(config, (std::map<int, std::string>{{1, "[3]"}, {2, "[7]"}, {3, "[8]"}, {4, "[1]"}}));
    // Full screen covers the headless desktop of 1920 x 1080.
    EXPECT_EQ(picture(g.root / "first/window.png").width, 1920);
    const auto slot = save_blocks(g.game + "/save/slot1.sd");
    EXPECT_EQ(slot, (std::map<int, std::string>{{1, "[\"scene1\"]"},
                                                {2, "[3]"},
                                                {3, "[0,0,0,0,0,0,0,0]"},
                                                {4, "[\"2026/04/01 09:05\"]"},
                                                {5, "[\"この丘はね、夜になると星がとても…\"]"},
                                                {6, "128x96"}}));

    // ---- The second play, in the same folder.
    const std::vector<int> second_shots = {80, 150, 250, 1100};
    const RunResult second = g.play("second", SECOND_PLAY, 1100, second_shots);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.find("[error"), std::string::npos) << second.err;

    expected = {SCENE_1.begin() + 2, SCENE_1.end()};
    expected.push_back(ANSWER_2);
    expected.insert(expected.end(), NIGHT_2.begin(), NIGHT_2.end());
    expected.push_back(CREDITS);
    EXPECT_EQ(g.log("second"), expected) << "the save of the first play, the text at once";

    EXPECT_TRUE(same_pixels(picture(g.shot("second", 80)), picture(g.shot("first", 130))))
        << "the settings screen shows the first play's settings";
    EXPECT_TRUE(same_pixels(picture(g.shot("second", 150)), picture(g.shot("first", 600))))
        << "the load screen shows the same slot 1";
    {
        SCOPED_TRACE("the backlog");
        const PixelImage backlog = picture(g.shot("second", 250));
        // Three lines so far (the first two passed over by the load): rows
        // of 84 pixels from y 52, the speaker above the words.
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE(row);
            const int words = bright_pixels(backlog, 40, 52 + row * 84 + 24, 630, 52 + row * 84 + 46);
            if (row < 3)
                EXPECT_GT(words, 100);
            else
                EXPECT_EQ(words, 0);
        }
    }
    EXPECT_FALSE(std::ifstream(g.shot("second", 1100)).good()) << "the game ended before frame 1100";
    EXPECT_EQ(picture(g.root / "second/window.png").width, 1920) << "the second play starts in full screen";
}

TEST(SampleGame, TheGameMenuOpensItsScreensAndCtrlRunsThroughMessages)
{
    SampleGame g;
    const RunResult run = g.play("menu", MENU_PLAY, 900, {260, 330, 450, 700});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("[error"), std::string::npos) << run.err;
    EXPECT_EQ(g.log("menu"), menu_play_log()) << "Ctrl ran through the messages; the second answer was chosen";

    const PixelImage backlog = picture(g.shot("menu", 260));
    EXPECT_GT(yellow_pixels(backlog, 24, 12, 300, 42), 100) << "the backlog's title";
    EXPECT_GT(bright_pixels(backlog, 40, 76, 630, 98), 100) << "the one line said";
    EXPECT_EQ(bright_pixels(backlog, 40, 160, 630, 182), 0) << "nothing more";

    const PixelImage settings = picture(g.shot("menu", 330));
    EXPECT_GT(yellow_pixels(settings, 40, 30, 300, 66), 100) << "the settings' title";
    for (int row = 0; row < 5; ++row)
        EXPECT_GT(bright_pixels(settings, 76, 108 + row * 56, 576, 136 + row * 56), 100) << "row " << row;

    const PixelImage title = picture(g.shot("menu", 450));
    EXPECT_GT(bright_pixels(title, 60, 80, 330, 140, 180), 300) << "back on the title";

    const PixelImage choice = picture(g.shot("menu", 700));
    EXPECT_GT(bright_pixels(choice, 136, 160, 400, 190), 100) << "Ctrl stopped at the choice";
}

// The same play in a real window on an X server of its own (Xvfb), at the
// real frame rate: the game reads the same input the same way.
TEST(SampleGame, PlaysInAWindowAsHeadless)
{
    if (::access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed (scripts/deps.sh installs it)";
    SampleGame g;
    const std::string folder = g.root / "window";
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/input.txt") << MENU_PLAY;
    RunOptions options = isolated(g.root);
    options.binary = "/usr/bin/xvfb-run";
    options.env["SDL_AUDIODRIVER"] = "dummy";
    options.timeout_ms = 120000;
    const RunResult run = run_zarven({"-a", "-s", "-screen 0 1280x1024x24", ZARVEN_BIN, "--game", g.game, "--frames",
                                      "900", "--input", folder + "/input.txt", "--text-log", folder + "/log.txt",
                                      "--screenshot-at", "450:" + folder + "/title.png"},
                                     options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(g.log("window"), menu_play_log());
    EXPECT_GT(bright_pixels(picture(folder + "/title.png"), 60, 80, 330, 140, 180), 300) << "back on the title";
}
