// Starting other programs, never through a shell: arguments go to the program
// exactly as given.
#pragma once

#include <string>
#include <vector>

namespace zv {

class Process {
public:
    Process() = default;
    explicit Process(int pid) : pid_(pid) {}
    Process(Process&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
    Process& operator=(Process&& o) noexcept;
    ~Process();

    bool valid() const { return pid_ > 0; }
    // True while the program runs; reaps it when it has ended.
    bool running();
    // Waits for the end; the exit status, or -1 when it did not end normally.
    int wait();
    int exit_status() const { return status_; }

private:
    int pid_ = -1;
    int status_ = -1;
};

// Starts argv[0] (searched on PATH when it holds no '/'). Returns an invalid
// Process when the program could not be started.
Process start_process(const std::vector<std::string>& argv);

// Starts a program that we never wait for (an editor, a restarted engine);
// false when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

// This process's id.
int current_process_id();

// Runs a program and returns what it printed on standard output, or nothing
// when it could not run or failed.
bool run_and_capture(const std::vector<std::string>& argv, std::string& out);

}  // namespace zv
