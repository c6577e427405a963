// The threads of a create run. Each runs `work` (the pipeline's loop); while
// one of them runs a parallel loop, the others help with its iterations
// whenever they wait for work of their own.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct LoopJob {
    size_t count;
    size_t next = 0;
    size_t done = 0;
    const std::function<void(size_t)>* body;
};

struct WorkPool {
    std::mutex lock;
    std::condition_variable workers;  // new work for the pool threads
    std::condition_variable jobDone;  // a job's last iteration finished
    std::vector<std::shared_ptr<LoopJob>> jobs;
    std::vector<std::thread> threads;
};

// Runs body over 0 .. count-1 on the calling thread and on any pool thread
// that helps; returns when all iterations are done.
void poolParallelFor(WorkPool& pool, size_t count, const std::function<void(size_t)>& body);
// Runs one iteration of some job, if there is one; the caller holds `held`.
// True when it ran one.
bool poolHelpOnce(WorkPool& pool, std::unique_lock<std::mutex>& held);
