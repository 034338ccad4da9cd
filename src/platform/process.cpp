/*
 * Starts other programs with posix_spawn and follows them through Process, which holds a child's
 * pid and its last exit status. running polls and wait blocks; both reap the child, store its exit
 * code (-1 when it did not exit normally) and set the pid to -1, after which wait returns the
 * stored status. start_detached launches through an intermediate child, and run_and_capture
 * collects a program's standard output through a pipe before waiting for it.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zv {

// The source's pid is set to -1, so its running, wait and destructor leave the child alone.
Process& Process::operator=(Process&& o) noexcept
{
    if (this != &o) {
        pid_ = o.pid_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

Process::~Process()
{
    // A child we still own is reaped in the background so it never lingers
    // as a zombie; detached children were never ours.
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, WNOHANG);
}

// waitpid returning 0 means the child is still running; any other result ends tracking of this
// pid.
bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0)
        return true;
    status_ = (r == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return false;
}

// Retries when interrupted by a signal. After one wait, later calls return the same stored status.
int Process::wait()
{
    if (pid_ <= 0)
        return status_;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, 0);
    } while (r < 0 && errno == EINTR);
    status_ = (r == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return status_;
}

namespace {

// An argv[0] without a slash is looked up on PATH with posix_spawnp; otherwise it is used as a
// path. Returns -1 for an empty argv or a failed spawn.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ)
                 : ::posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ);
    return rc == 0 ? pid : -1;
}

}  // namespace

Process start_process(const std::vector<std::string>& argv) { return Process(spawn(argv, nullptr)); }

bool start_detached(const std::vector<std::string>& argv)
{
    // A detached program is started from a short-lived intermediate child so
    // that it is re-parented to init and never becomes our zombie.
    pid_t mid = ::fork();
    if (mid < 0)
        return false;
    // In the intermediate child, which starts a new session, spawns the program and exits at once,
    // with 0 when the spawn worked. _exit skips the atexit handlers and stdio flushing copied from
    // the parent.
    if (mid == 0) {
        ::setsid();
        pid_t pid = spawn(argv, nullptr);
        ::_exit(pid > 0 ? 0 : 127);
    }
    int st = 0;
    // True only when the intermediate child reported a successful spawn; the program's own result
    // is never seen.
    while (::waitpid(mid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The child's stdout goes to the pipe's write end, and its stderr goes to /dev/null. The parent
// closes its own write end so that read sees end-of-file once every holder of that end has exited.
// Returns true only for a spawned program that exits with 0; out keeps whatever was read either
// way.
bool run_and_capture(const std::vector<std::string>& argv, std::string& out)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    pid_t pid = spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out.clear();
    if (pid > 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            out.append(buf, size_t(n));
        }
    }
    ::close(fds[0]);
    if (pid <= 0)
        return false;
    // Wrapping the pid lets wait reap the child and report its exit code.
    Process p(pid);
    return p.wait() == 0;
}

int current_process_id() { return int(::getpid()); }

}  // namespace zv
