#include <gtest/gtest.h>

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
    EXPECT_FALSE(NamedLock::try_acquire(key));  // flock is per open file, so this is a second holder
    EXPECT_TRUE(NamedLock::try_acquire(key + "-other"));
    first.reset();
    EXPECT_TRUE(NamedLock::try_acquire(key));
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
