// The process seen from outside: ending it by signal, the instance guard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/run_zarven.h"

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
        ::kill(run.pid(), c.signal_number);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("[question"), std::string::npos) << r.err;
        // The frames counted so far were written at the end.
        const auto frames = read_variable_dump(dump).integer(1000);
        ASSERT_TRUE(frames.has_value());
        EXPECT_GT(*frames, 0);
    }
}
