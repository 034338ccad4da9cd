#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
