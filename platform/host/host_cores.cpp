/*
 * Counts the processors this process may run on, falling back to those online, then to 1.
 */
#include "platform/host_cores.h"

#include <sched.h>
#include <unistd.h>

uint32_t hostCores() {
    cpu_set_t set;
    long cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<uint32_t>(cores) : 1;
}
