#if !defined(WLX_DOS)

#include "extract/entry_pool.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace {

enum SlotState : uint8_t { slotFree, slotQueued, slotRunning, slotDone };

struct WorkerStart {
    EntryPool* pool;
    uint32_t index;
};

EntrySlot& slotOf(EntryPool& pool, uint64_t ticket) { return pool.slots[ticket % pool.capacity]; }

void* workerMain(void* arg) {
    WorkerStart* start = static_cast<WorkerStart*>(arg);
    EntryPool& pool = *start->pool;
    uint8_t* memory = pool.memory + start->index * pool.workerMemory;
    std::free(start);
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        while (!pool.stopping && pool.nextToRun == pool.handedIn) {
            ++pool.idle;
            pthread_cond_wait(&pool.wake, &pool.lock);
            --pool.idle;
        }
        if (pool.nextToRun == pool.handedIn) break;  // stopping, and nothing queued
        uint64_t ticket = pool.nextToRun++;
        EntrySlot& slot = slotOf(pool, ticket);
        __atomic_store_n(&slot.state, slotRunning, __ATOMIC_RELAXED);
        bool skip = entryPoolCancelled(pool);
        pthread_mutex_unlock(&pool.lock);
        EntryResult result{};
        result.fd = -1;
        if (skip) {
            result.outcome = entryCancelled;
        } else {
            pool.work(pool.context, slot.job, memory, result);
        }
        pthread_mutex_lock(&pool.lock);
        slot.result = result;
        __atomic_store_n(&slot.state, slotDone, __ATOMIC_RELEASE);
        // Only the job the run waits for wakes it.
        if (pool.runWaiting && ticket == pool.taken) pthread_cond_signal(&pool.finished);
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

}  // namespace

uint32_t entryPoolWorkersFor(uint32_t limit) {
    cpu_set_t set;
    long cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores <= 0) cores = 1;
    return static_cast<uint32_t>(cores) < limit ? static_cast<uint32_t>(cores) : limit;
}

bool entryPoolStart(EntryPool& pool, uint32_t workers, uint32_t capacity, size_t workerMemory, EntryWorkFn work,
                    void* context) {
    std::memset(&pool, 0, sizeof pool);
    if (workers == 0 || capacity == 0) return false;
    pool.threads = static_cast<pthread_t*>(std::calloc(workers, sizeof(pthread_t)));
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
    pthread_mutex_init(&pool.lock, nullptr);
    pthread_cond_init(&pool.wake, nullptr);
    pthread_cond_init(&pool.finished, nullptr);
    // The workers take no signal: the run's own thread handles an interrupt
    // and its cleanup, as it did alone.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    for (uint32_t i = 0; i < workers; ++i) {
        WorkerStart* start = static_cast<WorkerStart*>(std::malloc(sizeof(WorkerStart)));
        if (start == nullptr) break;
        *start = {&pool, i};
        if (pthread_create(&pool.threads[i], nullptr, workerMain, start) != 0) {
            std::free(start);
            break;
        }
        ++pool.workers;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pool.workers == 0) {
        entryPoolStop(pool);
        return false;
    }
    return true;
}

bool entryPoolHandIn(EntryPool& pool, const EntryJob& job) {
    pthread_mutex_lock(&pool.lock);
    bool room = pool.handedIn - pool.taken < pool.capacity;
    if (room) {
        EntrySlot& slot = slotOf(pool, pool.handedIn++);
        slot.job = job;
        __atomic_store_n(&slot.state, slotQueued, __ATOMIC_RELAXED);
    }
    pthread_mutex_unlock(&pool.lock);
    return room;
}

void entryPoolWake(EntryPool& pool) {
    pthread_mutex_lock(&pool.lock);
    if (pool.idle > 0 && pool.nextToRun < pool.handedIn) pthread_cond_broadcast(&pool.wake);
    pthread_mutex_unlock(&pool.lock);
}

uint32_t entryPoolOutstanding(const EntryPool& pool) { return static_cast<uint32_t>(pool.handedIn - pool.taken); }

const EntryJob* entryPoolOldest(const EntryPool& pool) {
    if (pool.handedIn == pool.taken) return nullptr;
    return &pool.slots[pool.taken % pool.capacity].job;
}

bool entryPoolOldestDone(const EntryPool& pool) {
    if (pool.taken == pool.handedIn) return false;
    return __atomic_load_n(&pool.slots[pool.taken % pool.capacity].state, __ATOMIC_ACQUIRE) == slotDone;
}

bool entryPoolTake(EntryPool& pool, EntryResult& result) {
    if (pool.taken == pool.handedIn) return false;
    // A small entry is done within microseconds: a short spin spares the
    // run a sleep and a wake for each.
    EntrySlot& oldest = slotOf(pool, pool.taken);
    for (int spin = 0; spin < 4000 && __atomic_load_n(&oldest.state, __ATOMIC_ACQUIRE) != slotDone; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    pthread_mutex_lock(&pool.lock);
    bool any = pool.taken < pool.handedIn;
    if (any) {
        EntrySlot& slot = slotOf(pool, pool.taken);
        // Jobs handed in without a wake are not left waiting for one.
        if (pool.idle > 0 && pool.nextToRun < pool.handedIn) pthread_cond_broadcast(&pool.wake);
        pool.runWaiting = true;
        while (__atomic_load_n(&slot.state, __ATOMIC_ACQUIRE) != slotDone) pthread_cond_wait(&pool.finished, &pool.lock);
        pool.runWaiting = false;
        result = slot.result;
        __atomic_store_n(&slot.state, slotFree, __ATOMIC_RELAXED);
        ++pool.taken;
    }
    pthread_mutex_unlock(&pool.lock);
    return any;
}

void entryPoolCancel(EntryPool& pool) {
    __atomic_store_n(&pool.cancelled, true, __ATOMIC_RELEASE);
}

bool entryPoolCancelled(const EntryPool& pool) { return __atomic_load_n(&pool.cancelled, __ATOMIC_ACQUIRE); }

void entryPoolStop(EntryPool& pool) {
    if (pool.threads == nullptr) return;
    pthread_mutex_lock(&pool.lock);
    entryPoolCancel(pool);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.wake);
    pthread_mutex_unlock(&pool.lock);
    for (uint32_t i = 0; i < pool.workers; ++i) pthread_join(pool.threads[i], nullptr);
    for (uint64_t t = pool.taken; t < pool.handedIn; ++t) {
        EntrySlot& slot = slotOf(pool, t);
        if (__atomic_load_n(&slot.state, __ATOMIC_ACQUIRE) == slotDone && slot.result.fd >= 0) close(slot.result.fd);
    }
    pthread_mutex_destroy(&pool.lock);
    pthread_cond_destroy(&pool.wake);
    pthread_cond_destroy(&pool.finished);
    std::free(pool.threads);
    std::free(pool.slots);
    std::free(pool.memory);
    std::memset(&pool, 0, sizeof pool);
}

#endif
