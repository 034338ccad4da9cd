#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <utility>

namespace zv {

namespace {

constexpr int WATCHED[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches nothing but static storage, so the first signal
// is kept here; the engine polls it through its TerminationSignals object.
// Only a lock-free atomic may be touched from a handler.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: one atomic exchange, and _exit for the second signal.
void on_signal(int number)
{
    int none = 0;
    if (!first_signal.compare_exchange_strong(none, number))
        ::_exit(exit_status_for_signal(number));
}

}  // namespace

struct TerminationSignals::Previous {
    struct sigaction actions[std::size(WATCHED)];
};

TerminationSignals::TerminationSignals(std::unique_ptr<Previous> previous) : previous_(std::move(previous)) {}

std::unique_ptr<TerminationSignals> TerminationSignals::install()
{
    first_signal.store(0);
    auto previous = std::make_unique<Previous>();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the frame loop sees the signal at
    // its next turn, whatever call it was in.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(WATCHED); ++i)
        ::sigaction(WATCHED[i], &action, &previous->actions[i]);
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(std::move(previous)));
}

TerminationSignals::~TerminationSignals()
{
    for (size_t i = 0; i < std::size(WATCHED); ++i)
        ::sigaction(WATCHED[i], &previous_->actions[i], nullptr);
}

int TerminationSignals::received() const { return first_signal.load(); }

int exit_status_for_signal(int signal_number) { return signal_number == SIGINT ? 130 : 0; }

const char* signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

}  // namespace zv
