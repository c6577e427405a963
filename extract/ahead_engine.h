// Entries decoded ahead of a walk over an archive: a scout reads the entry
// headers ahead of the walk's position, worker threads decode, check and
// write each entry into an unnamed file in the destination, and the walk
// takes the result of the entry it stands on in its turn (keyed by the
// position of its packed data), or pumps the entry itself where none came.
// Host only; a plain record its user holds, with functions on it.
#pragma once
#include <cstdint>

#include "archive/records.h"
#include "extract/entry_pool.h"

struct EntryAhead {
    EntryPool pool;
    int archiveFd;           // read in place by the scout and the workers
    int rootFd;              // the unnamed files are made here
    uint64_t device;         // its file system
    uint16_t inputSize;      // the buffers of each worker, as the walk's own
    uint16_t outputSize;
    uint64_t scoutAt;        // the next header the scout reads
    bool scoutStopped;
    // The stretch of the file the scout read last: the headers of small
    // entries lie close together.
    uint8_t window[8192];
    uint64_t windowStart;
    uint32_t windowFill;
    // The entry whose result is in hand.
    bool holding;
    uint64_t heldOffset;
    EntryResult held;
    bool adopted;            // its output took the file (which it then owns)
};

// The workers for the cores (`workers` 0) or as asked, within the memory
// bound; false (nothing started) with fewer than two, or where the entry at
// `firstData` is the last.
bool entryAheadStart(EntryAhead& a, int archiveFd, int rootFd, uint16_t inputSize, uint16_t outputSize,
                     uint32_t workers, uint64_t firstData);
// The result for the entry whose packed data begin at `dataOffset` with the
// header `h`, taken in its turn; null when it has to be pumped by the walk.
// Results of entries the walk passed by are dropped.
const EntryResult* entryAheadResultFor(EntryAhead& a, uint64_t dataOffset, const EntryHeader& h);
// Closes the result in hand unless its output took the file.
void entryAheadRelease(EntryAhead& a);
void entryAheadStop(EntryAhead& a);
