// The libraries that only some runs need (SDL2 and libsystemd for a window,
// FFmpeg, EGL and OpenGL ES) are mapped into a run only when it uses them:
// read from the maps of a running zarven, headless and in a window on a
// real X server.
// A library that cannot be loaded fails only its feature, with one line
// naming the Debian packages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern "C" {
#include <libavformat/version.h>
}

#include "e2e/run_zarven.h"
#include "zvwriter/movie_writer.h"

using namespace zv;
using namespace zv::test;

namespace {

// libsndfile is opened on first use too, but SDL's sound server client
// (libpulse) links it, so a window run maps it all the same.
constexpr const char* LAZY[] = {"libSDL2-2.0.so", "libsystemd.so", "libEGL.so",
                                "libGLESv2.so",   "libavformat.so", "libavcodec.so"};

// The lazily opened libraries that process `pid` has mapped.
std::vector<std::string> lazy_libraries_of(int pid)
{
    const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (const char* name : LAZY) {
        if (maps.find(std::string("/") + name) != std::string::npos)
            found.push_back(name);
    }
    return found;
}

bool maps_library(int pid, const std::string& name)
{
    return read_file("/proc/" + std::to_string(pid) + "/maps").find("/" + name) != std::string::npos;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits until `done()` holds; false when the time runs out first.
template <typename F>
bool wait_until(F done, int timeout_ms = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string movie_clip()
{
    writer::MovieClip c;
    c.colours = {0xFF0000, 0x00FF00};
    c.tone_amplitude = 0.25;
    std::string why;
    std::string bytes = writer::encode_movie_clip(c, why);
    EXPECT_FALSE(bytes.empty()) << why;
    return bytes;
}

// A game that plays a movie once the folder "play" appears in its game
// folder and ends once "stop" does.
ScriptGame movie_on_request(const std::string& tag)
{
    ScriptGame g(tag);
    g.source("project.zvp", "width = 128\nheight = 32\nsound = 1\n");
    g.source("main.zvs", "global int play, stop\n"
                         "*SYSTEM_START\n"
                         "while play == 0\n"
                         "    wait 1\n"
                         "    file_query folder=\"play\", exists=1, result=&play\n"
                         "end\n"
                         "movie_control file=\"clip.mpg\" play=1\n"
                         "while stop == 0\n"
                         "    wait 1\n"
                         "    file_query folder=\"stop\", exists=1, result=&stop\n"
                         "end\n"
                         "end_program\n");
    g.file("clip.mpg", movie_clip());
    EXPECT_TRUE(g.compile_sources()) << g.compile.err;
    return g;
}

// A folder whose library files of the given names are not libraries: with
// it first on LD_LIBRARY_PATH those libraries cannot be loaded, as on a
// system without their packages.
std::string hiding_folder(const ScriptGame& g, std::initializer_list<std::string> names)
{
    const std::string folder = g.root / "hidden";
    ::mkdir(folder.c_str(), 0755);
    for (const std::string& name : names)
        std::ofstream(folder + "/" + name) << "not a library\n";
    return folder;
}

// An X server of its own for the window runs (Xvfb, which has no GPU).
class XServer {
public:
    XServer()
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[16] = {};
        ssize_t n = 0, got = 0;
        while (got < ssize_t(sizeof buf) - 1 && (n = ::read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
            got += n;
            if (buf[got - 1] == '\n')
                break;
        }
        ::close(fds[0]);
        if (got > 1)
            display_ = ":" + std::string(buf, size_t(got - 1));
    }
    ~XServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace

// Headless, a run maps none of them (not even SDL) until it plays a movie,
// and then only FFmpeg.
TEST(LazyLibraries, HeadlessRunMapsFfmpegOnlyWhenAMoviePlays)
{
    ScriptGame g = movie_on_request("lazy_headless");
    const std::string ready = g.root / "ready.png";
    RunOptions o = isolated(g.root);
    o.timeout_ms = 120000;
    RunningZarven run({"--game", g.game, "--headless", "--real-time", "--screenshot-at", "1:" + ready}, o);
    ASSERT_TRUE(wait_until([&] { return exists(ready); }));
    EXPECT_EQ(lazy_libraries_of(run.pid()), std::vector<std::string>{});

    ::mkdir((g.game + "/play").c_str(), 0755);
    EXPECT_TRUE(wait_until([&] { return maps_library(run.pid(), "libavformat.so"); }, 30000));
    EXPECT_EQ(lazy_libraries_of(run.pid()), (std::vector<std::string>{"libavformat.so", "libavcodec.so"}));

    ::mkdir((g.game + "/stop").c_str(), 0755);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("[error"), std::string::npos) << r.err;
}

// In a window on an X server without a GPU, CPU drawing presents through
// SDL's renderer and maps no EGL or OpenGL ES library; asked for the GPU,
// the same run does map them (so the check sees them when they are there).
TEST(LazyLibraries, WindowRunOpensEglOnlyWhenAskedForTheGpu)
{
    XServer x;
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb here (scripts/deps.sh installs it)";
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool gpu;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"settings (CPU)", {}, false},
             {"--cpu", {"--cpu"}, false},
             {"--gpu", {"--gpu"}, true},
         }) {
        SCOPED_TRACE(c.name);
        ScriptGame g = movie_on_request(std::string("lazy_window_") + (c.gpu ? "gpu" : "cpu"));
        const std::string ready = g.root / "ready.png";
        RunOptions o = isolated(g.root);
        o.env["DISPLAY"] = x.display();
        o.env["WAYLAND_DISPLAY"] = "";
        o.env["SDL_VIDEODRIVER"] = "x11";
        // Without an audio device the window run would open the sound notice
        // before its first frame and wait for it to be answered.
        o.env["SDL_AUDIODRIVER"] = "dummy";
        o.timeout_ms = 120000;
        std::vector<std::string> args = {"--game", g.game, "--screenshot-at", "1:" + ready};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunningZarven run(args, o);
        ASSERT_TRUE(wait_until([&] { return exists(ready); }));
        EXPECT_TRUE(maps_library(run.pid(), "libSDL2-2.0.so"));
        EXPECT_EQ(maps_library(run.pid(), "libEGL.so"), c.gpu);
        EXPECT_EQ(maps_library(run.pid(), "libGLESv2.so"), c.gpu);
        EXPECT_FALSE(maps_library(run.pid(), "libavformat.so"));
        ::mkdir((g.game + "/stop").c_str(), 0755);
        ::mkdir((g.game + "/play").c_str(), 0755);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Without FFmpeg the game runs; a movie fails as a movie that cannot be
// rendered does (101520, the script goes on), and one line says which
// packages to install, however many movies are tried.
TEST(LazyLibraries, MissingFfmpegFailsOnlyTheMovieWithOneClearLine)
{
    ScriptGame g("lazy_no_ffmpeg");
    g.source("main.zvs", "global int playing = -1, after\n*SYSTEM_START\n"
                         "movie_control file=\"clip.mpg\" play=1\n"
                         "movie_control file=\"clip.mpg\" play=1\n"
                         "movie_query playing=1 result=&playing\nafter = 1\nend_program\n");
    g.file("clip.mpg", movie_clip());
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    const std::string avformat = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    RunOptions o = isolated(g.root);
    o.env["LD_LIBRARY_PATH"] = hiding_folder(g, {avformat});
    const std::string dump = g.root / "vars.json";
    const RunResult r = run_zarven({"--game", g.game, "--headless", "--frames", "30", "--dump-vars", dump}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    const VariableDump vars = read_variable_dump(dump);
    EXPECT_EQ(vars.integer(1000), 0);
    EXPECT_EQ(vars.integer(1001), 1);
    EXPECT_NE(r.err.find("[error 101520]"), std::string::npos) << r.err;
    const std::string line = "zarven: FFmpeg cannot be loaded for movies (";
    const size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
    const std::string rest = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(rest.find(avformat), std::string::npos) << rest;
    EXPECT_NE(rest.find("; install the Debian packages libavformat" + std::to_string(LIBAVFORMAT_VERSION_MAJOR) +
                        " libavcodec"),
              std::string::npos)
        << rest;
}

// Without EGL, asking for the GPU gives the GPU's own fall-back to CPU
// drawing, and the line that names the packages.
TEST(LazyLibraries, MissingEglFallsBackToTheCpu)
{
    ScriptGame g("lazy_no_egl");
    g.source("main.zvs", "*SYSTEM_START\nwait 2\nend_program\n");
    ASSERT_TRUE(g.compile_sources()) << g.compile.err;
    RunOptions o = isolated(g.root);
    o.env["LD_LIBRARY_PATH"] = hiding_folder(g, {"libEGL.so.1"});
    const RunResult r = run_zarven({"--game", g.game, "--headless", "--gpu", "--frames", "10"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("zarven: EGL and OpenGL ES cannot be loaded for GPU drawing (")
              , std::string::npos) << r.err;
    EXPECT_NE(r.err.find("install the Debian packages libegl1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zarven: no GPU drawing (display)"), std::string::npos) << r.err;
}
