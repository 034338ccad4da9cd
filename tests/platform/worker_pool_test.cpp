#include <gtest/gtest.h>

#include <atomic>

#include "engine/worker_pool.h"

TEST(WorkerPool, RunsJobsOnEveryWorkerAndStopsCleanly)
{
    zv::WorkerPool pool;
    pool.start(3);
    std::array<std::atomic<int>, 3> hits{};
    for (int round = 0; round < 50; ++round)
        pool.run_all([&](int w) { hits[size_t(w)]++; });
    for (auto& h : hits)
        EXPECT_EQ(h.load(), 50);

    // One worker at a time: post, then wait for its end.
    std::atomic<int> sum{0};
    pool.post(1, [&](int w) { sum += w * 10; });
    pool.wait_done(1);
    EXPECT_EQ(sum.load(), 10);
    pool.stop();
    EXPECT_EQ(pool.size(), 0);
}
