#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/instance_guard.h"
#include "support/temp_dir.h"

using namespace zv;
using zv::test::TempDir;

TEST(InstanceGuard, OneHolderAtATimeAndReleasedWithTheObject)
{
    // Lock files outlive their locks by design: they go with this folder.
    TempDir runtime("guard");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string key = ":tmp:guard-test-" + std::to_string(::getpid());
    auto first = NamedLock::try_acquire(key);
    ASSERT_TRUE(first);
    EXPECT_FALSE(NamedLock::try_acquire(key));  // a second holder in this process is refused too
    EXPECT_TRUE(NamedLock::try_acquire(key + "-other"));
    first.reset();
    EXPECT_TRUE(NamedLock::try_acquire(key));
}

namespace {

// Whether a process other than this one may take the lock of `key` now.
bool another_process_may_take(const std::string& key)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(NamedLock::try_acquire(key) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(InstanceGuard, AnotherProcessIsRefusedWhileTheHolderLives)
{
    TempDir runtime("guard_processes");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string key = ":tmp:guard-processes-" + std::to_string(::getpid());
    auto held = NamedLock::try_acquire(key);
    ASSERT_TRUE(held);
    // Releasing a second attempt in this process must not drop the lock.
    EXPECT_FALSE(NamedLock::try_acquire(key));
    EXPECT_FALSE(another_process_may_take(key));
    held.reset();
    EXPECT_TRUE(another_process_may_take(key));
}

// An engine that shows a message box from a forked child and is killed
// while the box is open: the orphaned child must not keep the game's lock.
TEST(InstanceGuard, AForkedChildDoesNotKeepTheLockOfAKilledParent)
{
    TempDir runtime("guard_fork");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string key = ":tmp:guard-fork-" + std::to_string(::getpid());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        auto lock = NamedLock::try_acquire(key);
        pid_t child = -1;
        if (lock) {
            child = ::fork();
            if (child == 0) {
                ::close(ready[1]);
                ::pause();  // the message box, never answered
                ::_exit(0);
            }
        }
        (void)!::write(ready[1], &child, sizeof child);
        ::pause();  // killed by the test
        ::_exit(0);
    }
    ::close(ready[1]);
    pid_t child = -1;
    const bool told = ::read(ready[0], &child, sizeof child) == ssize_t(sizeof child);
    ::close(ready[0]);
    const bool held_by_parent = told && child > 0 && !NamedLock::try_acquire(key);

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    ASSERT_TRUE(held_by_parent) << "the parent could not take the lock";
    ASSERT_EQ(::kill(child, 0), 0) << "the child is still running";
    EXPECT_TRUE(NamedLock::try_acquire(key));  // starting again works
    ::kill(child, SIGKILL);
}

namespace {

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

int mode_of(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Restores an environment variable when the test ends.
struct SavedEnv {
    std::string name;
    bool had;
    std::string value;
    explicit SavedEnv(const char* n) : name(n), had(std::getenv(n) != nullptr), value(had ? std::getenv(n) : "") {}
    ~SavedEnv()
    {
        if (had)
            ::setenv(name.c_str(), value.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

}  // namespace

// The lock files live in the runtime folder's "zarven" folder, or without
// one in a folder of the user's below the temporary folder, and each is
// gone once its lock is let go.
TEST(InstanceGuard, LockFilesLiveInAPrivateFolderAndGoWithTheirLock)
{
    SavedEnv saved_runtime("XDG_RUNTIME_DIR"), saved_tmp("TMPDIR");
    TempDir base("guard_folder");
    const std::string key = ":tmp:guard-folder-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        bool runtime;
        std::string folder;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"runtime folder", true, base.path() + "/run/zarven"},
             {"no runtime folder", false, base.path() + "/tmp/zarven-" + std::to_string(::getuid())},
         }) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(base.path() + "/run");
        std::filesystem::create_directories(base.path() + "/tmp");
        if (c.runtime)
            ::setenv("XDG_RUNTIME_DIR", (base.path() + "/run").c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", (base.path() + "/tmp").c_str(), 1);
        EXPECT_EQ(lock_folder(), c.folder);
        auto a = NamedLock::try_acquire(key);
        auto b = NamedLock::try_acquire(key + "-b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(mode_of(c.folder), 0700);
        EXPECT_EQ(files_in(c.folder).size(), 2u);
        a.reset();
        EXPECT_EQ(files_in(c.folder), std::vector<std::string>{lock_file_name(key + "-b")});
        b.reset();
        EXPECT_EQ(files_in(c.folder), std::vector<std::string>{});
    }
}

// A lock folder that others may enter, or that is a link, is not used:
// another user could remove or hold the locks.
TEST(InstanceGuard, AnOpenOrLinkedLockFolderIsRefused)
{
    SavedEnv saved_runtime("XDG_RUNTIME_DIR"), saved_tmp("TMPDIR");
    TempDir base("guard_open");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", base.path().c_str(), 1);
    const std::string folder = base.path() + "/zarven-" + std::to_string(::getuid());
    const std::string key = ":tmp:guard-open-" + std::to_string(::getpid());

    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(lock_folder(), "");
    EXPECT_FALSE(NamedLock::try_acquire(key));
    ::rmdir(folder.c_str());

    std::filesystem::create_directories(base.path() + "/elsewhere");
    ::chmod((base.path() + "/elsewhere").c_str(), 0700);
    ASSERT_EQ(::symlink((base.path() + "/elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_EQ(lock_folder(), "");
}

// Holders remove their files as they let go, while others are about to
// lock the same name: two processes taking and leaving one lock in a tight
// loop must never both hold it. Each holder marks its turn with a file
// made exclusively; a marker already there is a second holder.
TEST(InstanceGuard, HoldersNeverOverlapWhileFilesComeAndGo)
{
    TempDir runtime("guard_overlap");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string key = ":tmp:guard-overlap-" + std::to_string(::getpid());
    const std::string marker = runtime.path() + "/holder";
    auto contend = [&]() -> int {
        int overlaps = 0, turns = 0;
        for (int tries = 0; turns < 300 && tries < 200000; ++tries) {
            auto lock = NamedLock::try_acquire(key);
            if (!lock)
                continue;
            ++turns;
            const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) {
                ++overlaps;
                continue;
            }
            ::close(fd);
            ::unlink(marker.c_str());
        }
        return turns == 300 ? overlaps : -1;
    };
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(std::min(contend(), 100) & 0xff);
    const int mine = contend();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mine, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InstanceGuard, LockNamesAreSafeFileNames)
{
    std::string name = lock_file_name(":home:player:games:a very long folder name that goes on:zarven");
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find(':'), std::string::npos);
    EXPECT_LT(name.size(), 100u);
    EXPECT_NE(lock_file_name(":a:b"), lock_file_name(":a_b"));
}

TEST(InstanceGuard, RaiseRequestsReachTheListener)
{
    const std::string key = ":raise-test-" + std::to_string(::getpid());
    auto channel = RaiseChannel::listen(key);
    ASSERT_TRUE(channel);
    EXPECT_FALSE(channel->poll());
    send_raise_request(key);
    send_raise_request(key);
    EXPECT_TRUE(channel->poll());
    EXPECT_FALSE(channel->poll());
    send_raise_request(key + "-other");
    EXPECT_FALSE(channel->poll());
}
