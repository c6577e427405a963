#include "platform/host_once.h"

#include <sched.h>

void hostDoOnce(HostOnce& once, void (*work)()) {
    int expected = onceNotBegun;
    if (__atomic_compare_exchange_n(&once.state, &expected, onceUnderWay, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
        work();
        __atomic_store_n(&once.state, onceDone, __ATOMIC_RELEASE);
        return;
    }
    // The work is short (a table of a few kilobytes): the wait need not sleep.
    while (__atomic_load_n(&once.state, __ATOMIC_ACQUIRE) != onceDone) sched_yield();
}
