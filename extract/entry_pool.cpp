/*
 * Runs jobs on worker threads over a ring of slots and gives their results back in hand-in order.
 * Three counters that only grow, `taken` <= `nextToRun` <= `handedIn`, split the tickets into
 * those running or done and those still queued. One thread is expected to start, hand in, take and
 * stop, since it reads `taken` and `handedIn` without the lock; the workers move `nextToRun` under
 * it. The work itself runs unlocked, and a slot's state tells when its result may be read.
 */
#if !defined(WLX_DOS)

#include "extract/entry_pool.h"

#include <cstdlib>
#include <cstring>

#include "platform/host_cores.h"
#include "platform/host_descriptors.h"

namespace {

enum SlotState : uint8_t { slotFree, slotQueued, slotRunning, slotDone };

struct WorkerStart {
    EntryPool* pool;
    uint32_t index;
};

// With a capacity of 8, ticket 10 lies in slot 2, and so would ticket 18, which entryPoolHandIn
// refuses until ticket 10 is taken.
EntrySlot& slotOf(EntryPool& pool, uint64_t ticket) { return pool.slots[ticket % pool.capacity]; }

void* workerMain(void* arg) {
    WorkerStart* start = static_cast<WorkerStart*>(arg);
    EntryPool& pool = *start->pool;
    uint8_t* memory = pool.memory + start->index * pool.workerMemory;
    std::free(start);
    hostMutexLock(pool.lock);
    for (;;) {
        while (!pool.stopping && pool.nextToRun == pool.handedIn) {
            ++pool.idle;
            hostConditionWait(pool.wake, pool.lock);
            --pool.idle;
        }
        if (pool.nextToRun == pool.handedIn) break;  // stopping, and nothing queued
        uint64_t ticket = pool.nextToRun++;
        EntrySlot& slot = slotOf(pool, ticket);
        __atomic_store_n(&slot.state, slotRunning, __ATOMIC_RELAXED);
        // A cancelled pool still runs through its queue, so every ticket reaches slotDone and a
        // wait for one ends.
        bool skip = entryPoolCancelled(pool);
        hostMutexUnlock(pool.lock);
        EntryResult result{};
        // Zero is a valid descriptor, so a result without a file must say -1 or entryPoolStop
        // would close descriptor 0.
        result.fd = -1;
        if (skip) {
            result.outcome = entryCancelled;
        } else {
            // The job is read without the lock: its slot cannot be refilled before the result is
            // taken.
            pool.work(pool.context, slot.job, memory, result);
        }
        hostMutexLock(pool.lock);
        slot.result = result;
        __atomic_store_n(&slot.state, slotDone, __ATOMIC_RELEASE);
        // Only the job the run waits for wakes it.
        if (pool.runWaiting && ticket == pool.taken) hostConditionSignal(pool.finished);
    }
    hostMutexUnlock(pool.lock);
    return nullptr;
}

}  // namespace

uint32_t entryPoolWorkersFor(uint32_t limit) {
    uint32_t cores = hostCores();
    return cores < limit ? cores : limit;
}

bool entryPoolStart(EntryPool& pool, uint32_t workers, uint32_t capacity, size_t workerMemory, EntryWorkFn work,
                    void* context) {
    // A failed start leaves `threads` null, which makes a later entryPoolStop a no-op.
    std::memset(&pool, 0, sizeof pool);
    if (workers == 0 || capacity == 0) return false;
    pool.threads = static_cast<HostThread*>(std::calloc(workers, sizeof(HostThread)));
    pool.slots = static_cast<EntrySlot*>(std::calloc(capacity, sizeof(EntrySlot)));
    pool.memory = static_cast<uint8_t*>(std::malloc(workers * workerMemory));
    if (pool.threads == nullptr || pool.slots == nullptr || pool.memory == nullptr) {
        std::free(pool.threads);
        std::free(pool.slots);
        std::free(pool.memory);
        std::memset(&pool, 0, sizeof pool);
        return false;
    }
    pool.capacity = capacity;
    pool.workerMemory = workerMemory;
    pool.work = work;
    pool.context = context;
    hostMutexInit(pool.lock);
    hostConditionInit(pool.wake);
    hostConditionInit(pool.finished);
    // The workers take no signal (hostThreadStart): the run's own thread
    // handles an interrupt and its cleanup, as it did alone.
    for (uint32_t i = 0; i < workers; ++i) {
        WorkerStart* start = static_cast<WorkerStart*>(std::malloc(sizeof(WorkerStart)));
        if (start == nullptr) break;
        *start = {&pool, i};
        if (!hostThreadStart(pool.threads[i], workerMain, start)) {
            std::free(start);
            break;
        }
        // Counts only the threads that really started, so entryPoolStop joins no others; a pool
        // with fewer than asked for still serves.
        ++pool.workers;
    }
    if (pool.workers == 0) {
        entryPoolStop(pool);
        return false;
    }
    return true;
}

