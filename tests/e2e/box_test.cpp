// Boxes in a window, run by the real zarven: drawn by the engine over the
// game's dimmed picture (--screenshot-window), answered by Return, Escape,
// the arrows and "dismiss" with the values scripts expect, taken down by
// --frames, the notice of a missing sound device, and the no-game box.
// The runs use SDL's dummy video driver (the real windowed code, no
// display); box_x11_test.cpp repeats what needs a real X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/box_pictures.h"
#include "e2e/fixture_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/image/image.h"

using namespace zv;
using namespace zv::test;

namespace {

std::string write_events(const ScriptGame& g, std::string_view events)
{
    const std::string path = g.root / "input.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(events.data(), 1, events.size(), f);
    std::fclose(f);
    return path;
}

// A run in a window of SDL's dummy video driver, without a sound device.
void run_windowed(ScriptGame& g, int frames, const std::vector<std::string>& extra = {},
                  const std::map<std::string, std::string>& env = {})
{
    const std::string dump = g.root / "vars.json";
    std::vector<std::string> args = {"--game", g.game, "--frames", std::to_string(frames), "--dump-vars", dump};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions o = isolated(g.root);
    o.env["SDL_VIDEODRIVER"] = "dummy";
    o.env["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [k, v] : env)
        o.env[k] = v;
    g.run = run_zarven(args, o);
    g.vars = read_variable_dump(dump);
}

}  // namespace

// Each box is answered by keys of --input while it holds the frame; the
// results are the buttons' values (OK 1, Cancel 2; Yes 1, No 2, Cancel 3),
// and the keys that answered never reach the game.
TEST(Boxes, ReturnEscapeArrowsAndDismissAnswerWithTheButtonsValues)
{
    ScriptGame g("box_keys");
    g.source("main.zvs", R"(
global int r[10]
global int return_held = -1, last_key = -1
*SYSTEM_START
message_dialog caption="a" text="Return on the first button" yes_no=1 result=&r[0]
message_dialog caption="b" text="Return on the default" yes_no=1 default_button=2 result=&r[1]
message_dialog caption="c" text="Escape is No" yes_no=1 result=&r[2]
message_dialog caption="d" text="Escape is Cancel" yes_no_cancel=1 result=&r[3]
message_dialog caption="e" text="Escape is Cancel" ok_cancel=1 result=&r[4]
message_dialog caption="f" text="Escape on OK alone" result=&r[5]
message_dialog caption="g" text="Right then Return" ok_cancel=1 result=&r[6]
message_dialog caption="h" text="dismiss" yes_no_cancel=1 result=&r[7]
message_dialog caption="i" text="Tab wraps" ok_cancel=1 result=&r[8]
message_dialog caption="j" text="Left from Yes wraps to Cancel" yes_no_cancel=1 result=&r[9]
wait 2
return_held = sys_key_counter[13]
last_key = sys_last_key
wait 200
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string events = write_events(g, "3 key down Return\n"
                                               "5 key down Return\n"
                                               "7 key down Escape\n"
                                               "9 key down Escape\n"
                                               "11 key down Escape\n"
                                               "13 key down Escape\n"
                                               "15 key down Right\n15 key down Return\n"
                                               "17 dismiss\n"
                                               "19 key down Tab\n19 key down Tab\n19 key down Return\n"
                                               "21 key down Left\n21 key down Return\n");
    run_windowed(g, 60, {"--input", events});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[1,2,2,3,2,1,2,3,1,3]");
    ASSERT_TRUE(g.vars.integer(1001).has_value());
    EXPECT_LE(*g.vars.integer(1001), 0) << "Return, which closed boxes, is not held for the game";
    EXPECT_EQ(g.vars.values(1002), "[0]") << "no key reached the game's last-key signal";
    EXPECT_EQ(g.run.err.find("[question"), std::string::npos) << "the window answers, not stderr: " << g.run.err;
}

// The box is drawn in the window over the game's picture, which is dimmed;
// the run that ends at --frames with the box open shows it in the picture.
TEST(Boxes, WindowScreenshotShowsTheOpenBoxOverTheDimmedPicture)
{
    ScriptGame g("box_picture");
    g.source("main.zvs", R"(
global int answer = -1
*SYSTEM_START
layer_update name="back" file="back.bmp" order=1
wait 2
message_dialog caption="確認" text="セーブデータを上書きします。よろしいですか？\nKen の記録は消えます。" yes_no=1 icon=2 result=&answer
end_program
)");
    g.file("back.bmp", solid(640, 480, 0xff204060));
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string window = g.root / "window.png", game = g.root / "game.png";
    run_windowed(g, 12, {"--screenshot-window", window, "--screenshot", game});
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[2]") << "a box taken down by the end of the run answers No";
    PixelImage win, pic;
    ASSERT_TRUE(decode_png(read_file(window), win).ok());
    ASSERT_TRUE(decode_png(read_file(game), pic).ok());
    ASSERT_EQ(win.width, 640);
    ASSERT_EQ(win.height, 480);
    EXPECT_EQ(pic.pixel(5, 5) & 0xFFFFFF, 0x204060u) << "the game's own picture has no box";
    EXPECT_EQ(win.pixel(5, 5) & 0xFFFFFF, 0x102030u) << "the game's picture is dimmed around the box";
    const BoxPicture box = find_box(win);
    ASSERT_TRUE(box.found) << "a caption bar in the window picture";
    EXPECT_LE(box.width, 640 * 8 / 10);
    EXPECT_GT(box.caption_ink, 20) << "the caption's glyphs";
    EXPECT_GT(box.text_ink, 200) << "two lines of text";
    EXPECT_EQ(box.buttons, 2) << "Yes and No";
    EXPECT_TRUE(box.icon) << "the question sign";
}

// With sound mode 1 and no sound device the notice is shown once, in the
// box, and the game then runs silent.
TEST(Boxes, NoSoundDeviceGivesOneNoticeAndTheGameRunsSilent)
{
    ScriptGame g("box_no_device");
    g.source("project.zvp", "width = 320\nheight = 240\nsound = 1\n");
    g.source("main.zvs", R"(
global int frames = 0
*SYSTEM_START
while 1
    frames += 1
    wait 1
end
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::map<std::string, std::string> no_device = {{"SDL_AUDIODRIVER", "no-such-driver"}};
    // Unanswered, the notice holds the start until the run's end.
    const std::string open = g.root / "open.png";
    run_windowed(g, 8, {"--screenshot-window", open}, no_device);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.vars.values(1000), "[0]") << "no frame ran while the notice was open";
    PixelImage win;
    ASSERT_TRUE(decode_png(read_file(open), win).ok());
    const BoxPicture box = find_box(win);
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.buttons, 1) << "OK";
    EXPECT_GT(box.text_ink, 200);
    // Return answers it; the game runs its frames without sound.
    const std::string events = write_events(g, "1 key down Return\n");
    const std::string after = g.root / "after.png";
    run_windowed(g, 20, {"--input", events, "--screenshot-window", after}, no_device);
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    ASSERT_TRUE(g.vars.integer(1000).has_value());
    EXPECT_GE(*g.vars.integer(1000), 15);
    ASSERT_TRUE(decode_png(read_file(after), win).ok());
    EXPECT_FALSE(find_box(win).found) << "one notice, answered";
}

// In a run with a window, boxes never go to stderr; headless runs write them
// there and answer at once, as before.
TEST(Boxes, HeadlessRunsStillWriteAndAnswerAtOnce)
{
    ScriptGame g("box_headless");
    g.source("main.zvs", R"(
global int answer = -1
*SYSTEM_START
message_dialog caption="確認" text="続けますか" yes_no=1 result=&answer
end_program
)");
    ASSERT_TRUE(g.play(10)) << g.compile.err;
    EXPECT_EQ(g.run.status, 0) << g.run.err;
    EXPECT_EQ(g.run.err, "[question 確認]\n続けますか\n");
    EXPECT_EQ(g.vars.values(1000), "[1]");
}
