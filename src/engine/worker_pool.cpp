/*
 * Runs jobs on a set of worker threads, each driven by three auto-reset events. post waits for the
 * worker's done signal, stores the job, raises start and waits for the acknowledgement. The worker
 * clears done before it acknowledges, so a later wait_done blocks until that job has run. stop
 * raises quitting and wakes every worker.
 */
#include "engine/worker_pool.h"

namespace zv {

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(m_);
        signalled_ = true;
    }
    // Notifying after the lock is released; one waiter is enough because a single wait consumes
    // the signal.
    cv_.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(m_);
    signalled_ = false;
}

void AutoResetEvent::wait()
{
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return signalled_; });
    signalled_ = false;
}

void WorkerPool::start(int count)
{
    // Restarting joins the earlier threads first, so start(2) after start(4) leaves two workers.
    stop();
    quitting_ = false;
    for (int i = 0; i < count; ++i) {
        auto w = std::make_unique<Worker>();
        w->index = i;
        workers_.push_back(std::move(w));
    }
    // Threads start only once every Worker exists; each keeps a Worker pointer that stays valid
    // because the vector holds unique_ptrs.
    for (auto& w : workers_)
        w->thread = std::thread([this, p = w.get()] { loop(*p); });
}

void WorkerPool::loop(Worker& w)
{
    for (;;) {
        w.start_event.wait();
        // Clearing done before acknowledging means that once post returns, wait_done cannot see
        // the previous job's done signal.
        w.done_event.reset();
        w.acknowledge_event.set();
        if (quitting_)
            break;
        if (w.job)
            w.job(w.index);
        w.done_event.set();
    }
    w.done_event.set();
}

void WorkerPool::post(int index, Job job)
{
    Worker& w = *workers_.at(size_t(index));
    // done starts signalled, so the first post to a worker does not block here.
    w.done_event.wait();  // the previous job of this worker has finished
    w.job = std::move(job);
    w.start_event.set();
    w.acknowledge_event.wait();
}

void WorkerPool::wait_done(int index)
{
    Worker& w = *workers_.at(size_t(index));
    w.done_event.wait();
    w.done_event.set();  // keep "done" visible to the next post
}

void WorkerPool::run_all(const Job& job)
{
    for (int i = 0; i < size(); ++i)
        post(i, job);
    for (int i = 0; i < size(); ++i)
        wait_done(i);
}

void WorkerPool::stop()
{
    if (workers_.empty())
        return;
    quitting_ = true;
    for (auto& w : workers_)
        w->start_event.set();
    for (auto& w : workers_)
        if (w->thread.joinable())
            w->thread.join();
    workers_.clear();
}

}  // namespace zv
