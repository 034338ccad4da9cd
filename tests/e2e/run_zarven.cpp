/*
 * Starts the zarven binary (or zvtool) as a child process with its standard output and error on
 * pipes, gathers both until they close or the time-out passes, then reaps the child for its exit
 * status and peak memory. isolated() builds the environment that keeps a run's runtime, data and
 * configuration folders below a test folder. ScriptGame chains the rest: it writes sources into
 * src, has zvtool compile them into game, runs that headless with a variable dump, and reads the
 * dump back into vars. A RunningZarven gives its result from the first finish() only; later calls
 * give an empty RunResult with status -1.
 */
#include "e2e/run_zarven.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zv::test {

RunningZarven::RunningZarven(const std::vector<std::string>& args, const RunOptions& options)
    : timeout_ms_(options.timeout_ms)
{
    // When a pipe cannot be made, pid_ stays -1, so finish() returns a RunResult with status -1
    // and no output.
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        return;
    // ZARVEN_BIN is a path fixed by the build.
    std::string binary = options.binary.empty() ? ZARVEN_BIN : options.binary;
    pid_t pid = ::fork();
    // A failed fork closes all four pipe ends; pid_ stays -1 as above.
    if (pid < 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        return;
    }
    // In the child, the write ends become stdout and stderr, and the read ends are closed so that
    // only the parent reads.
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // An empty value removes the variable, so {"SDL_VIDEODRIVER", ""} unsets it. The changes
        // happen after the fork, so the test process keeps its own environment.
        for (const auto& [k, v] : options.env) {
            if (v.empty())
                ::unsetenv(k.c_str());
            else
                ::setenv(k.c_str(), v.c_str(), 1);
        }
        // Exit code 126 marks a working folder that could not be entered and 127 a failed execv,
        // so both show as statuses in the RunResult.
        if (!options.working_folder.empty() && ::chdir(options.working_folder.c_str()) != 0)
            ::_exit(126);
        // argv[0] is the binary's path, then the arguments, then the null end that execv needs.
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    pid_ = pid;
    out_ = out_pipe[0];
    err_ = err_pipe[0];
}

// A process never finished is killed, then reaped and drained through finish(), which leaves no
// zombie behind.
RunningZarven::~RunningZarven()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

RunResult RunningZarven::finish()
{
    RunResult r;
    if (pid_ <= 0)
        return r;
    const pid_t pid = pid_;
    // Clearing pid_ first makes a second finish() and the destructor do nothing.
    pid_ = -1;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // The time-out counts from the call to finish(), not from the start of the process.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    int open_fds = 2;
    // The loop ends when both streams reach end of file, that is, when every holder of the write
    // ends has closed them.
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On time-out the child is killed; wait4 below still reaps it, and because it did not exit
        // normally its status becomes -1.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // A poll that times out or fails just loops again, and the deadline check ends the loop.
        if (::poll(fds, 2, int(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable too, because a closed writer may report only that; the
            // read then returns 0 and the stream is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            // End of file (0) or a read error closes that stream, and fd -1 makes poll ignore it
            // from then on.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    // Only streams left open by a time-out are still to be closed here.
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int st = 0;
    struct rusage usage {};
    ::wait4(pid, &st, 0, &usage);
    r.peak_memory_kib = usage.ru_maxrss;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

RunResult run_zarven(const std::vector<std::string>& args, const RunOptions& options)
{
    return RunningZarven(args, options).finish();
}

RunResult run_zvtool(const std::vector<std::string>& args)
{
    // These are the default options: no isolation and the 30000 ms time-out.
    RunOptions o;
    o.binary = ZVTOOL_BIN;
    return run_zarven(args, o);
}

// For example, folder "/tmp/x" gives the runtime folder "/tmp/x", data "/tmp/x/data" and
// configuration "/tmp/x/config".
RunOptions isolated(const std::string& folder)
{
    RunOptions o;
    o.env["XDG_RUNTIME_DIR"] = folder;
    o.env["XDG_DATA_HOME"] = folder + "/data";
    o.env["XDG_CONFIG_HOME"] = folder + "/config";
    return o;
}

writer::Project minimal_project()
{
    writer::Project p;
    p.config.title = "test";
    p.commands = {{"end", {}}};
    p.scripts = {{0, "main.zvs", 0, {}}};
    p.labels = {{"SYSTEM_START", 0, 0}};
    return p;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which VariableDump refuses as "no
    // variables were dumped".
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

VariableDump read_variable_dump(const std::string& path) { return VariableDump(read_file(path)); }

// Members are set up in declaration order, so root exists before src and game are derived from it;
// mkdir failures are ignored.
ScriptGame::ScriptGame(std::string_view tag) : root(tag), src(root / "src"), game(root / "game")
{
    ::mkdir(src.c_str(), 0755);
    ::mkdir(game.c_str(), 0755);
}

void ScriptGame::source(const std::string& name, std::string_view text) const
{
    // Writing again overwrites an existing source.
    std::ofstream(src + "/" + name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

void ScriptGame::file(const std::string& name, std::string_view data) const
{
    std::ofstream(game + "/" + name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

bool ScriptGame::compile_sources()
{
    // The whole zvtool result is kept, so a failure's message can be read from compile.err.
    compile = run_zvtool({"compile", src, "-o", game});
    return compile.status == 0;
}

void ScriptGame::run_game(int frames, const std::vector<std::string>& extra)
{
    // The old dump is removed first, so a run that writes no dump is read as an empty dump and not
    // as an earlier run's values.
    const std::string dump = root / "vars.json";
    ::unlink(dump.c_str());
    std::vector<std::string> args = {"--game", game, "--headless", "--frames", std::to_string(frames), "--dump-vars", dump};
    args.insert(args.end(), extra.begin(), extra.end());
    run = run_zarven(args, isolated(root));
    vars = read_variable_dump(dump);
}

bool ScriptGame::play(int frames, const std::vector<std::string>& extra)
{
    if (!compile_sources())
        return false;
    run_game(frames, extra);
    return true;
}

ScriptGame compile_and_run(std::string_view tag, const std::map<std::string, std::string>& sources, int frames,
                           const std::vector<std::string>& extra)
{
    ScriptGame g(tag);
    for (const auto& [name, text] : sources)
        g.source(name, text);
    // play's result is dropped; callers check g.compile.status instead.
    g.play(frames, extra);
    return g;
}

}  // namespace zv::test
