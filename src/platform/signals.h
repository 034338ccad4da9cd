// Ending the process by signal. SIGTERM, SIGINT and SIGHUP (a service
// manager, Ctrl+C, a closed terminal or a desktop logout) ask the engine to
// end through its normal shutdown, without the close question; a second
// one, while that shutdown is still under way, ends the process at once.
#pragma once

#include <memory>

namespace zv {

class TerminationSignals {
public:
    // Installs the handlers; the previous ones come back when the object
    // goes. One object at a time: the signals belong to the process.
    static std::unique_ptr<TerminationSignals> install();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The first of the signals that arrived, 0 while none has.
    int received() const;

private:
    struct Previous;
    explicit TerminationSignals(std::unique_ptr<Previous> previous);
    std::unique_ptr<Previous> previous_;  // the handlers to put back
};

// The exit status of a run ended by `signal_number`: 130 for SIGINT (as a
// shell reports Ctrl+C), 0 for SIGTERM and SIGHUP, which ask for an orderly
// end.
int exit_status_for_signal(int signal_number);

// "SIGTERM", "SIGINT", "SIGHUP"; "a signal" for any other.
const char* signal_name(int signal_number);

}  // namespace zv
