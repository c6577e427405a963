// Threads on the host, with their locks and conditions, for the workers that
// decode entries ahead and the thread aside of a large entry. A thread
// started here takes no signal: the process's own thread handles an
// interrupt and its cleanup, as it did alone. The records are plain storage
// for the host's own, so that their users include no header of the
// operating system.
#pragma once
#include <cstdint>

struct HostThread {
    uint64_t id;
};
struct HostMutex {
    alignas(8) unsigned char storage[64];
};
struct HostCondition {
    alignas(8) unsigned char storage[64];
};

// Runs `main(argument)` on a new thread; false when none could be started.
bool hostThreadStart(HostThread& thread, void* (*main)(void*), void* argument);
void hostThreadJoin(HostThread& thread);

void hostMutexInit(HostMutex& mutex);
void hostMutexDestroy(HostMutex& mutex);
void hostMutexLock(HostMutex& mutex);
void hostMutexUnlock(HostMutex& mutex);

void hostConditionInit(HostCondition& condition);
void hostConditionDestroy(HostCondition& condition);
// Lets `mutex` go until the condition is signalled, then holds it again.
void hostConditionWait(HostCondition& condition, HostMutex& mutex);
void hostConditionSignal(HostCondition& condition);
void hostConditionBroadcast(HostCondition& condition);

// A moment's pause in a wait that spins.
inline void hostSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
