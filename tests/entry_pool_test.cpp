// The order-keeping pool of entry workers: results come back in the order the
// jobs were handed in whatever order they finish in, the queue holds no more
// than its capacity, a failing job is one result among the others, and a
// cancelled pool stops its jobs and closes what was not taken.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "extract/entry_pool.h"

namespace {

struct Counters {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> started{0};
    std::atomic<bool> release{true};
    EntryPool* pool = nullptr;
};

// Jobs finish in reverse order of their tickets (a later job sleeps less);
// packedSize 13 fails; method 99 waits until released or cancelled.
void work(void* context, const EntryJob& job, uint8_t* memory, EntryResult& result) {
    Counters& c = *static_cast<Counters*>(context);
    int now = ++c.running;
    for (int seen = c.mostAtOnce; now > seen && !c.mostAtOnce.compare_exchange_weak(seen, now);) {
    }
    ++c.started;
    memory[0] = static_cast<uint8_t>(job.dataOffset);  // each worker's block is its own
    if (job.method == 99) {
        while (!c.release && !entryPoolCancelled(*c.pool)) usleep(1000);
    } else {
        usleep(static_cast<useconds_t>(2000 - 100 * (job.dataOffset % 16)));
    }
    result.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    result.outcome = job.packedSize == 13 ? entryReadFailed : entryIntact;
    result.code = job.packedSize == 13 ? 100 : 0;
    result.produced = static_cast<uint32_t>(job.dataOffset) + (memory[0] == static_cast<uint8_t>(job.dataOffset) ? 0 : 1);
    if (entryPoolCancelled(*c.pool)) result.outcome = entryCancelled;
    --c.running;
}

EntryJob job(uint64_t n, uint32_t packed = 1, uint8_t method = 2) { return EntryJob{n, packed, 0, 0, method}; }

TEST(EntryPool, ResultsComeInTheOrderTheJobsWereHandedInWithinTheBounds) {
    Counters c;
    EntryPool pool;
    c.pool = &pool;
    ASSERT_TRUE(entryPoolStart(pool, 4, 6, 64, work, &c));
    std::vector<uint64_t> order;
    uint64_t next = 0;
    while (order.size() < 40) {
        // The queue refuses a job beyond its capacity.
        while (next < 40 && entryPoolHandIn(pool, job(next, next == 17 ? 13 : 1))) ++next;
        entryPoolWake(pool);
        EXPECT_LE(entryPoolOutstanding(pool), 6u);
        EXPECT_EQ(entryPoolOldest(pool)->dataOffset, order.size());
        EntryResult r;
        ASSERT_TRUE(entryPoolTake(pool, r));
        // The result is the job's own, computed in its worker's own memory.
        EXPECT_EQ(r.produced, order.size());
        EXPECT_EQ(r.outcome, order.size() == 17 ? entryReadFailed : entryIntact);
        if (order.size() == 17) {
            EXPECT_EQ(r.code, 100);
        }
        close(r.fd);
        order.push_back(order.size());
    }
    EntryResult none;
    EXPECT_FALSE(entryPoolTake(pool, none));
    EXPECT_LE(c.mostAtOnce, 4);
    EXPECT_GE(c.mostAtOnce, 2);
    entryPoolStop(pool);
}

TEST(EntryPool, CancellingStopsRunningJobsAndSkipsQueuedOnes) {
    Counters c;
    c.release = false;
    EntryPool pool;
    c.pool = &pool;
    ASSERT_TRUE(entryPoolStart(pool, 2, 8, 16, work, &c));
    for (uint64_t n = 0; n < 8; ++n) ASSERT_TRUE(entryPoolHandIn(pool, job(n, 1, 99)));
    entryPoolWake(pool);
    while (c.started < 2) usleep(1000);
    entryPoolCancel(pool);
    int cancelled = 0;
    EntryResult r;
    while (entryPoolTake(pool, r)) {
        cancelled += r.outcome == entryCancelled;
        if (r.fd >= 0) close(r.fd);
    }
    EXPECT_EQ(cancelled, 8);
    // The queued jobs were never started.
    EXPECT_EQ(c.started, 2);
    entryPoolStop(pool);
}

int openDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
}

TEST(EntryPool, StoppingClosesTheFilesOfResultsNotTaken) {
    Counters c;
    EntryPool pool;
    c.pool = &pool;
    int before = openDescriptors();
    ASSERT_TRUE(entryPoolStart(pool, 3, 4, 16, work, &c));
    for (uint64_t n = 0; n < 4; ++n) ASSERT_TRUE(entryPoolHandIn(pool, job(n)));
    entryPoolWake(pool);
    EntryResult first;
    ASSERT_TRUE(entryPoolTake(pool, first));
    while (c.started < 4 || c.running > 0) usleep(1000);
    entryPoolStop(pool);
    // Only the result that was taken keeps its file.
    EXPECT_EQ(openDescriptors(), before + 1);
    close(first.fd);
}

}  // namespace
