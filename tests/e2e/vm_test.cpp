// Scripts compiled with zvtool and run by the real zarven, headless; the
// results are read back from --dump-vars.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/run_zarven.h"

using namespace zv::test;

TEST(Scripts, ArithmeticStringsAndConversions)
{
    auto o = compile_and_run("arith", {{"main.zvs", R"(
global int a, b, c, d, hex
global real r
global str s = "x"
*SYSTEM_START
a = 7 / 0
b = -7 / 2
c = -7 % 2
d = 7 % 0
r = 2.9
hex = num("0x1F")
s = s + str(12) + "あ"
end_program
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[0]");
    EXPECT_EQ(o.vars.values(1001), "[-3]");
    EXPECT_EQ(o.vars.values(1002), "[-1]");
    EXPECT_EQ(o.vars.values(1003), "[0]");
    EXPECT_EQ(o.vars.values(1004), "[31]");
    EXPECT_EQ(o.vars.values(1005), "[2.8999999999999999]");
    EXPECT_EQ(o.vars.values(1006), "[\"x12あ\"]");
}

TEST(Scripts, AssignmentOperatorsBlocksLoopsAndCalls)
{
    auto o = compile_and_run("flow", {{"main.zvs", R"(
global int ops[9]
global int sum, evens, nested, result, twice
*SYSTEM_START
ops = 12
ops[1] += 5
ops[2] -= 5
ops[3] *= 5
ops[4] /= 5
ops[5] %= 5
ops[6] &= 5
ops[7] |= 5
ops[8] ^= 5
loop 10
    sum += 1
    if sum % 2 == 0
        evens += 1
        continue
    end
end
loop 3
    loop 4
        nested += 1
        if nested == 10
            break
        end
    end
end
call add(2, 3) -> (result)
call double(result) -> (twice)
end_program

*add
return sys_param_int[1] + sys_param_int[2]

*double
return sys_param_int[1] * 2
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[12,17,7,60,2,2,4,13,9]");
    EXPECT_EQ(o.vars.values(1001), "[10]");
    EXPECT_EQ(o.vars.values(1002), "[5]");
    EXPECT_EQ(o.vars.values(1003), "[10]");  // 4 + 4 + 2: the break leaves only the inner loop
    EXPECT_EQ(o.vars.values(1004), "[5]");
    EXPECT_EQ(o.vars.values(1005), "[10]");
}

TEST(Scripts, WaitsAreCountedInFrames)
{
    // A wait of 10 frames, then a time wait of 500 ms (30 frames of virtual
    // time); the frame counter is sampled after each.
    auto o = compile_and_run("waits", {{"main.zvs", R"(
global int after_frames, after_time
*SYSTEM_START
wait frames=10
after_frames = sys_frame_counter
wait milliseconds=500
after_time = sys_frame_counter
end_program
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[11]");
    EXPECT_EQ(o.vars.values(1001), "[41]");
}

TEST(Scripts, SubscriptOutOfRangeNamesFileAndLine)
{
    auto o = compile_and_run("range", {{"main.zvs", "global int t[3]\n*SYSTEM_START\nt[1] = 1\nt[5] = 2\nend_program\n"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 1);
    EXPECT_EQ(o.run.err.rfind("[error 107010]\n[対象ファイル]\nmain.zvs\n\n[場所]\n4 行目\n", 0), 0u) << o.run.err;
}

TEST(Scripts, CompileErrorsAreAllListedWithPositions)
{
    auto o = compile_and_run("errors", {{"main.zvs", "*SYSTEM_START\nx = 1\nwait bogus=2\n"}});
    EXPECT_EQ(o.compile.status, 1);
    EXPECT_NE(o.compile.err.find("main.zvs:2:1:"), std::string::npos) << o.compile.err;
    EXPECT_NE(o.compile.err.find("main.zvs:3:6:"), std::string::npos) << o.compile.err;
}

TEST(Scripts, CallsPassAndReturnEveryKindOfValue)
{
    auto o = compile_and_run("kinds", {{"main.zvs", R"(
global int i
global real r
global str s
*SYSTEM_START
call mix(4, 1.5, "ab") -> (i, r, s)
end_program

*mix
return sys_param_int[1] * 2, sys_param_real[1] * 2.0, sys_param_str[1] + "c"
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[8]");
    EXPECT_EQ(o.vars.values(1001), "[3]");
    EXPECT_EQ(o.vars.values(1002), "[\"abc\"]");
}

// A headless run given --date reads that date and time at start, and the
// time runs on with the frames: past midnight into a leap day.
TEST(Scripts, DateAndTimeFollowTheGivenDate)
{
    auto o = compile_and_run("date", {{"main.zvs", R"(
global int started[8], later[7], i
*SYSTEM_START
loop 8
    started[i] = sys_time[8 + i]
    i += 1
end
wait milliseconds=1500
i = 0
loop 7
    later[i] = sys_time[i]
    i += 1
end
end_program
)"}},
                             600, {"--date", "2024-02-28 23:59:59"});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[2024,2,28,3,23,59,59,0]");
    EXPECT_EQ(o.vars.values(1001), "[2024,2,29,4,0,0,0]");
}

// In debug mode a script that keeps running is ended from the mouse: the
// four screen corners, in any order and over any time, then the question,
// which the headless backend answers Yes. The headless window stands at the
// desktop's top-left corner at the game's own scale.
TEST(Scripts, DeveloperEscapeAsksAfterTheFourScreenCornersInDebugMode)
{
    TempDir folder("escape");
    const std::string events = folder.path() + "/events.txt";
    std::ofstream(events) << "5 mouse move 0 0\n"
                             "10 mouse move 1919 1079\n"
                             "15 mouse move 300 200\n"
                             "20 mouse move 0 1079\n"
                             "25 mouse move 1919 0\n";
    const std::string busy = R"(
global int frames
*SYSTEM_START
loop -1
    loop 2000
    end
    frames = sys_frame_counter
    wait 1
end
)";
    const std::string question = "[question [デバッグ機能]]\nマウスによる画面四隅への移動を検出しました。\n\n"
                                 "強制的に終了します。よろしいですか？\n";
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        auto o = compile_and_run("escape", {{"main.zvs", busy}, {"project.zvp", debug ? "debug = 1\n" : "debug = 0\n"}},
                                 60, {"--input", events});
        ASSERT_EQ(o.compile.status, 0) << o.compile.err;
        EXPECT_EQ(o.run.status, 0) << o.run.err;
        if (debug) {
            EXPECT_EQ(o.run.err, question);
            EXPECT_EQ(o.vars.values(1000), "[24]");  // the frame before the last corner
        } else {
            EXPECT_EQ(o.run.err, "");
            EXPECT_EQ(o.vars.values(1000), "[60]");
        }
    }
}

// Both folders come in the same form, ending in a separator, so a file name
// appended to either makes a path in that folder.
TEST(Scripts, ExecutableAndProjectFoldersEndInASeparator)
{
    auto o = compile_and_run("folders", {{"main.zvs", R"(
global str exe, project
*SYSTEM_START
exe = sys_exe_folder + "save.dat"
project = sys_project_folder + "save.dat"
end_program
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    const std::string exe = o.vars.values(1000);
    // The JSON text doubles each backslash.
    EXPECT_NE(exe.find("\\\\game\\\\save.dat\"]"), std::string::npos) << exe;
    EXPECT_EQ(o.vars.values(1001), exe);
}

TEST(Scripts, EmptyCommandLineArgumentsCount)
{
    auto o = compile_and_run("arguments", {{"main.zvs", R"(
global int count
global str third
*SYSTEM_START
count = sys_argument_count
third = sys_arguments[3]
end_program
)"}},
                             600, {"--", "a", "", "b"});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.vars.values(1000), "[3]");
    EXPECT_EQ(o.vars.values(1001), "[\"b\"]");
}

// A return from inside the callee's own loop and block hands the caller
// back its nesting: the caller's loop goes on counting its own iterations.
TEST(Scripts, ReturnFromInsideALoopLeavesTheCallersLoopIntact)
{
    auto o = compile_and_run("return_nesting", {{"main.zvs", R"(
global int calls = 0
global int found = 0
*SYSTEM_START
loop 3
    call find
    calls += 1
end
end_program

*find
loop 5
    found += 1
    if found % 2 == 1
        return
    end
end
return
)"}});
    ASSERT_EQ(o.compile.status, 0) << o.compile.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.run.err, "");
    EXPECT_EQ(o.vars.values(1000), "[3]");
    EXPECT_EQ(o.vars.values(1001), "[5]");
}
