#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"

using namespace zv;

namespace {

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int in_child(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

// The first signal only marks the run as ending (the engine then shuts down
// in order); a second one ends the process at once with the status of that
// signal.
TEST(TerminationSignals, TheFirstIsKeptAndASecondEndsTheProcessAtOnce)
{
    struct Case {
        int first, second;
        int status;
    };
    for (const Case& c : std::initializer_list<Case>{
             {SIGTERM, SIGINT, 130}, {SIGINT, SIGTERM, 0}, {SIGHUP, SIGHUP, 0}, {SIGINT, SIGINT, 130}}) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        const int status = in_child([&] {
            auto watch = TerminationSignals::install();
            if (watch->received() != 0)
                ::_exit(90);
            ::raise(c.first);
            if (watch->received() != c.first)
                ::_exit(91);
            ::raise(c.second);
            ::_exit(92);  // not reached
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
}

TEST(TerminationSignals, ThePreviousHandlersComeBackWithTheObject)
{
    const int status = in_child([] {
        TerminationSignals::install().reset();
        ::raise(SIGTERM);
        ::_exit(93);  // not reached: the default action ends the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminationSignals, ExitStatusAndNames)
{
    EXPECT_EQ(exit_status_for_signal(SIGINT), 130);
    EXPECT_EQ(exit_status_for_signal(SIGTERM), 0);
    EXPECT_EQ(exit_status_for_signal(SIGHUP), 0);
    EXPECT_STREQ(signal_name(SIGHUP), "SIGHUP");
    EXPECT_STREQ(signal_name(SIGUSR1), "a signal");
}
