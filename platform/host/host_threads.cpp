/*
 * Runs threads, mutexes and condition variables on pthreads, whose objects are kept in the raw
 * storage of the Host types. A mutex or condition must be initialised before use and stay at its
 * address until destroyed.
 */
#include "platform/host_threads.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

namespace {

// The id is copied by bytes, so its size suffices; mutex and condition are used in place and need
// the alignment too.
static_assert(sizeof(pthread_t) <= sizeof(HostThread::id));
static_assert(sizeof(pthread_mutex_t) <= sizeof(HostMutex::storage) && alignof(pthread_mutex_t) <= 8);
static_assert(sizeof(pthread_cond_t) <= sizeof(HostCondition::storage) && alignof(pthread_cond_t) <= 8);

pthread_mutex_t* mutexOf(HostMutex& m) { return reinterpret_cast<pthread_mutex_t*>(m.storage); }
pthread_cond_t* conditionOf(HostCondition& c) { return reinterpret_cast<pthread_cond_t*>(c.storage); }

}  // namespace

bool hostThreadStart(HostThread& thread, void* (*main)(void*), void* argument) {
    // The new thread inherits the mask it is started under: every signal held.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t id;
    bool started = pthread_create(&id, nullptr, main, argument) == 0;
    // Restored whether or not the thread started, or the caller would go on with its signals
    // blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) {
        // Cleared first: a pthread_t narrower than the field leaves its remaining bytes unwritten.
        thread.id = 0;
        std::memcpy(&thread.id, &id, sizeof id);
    }
    return started;
}

// Call once, and only after a successful start; what the thread's main returned is discarded.
void hostThreadJoin(HostThread& thread) {
    pthread_t id;
    std::memcpy(&id, &thread.id, sizeof id);
    pthread_join(id, nullptr);
}

void hostMutexInit(HostMutex& m) { pthread_mutex_init(mutexOf(m), nullptr); }
void hostMutexDestroy(HostMutex& m) { pthread_mutex_destroy(mutexOf(m)); }
void hostMutexLock(HostMutex& m) { pthread_mutex_lock(mutexOf(m)); }
void hostMutexUnlock(HostMutex& m) { pthread_mutex_unlock(mutexOf(m)); }

void hostConditionInit(HostCondition& c) { pthread_cond_init(conditionOf(c), nullptr); }
void hostConditionDestroy(HostCondition& c) { pthread_cond_destroy(conditionOf(c)); }
// The caller holds m, which is released while waiting and held again on return. Wake-ups can be
// spurious, so test the awaited state in a loop.
void hostConditionWait(HostCondition& c, HostMutex& m) { pthread_cond_wait(conditionOf(c), mutexOf(m)); }
void hostConditionSignal(HostCondition& c) { pthread_cond_signal(conditionOf(c)); }
void hostConditionBroadcast(HostCondition& c) { pthread_cond_broadcast(conditionOf(c)); }
