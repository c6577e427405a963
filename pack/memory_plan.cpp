/*
 * Sizes a run from a quarter of the memory that the kernel reports as available.
 */
#include "pack/memory_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

PackingPlan planPacking(unsigned requested, unsigned cores, uint64_t available) {
    // Unknown memory counts as unlimited, which leaves entryBudgetLimit and the core count as the
    // bounds.
    const uint64_t quarter = available == 0 ? UINT64_MAX : available / 4;
    PackingPlan plan{requested, std::min(entryBudgetLimit, quarter)};
    if (requested == 0) {
        // Fewer threads rather than more memory: each needs its share beside
        // the entries' budget.
        const uint64_t room = quarter > plan.memoryBudget ? quarter - plan.memoryBudget : 0;
        // With 1 GiB available, the quarter is 256 MiB and the budget 192 MiB, so the 64 MiB left
        // carry 4 threads. With no room left, one thread still runs.
        const uint64_t carried = std::max<uint64_t>(1, room / memoryPerThread);
        plan.threads = static_cast<unsigned>(std::min<uint64_t>(std::max(1u, cores), carried));
    }
    return plan;
}

uint64_t memoryAvailable() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    }
    std::fclose(f);
    return static_cast<uint64_t>(kib) * 1024;
}
