/*
 * Shares a loop's iterations among threads: poolParallelFor posts a job and works through it,
 * while poolHelpOnce lets another thread take one index. pool.lock guards the job list and the
 * counters, and is released while a body runs.
 */
#include "pack/work_pool.h"


bool poolHelpOnce(WorkPool& pool, std::unique_lock<std::mutex>& held) {
    for (const std::shared_ptr<LoopJob>& job : pool.jobs) {
        if (job->next >= job->count) continue;
        // The list may change once the lock is released, so this copy keeps the job alive.
        std::shared_ptr<LoopJob> keep = job;
        size_t index = keep->next++;
        held.unlock();
        (*keep->body)(index);
        held.lock();
        if (++keep->done == keep->count) pool.jobDone.notify_all();
        return true;
    }
    return false;
}

void poolParallelFor(WorkPool& pool, size_t count, const std::function<void(size_t)>& body) {
    auto job = std::make_shared<LoopJob>();
    job->count = count;
    job->body = &body;
    std::unique_lock<std::mutex> held(pool.lock);
    pool.jobs.push_back(job);
    pool.workers.notify_all();
    while (job->next < job->count) {
        size_t index = job->next++;
        held.unlock();
        body(index);
        held.lock();
        ++job->done;
    }
    // The last iterations may be running on other threads.
    pool.jobDone.wait(held, [&] { return job->done == job->count; });
    // Found by pointer, since other loops may have shifted its position meanwhile.
    for (size_t i = 0; i < pool.jobs.size(); ++i) {
        if (pool.jobs[i] == job) {
            pool.jobs.erase(pool.jobs.begin() + static_cast<long>(i));
            break;
        }
    }
}
