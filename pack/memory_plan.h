// How many threads a create run takes and how much memory its entries in
// flight may plan for: bounded by the machine's available memory, so that a
// container with many cores and little memory does not run out.
#pragma once
#include <cstdint>

struct PackingPlan {
    unsigned threads;
    uint64_t memoryBudget;  // for the entries read or packed ahead of the writing
};

// The most the entries in flight plan for, whatever the machine: a 1 GB
// file then packs in a few hundred MB on any number of threads.
constexpr uint64_t entryBudgetLimit = uint64_t(192) << 20;
// What one thread takes beside the entries: its parse state and stack.
constexpr uint64_t memoryPerThread = uint64_t(16) << 20;

// `requested` 0 (the default) takes up to `cores` threads, fewer where a
// quarter of `available` (MemAvailable; 0 when unknown) does not carry them
// with the budget; a number asked for is taken as it is. The budget is at
// most a quarter of `available` too (the entry next in line is packed
// whatever its size).
PackingPlan planPacking(unsigned requested, unsigned cores, uint64_t available);
// MemAvailable from /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t memoryAvailable();
