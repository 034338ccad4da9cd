// The worker pool: threads that run pixel jobs posted by the frame thread,
// one job at a time, each worker signalled through three auto-reset events
// (start, acknowledge, done) like the engine always did.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zv {

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
    void set();
    void reset();
    void wait();  // returns when signalled, and clears the signal

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_;
};

class WorkerPool {
public:
    using Job = std::function<void(int worker)>;

    WorkerPool() = default;
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(int count);
    void stop();
    int size() const { return int(workers_.size()); }

    // Hands `job` to worker `index` and waits until it acknowledged the start.
    void post(int index, Job job);
    // Waits until worker `index` finished its job.
    void wait_done(int index);
    // Runs job(worker) on every worker and waits for all of them.
    void run_all(const Job& job);

private:
    struct Worker {
        int index = 0;
        AutoResetEvent start_event{false};
        AutoResetEvent acknowledge_event{false};
        AutoResetEvent done_event{true};
        Job job;
        std::thread thread;
    };
    void loop(Worker& w);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> quitting_{false};
};

}  // namespace zv
