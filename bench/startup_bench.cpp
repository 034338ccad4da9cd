// Start-up of whole processes, each against a baseline run in the same
// invocation, alternating the two so that the machine's load falls on both:
//   zarven --version             vs  zvtool version
//   the demo headless, 1 frame   vs  zvtool version
//   the demo in a window, 1 frame vs  a minimal SDL2 program (same window size)
//   the demo with a 50,000-entry archive beside it vs the demo alone
// Wall time from fork to exit and peak RSS (wait4) of each, medians of the
// runs. bench/startup.sh builds what it needs and starts an X server when
// there is no display.
//
//   startup_bench --build DIR [--runs N] [--no-window]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zvwriter/pack_writer.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
    double ms = 0;
    double rss_mb = 0;
    int status = -1;
};

// Runs argv with its output thrown away; the environment is ours plus
// `env` ("NAME=value").
Sample run(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::FILE* null = std::fopen("/dev/null", "w");
        ::dup2(::fileno(null), 1);
        ::dup2(::fileno(null), 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Sample s;
    s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.rss_mb = double(usage.ru_maxrss) / 1024.0;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Subject {
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

struct Pair {
    double ms = 0, base_ms = 0, rss = 0, base_rss = 0;
    bool failed = false;
};

Pair compare(const Subject& subject, const Subject& baseline, int runs)
{
    std::vector<double> ms, base_ms, rss, base_rss;
    Pair p;
    // One of each first, unmeasured: the page cache then holds both.
    run(subject.argv, subject.env);
    run(baseline.argv, baseline.env);
    for (int i = 0; i < runs; ++i) {
        const Sample a = run(subject.argv, subject.env);
        const Sample b = run(baseline.argv, baseline.env);
        p.failed = p.failed || a.status != 0 || b.status != 0;
        ms.push_back(a.ms);
        base_ms.push_back(b.ms);
        rss.push_back(a.rss_mb);
        base_rss.push_back(b.rss_mb);
    }
    p.ms = median(ms);
    p.base_ms = median(base_ms);
    p.rss = median(rss);
    p.base_rss = median(base_rss);
    return p;
}

void report(const char* what, const char* baseline, const Pair& p, const std::string& aim)
{
    std::printf("%-34s %8.1f ms %7.1f MB | %-22s %8.1f ms %7.1f MB | %5.2fx %+7.1f ms %+6.1f MB | %s%s\n", what,
                p.ms, p.rss, baseline, p.base_ms, p.base_rss, p.base_ms > 0 ? p.ms / p.base_ms : 0.0,
                p.ms - p.base_ms, p.rss - p.base_rss, aim.c_str(), p.failed ? "  (A RUN FAILED)" : "");
}

// A copy of the demo game with one more archive of `entries` small entries.
std::string game_with_archive(const std::string& demo, const std::string& folder, int entries)
{
    fs::remove_all(folder);
    fs::copy(demo, folder, fs::copy_options::recursive);
    std::vector<zv::writer::PackEntry> list;
    list.reserve(size_t(entries));
    for (int i = 0; i < entries; ++i)
        list.push_back({"cg\\ev" + std::to_string(i / 100) + "\\" + std::to_string(i) + ".png", "x"});
    zv::writer::PackOptions o;
    o.recovery = false;
    auto pack = zv::writer::write_pack(list, o);
    if (!pack.ok()) {
        std::fprintf(stderr, "startup_bench: the archive could not be written\n");
        std::exit(1);
    }
    std::ofstream(folder + "/bench.zpf", std::ios::binary) << pack.value();
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string build;
    int runs = 15;
    bool window = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--build" && i + 1 < argc)
            build = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-window")
            window = false;
        else {
            std::fprintf(stderr, "usage: startup_bench --build DIR [--runs N] [--no-window]\n");
            return 2;
        }
    }
    if (build.empty()) {
        std::fprintf(stderr, "usage: startup_bench --build DIR [--runs N] [--no-window]\n");
        return 2;
    }
    build = fs::absolute(build).string();
    const std::string zarven = build + "/src/zarven", zvtool = build + "/tools/zvtool";
    const std::string demo = build + "/demo/game";
    const std::string sdl = build + "/bench/sdl_window_baseline";

    // Runs never meet the player's: their own runtime, data and settings folders.
    char pattern[] = "/tmp/zv-startup-XXXXXX";
    const std::string scratch = ::mkdtemp(pattern);
    const std::vector<std::string> isolated = {"XDG_RUNTIME_DIR=" + scratch, "XDG_DATA_HOME=" + scratch + "/data",
                                               "XDG_CONFIG_HOME=" + scratch + "/config"};
    const std::string big = game_with_archive(demo, scratch + "/big", 50000);

    std::printf("startup_bench: medians of %d runs each, subject and baseline alternating\n", runs);
    std::printf("%-34s %8s    %7s    | %-22s %8s    %7s    | ratio  time    RSS      | aim\n", "subject", "time",
                "RSS", "baseline", "time", "RSS");
    const Subject zvtool_version{{zvtool, "version"}, isolated};

    const Pair version = compare({{zarven, "--version"}, isolated}, zvtool_version, runs);
    report("zarven --version", "zvtool version", version, "<= 2x");

    std::vector<std::string> headless_env = isolated;
    const Pair headless = compare({{zarven, "--game", demo, "--headless", "--frames", "1"}, headless_env},
                                  zvtool_version, runs);
    report("demo headless, 1 frame", "zvtool version", headless, "<= 4x, RSS <= 24 MB");

    if (window) {
        std::vector<std::string> x11 = isolated;
        x11.push_back("SDL_VIDEODRIVER=x11");
        const Pair windowed = compare({{zarven, "--game", demo, "--frames", "1"}, x11},
                                      {{sdl, "640", "480"}, x11}, runs);
        report("demo in a window, 1 frame", "SDL2 window, 1 frame", windowed, "<= 2x, RSS <= baseline + 30 MB");
    }

    const Pair archive = compare({{zarven, "--game", big, "--headless", "--frames", "1"}, headless_env},
                                 {{zarven, "--game", demo, "--headless", "--frames", "1"}, headless_env}, runs);
    report("demo + 50,000-entry archive", "demo alone", archive, "<= +15 ms");

    fs::remove_all(scratch);
    return 0;
}
