// The process seen from outside: ending it by signal, the instance guard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/run_zarven.h"
#include "platform/files.h"

using namespace zv::test;

namespace {

// A game that runs until it is ended from outside, counting its frames.
ScriptGame endless_game(const std::string& tag)
{
    ScriptGame g(tag);
    g.source("main.zvs", "global int frames\n"
                         "*SYSTEM_START\n"
                         "while frames >= 0\n"
                         "    frames += 1\n"
                         "    wait 1\n"
                         "end\n");
    EXPECT_TRUE(g.compile_sources()) << g.compile.err;
    return g;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits until `path` exists (the run wrote its first picture); false when
// the time runs out first.
bool wait_for_file(const std::string& path, int timeout_ms = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The instance lock files in the lock folder of a run whose runtime folder
// is `runtime`.
std::vector<std::string> lock_files(const std::string& runtime)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime + "/zarven", ec))
        names.push_back(entry.path().filename().string());
    return names;
}

// A game that runs until the folder "stop" appears in its game folder.
ScriptGame stoppable_game(const std::string& tag)
{
    ScriptGame g(tag);
    g.source("main.zvs", "global int stop\n"
                         "*SYSTEM_START\n"
                         "while stop == 0\n"
                         "    wait 1\n"
                         "    file_query folder=\"stop\", exists=1, result=&stop\n"
                         "end\n"
                         "end_program\n");
    EXPECT_TRUE(g.compile_sources()) << g.compile.err;
    return g;
}

// Options of a run in a window of SDL's dummy video driver: the real
// windowed code, without a display.
RunOptions windowed(const std::string& folder)
{
    RunOptions o = isolated(folder);
    o.env["SDL_VIDEODRIVER"] = "dummy";
    return o;
}

}  // namespace

// SIGTERM, SIGHUP and SIGINT end a running game through its shutdown (the
// variables are written at its end) without asking the close question, in
// a window as headless.
TEST(Signals, EndTheRunThroughShutdownWithoutTheQuestion)
{
    struct Case {
        const char* name;
        bool headless;
        int signal_number;
        int status;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"headless SIGTERM", true, SIGTERM, 0},
             {"headless SIGHUP", true, SIGHUP, 0},
             {"headless SIGINT", true, SIGINT, 130},
             {"window SIGTERM", false, SIGTERM, 0},
             {"window SIGINT", false, SIGINT, 130},
         }) {
        SCOPED_TRACE(c.name);
        ScriptGame g = endless_game("signal");
        const std::string ready = g.root / "ready.png", dump = g.root / "vars.json";
        std::vector<std::string> args = {"--game", g.game, "--screenshot-at", "1:" + ready, "--dump-vars", dump};
        if (c.headless) {
            args.push_back("--headless");
            args.push_back("--real-time");
        }
        RunOptions o = c.headless ? isolated(g.root) : windowed(g.root);
        o.timeout_ms = 60000;
        RunningZarven run(args, o);
        ASSERT_TRUE(wait_for_file(ready));
        // A copy in a window holds its guards in the user's lock folder.
        if (!c.headless) {
            EXPECT_FALSE(lock_files(g.root).empty());
        }
        ::kill(run.pid(), c.signal_number);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("[question"), std::string::npos) << r.err;
        EXPECT_EQ(lock_files(g.root), std::vector<std::string>{}) << "lock files left after " << c.name;
        // The frames counted so far were written at the end.
        const auto frames = read_variable_dump(dump).integer(1000);
        ASSERT_TRUE(frames.has_value());
        EXPECT_GT(*frames, 0);
    }
}

// The first copy runs in a window until it is told to stop; the picture it
// writes after its first frame says that it holds its guards, whatever the
// machine's load.
TEST(InstanceGuard, ASecondWindowedCopyInTheSameFolderSaysSoAndEnds)
{
    ScriptGame g = stoppable_game("twice");
    const std::string ready = g.root / "ready.png";
    RunOptions o = windowed(g.root);
    o.timeout_ms = 120000;
    RunningZarven first({"--game", g.game, "--screenshot-at", "1:" + ready}, o);
    ASSERT_TRUE(wait_for_file(ready));

    // Would the second copy run, it would run for hours.
    const std::string message =
        "zarven: another copy is running from " + zv::absolute_path(g.game) + "; its window was raised\n";
    auto second = run_zarven({"--game", g.game, "--frames", "100000000"}, windowed(g.root));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, message);

    // Asked for a picture, it says why there is none.
    const std::string shot = g.root / "second.png";
    auto with_shot = run_zarven({"--game", g.game, "--frames", "3", "--screenshot", shot}, windowed(g.root));
    EXPECT_EQ(with_shot.status, 0);
    EXPECT_EQ(with_shot.err, message + "zarven: no screenshot " + shot +
                                 ": the run ended before its first frame: another copy is running from " +
                                 zv::absolute_path(g.game) + "\n");
    EXPECT_FALSE(exists(shot));

    // Headless runs take no part in the guard; another game folder runs
    // beside it.
    auto headless = run_zarven({"--game", g.game, "--headless", "--frames", "3"}, isolated(g.root));
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    ScriptGame other = endless_game("other");
    auto beside = run_zarven({"--game", other.game, "--frames", "3"}, windowed(g.root));
    EXPECT_EQ(beside.status, 0) << beside.err;

    ::mkdir((g.game + "/stop").c_str(), 0755);
    const RunResult first_run = first.finish();
    EXPECT_EQ(first_run.status, 0) << first_run.err;
    // Every copy took its lock files away at its end.
    EXPECT_EQ(lock_files(g.root), std::vector<std::string>{});
}

TEST(InstanceGuard, TwoHeadlessRunsOfOneGameFolderRunAtOnce)
{
    ScriptGame g = stoppable_game("headless_twice");
    const std::string ready = g.root / "ready.png", dump = g.root / "second.json";
    RunOptions o = isolated(g.root);
    o.timeout_ms = 120000;
    RunningZarven first({"--game", g.game, "--headless", "--real-time", "--screenshot-at", "1:" + ready}, o);
    ASSERT_TRUE(wait_for_file(ready));
    auto second = run_zarven({"--game", g.game, "--headless", "--frames", "5", "--dump-vars", dump}, isolated(g.root));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_variable_dump(dump).integer(1000), 0);  // it ran its frames, not told to stop
    ::mkdir((g.game + "/stop").c_str(), 0755);
    const RunResult first_run = first.finish();
    EXPECT_EQ(first_run.status, 0) << first_run.err;
}
