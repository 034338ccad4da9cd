// Boxes in a real X window, under a virtual X server (Xvfb) of 1280 x 800:
// no process is started for a box, SIGTERM ends a run whose close question
// is open at once, and the no-game box fits the screen. The tests are
// skipped, saying why, only when Xvfb cannot be started.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/box_pictures.h"
#include "e2e/run_zarven.h"
#include "graphics/image/image.h"
#include "platform/files.h"

extern char** environ;

using namespace zv;
using namespace zv::test;

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool wait_for_file(const std::string& path, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A virtual X server on a free display number, ended with the object.
class VirtualX {
public:
    VirtualX()
    {
        for (int n = 90; n < 140 && display_.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (exists(socket) || exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string name = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                why_ = "Xvfb cannot be run (scripts/deps.sh installs it)";
                pid_ = -1;
                return;
            }
            if (wait_for_file(socket, 10000)) {
                display_ = name;
                return;
            }
            stop();
            why_ = "Xvfb did not open display " + name;
        }
        if (why_.empty())
            why_ = "no free X display number";
    }
    ~VirtualX() { stop(); }

    const std::string& display() const { return display_; }
    const std::string& why_not() const { return why_; }

    RunOptions options(const std::string& folder) const
    {
        RunOptions o = isolated(folder);
        o.env["DISPLAY"] = display_;
        o.env["WAYLAND_DISPLAY"] = "";
        o.env["SDL_VIDEODRIVER"] = "x11";
        o.env["SDL_AUDIODRIVER"] = "dummy";
        return o;
    }

private:
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string display_, why_;
};

// The processes whose parent is `pid`.
std::vector<int> children_of(int pid)
{
    std::vector<int> found;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return found;
    while (dirent* d = ::readdir(dir)) {
        const int child = std::atoi(d->d_name);
        if (child <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold spaces, so read after ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
            found.push_back(child);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// The close question, opened by the player's close box: no process is
// started for it, the game stands still while it is open, and SIGTERM ends
// the run at once through the normal shutdown.
TEST(BoxesUnderX, SigtermEndsARunWhoseCloseQuestionIsOpen)
{
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << x.why_not();
    ScriptGame g("box_sigterm");
    g.source("main.zvs", R"(
global int frames = 0
*SYSTEM_START
while 1
    frames += 1
    wait 1
end
)");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string events = g.root / "input.txt", ready = g.root / "ready.png", dump = g.root / "vars.json";
    std::ofstream(events) << "2 close\n";
    RunOptions o = x.options(g.root);
    o.timeout_ms = 60000;
    RunningZarven run({"--game", g.game, "--input", events, "--screenshot-at", "1:" + ready, "--dump-vars", dump}, o);
    ASSERT_TRUE(wait_for_file(ready, 60000));
    // Long enough for 60 frames a second to count far beyond a few.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(children_of(run.pid()), std::vector<int>{}) << "no process for the box";
    const auto sent = std::chrono::steady_clock::now();
    ::kill(run.pid(), SIGTERM);
    const RunResult r = run.finish();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took.count(), 2000);
    const auto frames = read_variable_dump(dump).integer(1000);
    ASSERT_TRUE(frames.has_value());
    EXPECT_LE(*frames, 5) << "the game stood still behind the question";
}

// A folder without a game: the box has a window of its own that fits the
// 1280 x 800 screen, and stderr says why once, before the box.
TEST(BoxesUnderX, TheNoGameBoxFitsTheScreen)
{
    VirtualX x;
    if (x.display().empty())
        GTEST_SKIP() << x.why_not();
    TempDir empty("box_nogame");
    const std::string shot = empty / "box.png";
    RunOptions o = x.options(empty);
    const RunResult r = run_zarven({"--game", empty, "--frames", "5", "--screenshot-window", shot}, o);
    EXPECT_EQ(r.status, 1);
    const std::string line = "zarven: no game in " + zv::absolute_path(empty) +
                             ": no zvbin folder, no .zpf archive and no compiler (see zarven --help)\n";
    EXPECT_EQ(r.err, line);
    PixelImage win;
    ASSERT_TRUE(decode_png(read_file(shot), win).ok());
    EXPECT_LE(win.width, 1280 * 8 / 10);
    EXPECT_LE(win.height, 800 * 8 / 10);
    const BoxPicture box = find_box(win);
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.buttons, 1) << "Exit";
    EXPECT_GT(box.text_ink, 2000) << "the reason and the start of the notices";
}
