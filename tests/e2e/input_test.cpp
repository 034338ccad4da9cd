// Scripted input (--input) driving a compiled script headless; what the
// script read is checked in --dump-vars.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/run_zarven.h"

using namespace zv::test;

namespace {

// The game of `script` (and the project settings given) run on the events
// of `input`, written to events.txt beside it.
ScriptGame compile_and_run_with_input(const std::string& tag, const std::string& script, const std::string& input,
                                      int frames = 60, const std::string& settings = "")
{
    ScriptGame g(tag);
    g.source("main.zvs", script);
    if (!settings.empty())
        g.source("project.zvp", settings);
    const std::string events = g.root / "events.txt";
    std::ofstream(events) << input;
    g.play(frames, {"--input", events});
    return g;
}

// Frame i + 1 stores what the script sees into element i.
constexpr const char* RECORDER = R"(
global int ret[6], mx[6], my[6], left[6], t[6], i
global int before_off, frozen, written, after_on, cx, cy
*SYSTEM_START
frame_rate fps=30 frame_skip=0
loop 6
    ret[i] = sys_key_counter[13]
    mx[i] = sys_mouse_x
    my[i] = sys_mouse_y
    left[i] = sys_key_counter[1]
    t[i] = sys_timer[0]
    i += 1
    wait 1
end
before_off = sys_key_counter[13]
input_switches keyboard=0
wait 3
frozen = sys_key_counter[13]
sys_key_counter[13] = 100
wait 1
written = sys_key_counter[13]
input_switches keyboard=1
wait 1
after_on = sys_key_counter[13]
cursor_command x=12 y=34
wait 1
cx = sys_mouse_x
cy = sys_mouse_y
end_program
)";

}  // namespace

TEST(ScriptedInput, KeysAndMouseReachTheScriptFrameByFrame)
{
    auto r = compile_and_run_with_input("input_keys", RECORDER,
                                        "# Return held in frames 2 and 3\n"
                                        "4 key up return\n"
                                        "2 key down Return\n"
                                        "3 mouse move 100 50\n"
                                        "3 mouse down left\n"
                                        "5 mouse up left\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.vars.values(1000), "[-1,1,2,-1,-2,-3]");
    EXPECT_EQ(r.vars.values(1001), "[0,0,100,100,100,100]");
    EXPECT_EQ(r.vars.values(1002), "[0,0,50,50,50,50]");
    EXPECT_EQ(r.vars.values(1003), "[-1,-2,1,2,-1,-2]");
    // The first frame ran at 60 frames a second, the next ones at 30: the
    // headless clock moves 33, 34 and 33 ms.
    EXPECT_EQ(r.vars.values(1004), "[16,49,83,116,149,183]");
    // Keyboard input off freezes the counters; a written counter stays
    // until the keyboard is on again and the slot counts on from it.
    EXPECT_EQ(r.vars.values(1006), "[-4]");
    EXPECT_EQ(r.vars.values(1007), "[-4]");
    EXPECT_EQ(r.vars.values(1008), "[100]");
    EXPECT_EQ(r.vars.values(1009), "[99]");
    // The cursor command puts the cursor at a point of the game picture.
    EXPECT_EQ(r.vars.values(1010), "[12]");
    EXPECT_EQ(r.vars.values(1011), "[34]");
}

TEST(ScriptedInput, ABadEventFileStopsBeforeTheGameStarts)
{
    auto r = compile_and_run_with_input("input_bad", RECORDER,
                                        "2 key down Return\n"
                                        "\n"
                                        "3 key down Hyper\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    EXPECT_EQ(r.run.status, 2);
    EXPECT_EQ(r.run.err, "zarven: " + r.root.path() + "/events.txt:3: unknown key 'Hyper'\n");
    EXPECT_EQ(r.vars.text(), "");  // the game never ran
}

// With the game on its own thread the frame thread samples the input.
TEST(ScriptedInput, TheEngineThreadSeesTheInputToo)
{
    auto r = compile_and_run_with_input("input_thread", R"(
global int ret[5], i
*SYSTEM_START
loop 5
    ret[i] = sys_key_counter[13]
    i += 1
    wait 1
end
end_program
)",
                                        "2 key down Return\n4 key up Return\n", 60, "engine_thread = 1\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.vars.values(1000), "[-1,1,2,-1,-2]");
}

// A press and its release in the same frame reach the script as one press:
// a click, a key tap and a controller button, each in a frame of its own.
TEST(ScriptedInput, APressAndReleaseInOneFrameIsOnePress)
{
    auto r = compile_and_run_with_input("input_taps", R"(
global int left[5], a[5], pad[5], pad_presses[5], i
*SYSTEM_START
loop 5
    left[i] = sys_key_counter[1]
    a[i] = sys_key_counter[65]
    pad[i] = sys_pad_button[0]
    pad_presses[i] = sys_pad_button_presses[0]
    i += 1
    wait 1
end
end_program
)",
                                        "1 mouse move 100 50\n"
                                        "2 mouse down left\n2 mouse up left\n"
                                        "3 key down A\n3 key up A\n"
                                        "4 pad 0 down a\n4 pad 0 up a\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.vars.values(1000), "[-1,1,-1,-2,-3]");
    EXPECT_EQ(r.vars.values(1001), "[-1,-2,1,-1,-2]");
    EXPECT_EQ(r.vars.values(1002), "[-1,-2,-3,1,-1]");
    EXPECT_EQ(r.vars.values(1003), "[0,0,0,1,1]");
}

// In full screen the black bars beside a 4:3 game on the 16:9 headless
// desktop belong to the window, so a click there is seen; in the window the
// same point is outside and the click is not. That tells the mode each run
// is in after --fullscreen, --window and Alt+Enter.
TEST(ScriptedInput, FullScreenFromTheCommandLineAndAltEnter)
{
    struct Case {
        const char* name;
        const char* option;
        bool alt_enter;
        const char* left;
    };
    const std::string click = "2 mouse move -50 10\n3 mouse down left\n4 mouse up left\n";
    for (const Case& c : std::initializer_list<Case>{
             {"window", "", false, "[-1,-2,-3,-4]"},
             {"--window", "--window", false, "[-1,-2,-3,-4]"},
             {"--fullscreen", "--fullscreen", false, "[-1,-2,1,-1]"},
             {"Alt+Enter", "", true, "[-1,-2,1,-1]"},
             {"--fullscreen and Alt+Enter", "--fullscreen", true, "[-1,-2,-3,-4]"},
         }) {
        SCOPED_TRACE(c.name);
        ScriptGame g("full_screen");
        g.source("main.zvs", R"(
global int left[4], enter[4], i
*SYSTEM_START
loop 4
    left[i] = sys_key_counter[1]
    enter[i] = sys_key_counter[13]
    i += 1
    wait 1
end
end_program
)");
        const std::string events = g.root / "events.txt";
        std::ofstream(events) << (c.alt_enter ? "1 key down Left Alt\n1 key down Return\n2 key up Return\n"
                                                "2 key up Left Alt\n"
                                              : "")
                              << click;
        std::vector<std::string> extra = {"--input", events};
        if (*c.option)
            extra.push_back(c.option);
        ASSERT_TRUE(g.play(60, extra)) << g.compile.err;
        ASSERT_EQ(g.run.status, 0) << g.run.err;
        EXPECT_EQ(g.vars.values(1000), c.left);
        EXPECT_EQ(g.vars.values(1001), "[-1,-2,-3,-4]");  // Enter never reached the game
    }
}