bool entryPoolHandIn(EntryPool& pool, const EntryJob& job) {
    hostMutexLock(pool.lock);
    // Done results count against the capacity until they are taken: with a capacity of 4, tickets
    // 3 to 6 outstanding give 7 - 3 = 4, and the job is refused.
    bool room = pool.handedIn - pool.taken < pool.capacity;
    if (room) {
        EntrySlot& slot = slotOf(pool, pool.handedIn++);
        slot.job = job;
        __atomic_store_n(&slot.state, slotQueued, __ATOMIC_RELAXED);
    }
    hostMutexUnlock(pool.lock);
    return room;
}

void entryPoolWake(EntryPool& pool) {
    hostMutexLock(pool.lock);
    // A busy worker needs no signal, as it looks at the queue again before it sleeps.
    if (pool.idle > 0 && pool.nextToRun < pool.handedIn) hostConditionBroadcast(pool.wake);
    hostMutexUnlock(pool.lock);
}

uint32_t entryPoolOutstanding(const EntryPool& pool) { return static_cast<uint32_t>(pool.handedIn - pool.taken); }

const EntryJob* entryPoolOldest(const EntryPool& pool) {
    if (pool.handedIn == pool.taken) return nullptr;
    return &pool.slots[pool.taken % pool.capacity].job;
}

bool entryPoolOldestDone(const EntryPool& pool) {
    if (pool.taken == pool.handedIn) return false;
    // Read without the lock, so that asking never waits for a worker; the acquire pairs with the
    // release in workerMain.
    return __atomic_load_n(&pool.slots[pool.taken % pool.capacity].state, __ATOMIC_ACQUIRE) == slotDone;
}

bool entryPoolTake(EntryPool& pool, EntryResult& result) {
    if (pool.taken == pool.handedIn) return false;
    // A small entry is done within microseconds: a short spin spares the
    // run a sleep and a wake for each.
    EntrySlot& oldest = slotOf(pool, pool.taken);
    for (int spin = 0; spin < 4000 && __atomic_load_n(&oldest.state, __ATOMIC_ACQUIRE) != slotDone; ++spin) {
        hostSpinPause();
    }
    hostMutexLock(pool.lock);
    bool any = pool.taken < pool.handedIn;
    if (any) {
        EntrySlot& slot = slotOf(pool, pool.taken);
        // Jobs handed in without a wake are not left waiting for one.
        if (pool.idle > 0 && pool.nextToRun < pool.handedIn) hostConditionBroadcast(pool.wake);
        // Set under the lock before the state is tested: a worker finishing now is either seen as
        // done or sees the flag and signals, so no wake is lost.
        pool.runWaiting = true;
        while (__atomic_load_n(&slot.state, __ATOMIC_ACQUIRE) != slotDone) hostConditionWait(pool.finished, pool.lock);
        pool.runWaiting = false;
        result = slot.result;
        __atomic_store_n(&slot.state, slotFree, __ATOMIC_RELAXED);
        // Frees the slot for the next hand-in; the caller now owns the result's `fd`.
        ++pool.taken;
    }
    hostMutexUnlock(pool.lock);
    return any;
}

void entryPoolCancel(EntryPool& pool) {
    // Takes no lock, so running work can poll the flag through entryPoolCancelled; sleeping
    // workers are not woken.
    __atomic_store_n(&pool.cancelled, true, __ATOMIC_RELEASE);
}

bool entryPoolCancelled(const EntryPool& pool) { return __atomic_load_n(&pool.cancelled, __ATOMIC_ACQUIRE); }

void entryPoolStop(EntryPool& pool) {
    if (pool.threads == nullptr) return;
    hostMutexLock(pool.lock);
    entryPoolCancel(pool);
    pool.stopping = true;
    hostConditionBroadcast(pool.wake);
    hostMutexUnlock(pool.lock);
    // The joins must come before the slots are walked and the memory freed, as workers use both
    // until they return.
    for (uint32_t i = 0; i < pool.workers; ++i) hostThreadJoin(pool.threads[i]);
    for (uint64_t t = pool.taken; t < pool.handedIn; ++t) {
        EntrySlot& slot = slotOf(pool, t);
        if (__atomic_load_n(&slot.state, __ATOMIC_ACQUIRE) == slotDone && slot.result.fd >= 0) hostCloseDescriptor(slot.result.fd);
    }
    hostMutexDestroy(pool.lock);
    hostConditionDestroy(pool.wake);
    hostConditionDestroy(pool.finished);
    std::free(pool.threads);
    std::free(pool.slots);
    std::free(pool.memory);
    std::memset(&pool, 0, sizeof pool);
}

#endif
