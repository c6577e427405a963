// The self-extractor's use of host records on a Unix host: an entry that a
// record describes is written under its Unix name (below its path with /P),
// the parts of a split file are joined into one, every entry is checked by
// its SHA-256 as by its CRC-16, a file takes the recorded permission bits and
// time, and once all entries are out the recorded links and (with /P)
// directories are made. Safe as wlxpack extract is: no name leaves the
// destination or passes through a symbolic link. Host builds only, called by
// the run where its context uses host records; the DOS build has no such
// file's contents. It prints nothing and asks nothing: what an entry comes
// to is reported as the plain extraction's is, through the run's policy.
#pragma once
#if !defined(WLX_DOS)
#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/host_record.h"
#include "extract/review_walk.h"
#include "extract/sha256.h"
#include "platform/dos.h"
#include "platform/host_tree.h"

struct Extraction;
struct EntryReport;

// Part of the run's context.
struct HostEntries {
    // The files planned from the entries, as the review walk plans them:
    // the one at hand, and the records of the entry at hand and of the next
    // one (the chain reader reads ahead, so the next entry's record may come
    // while this entry's are handled).
    ItemPlan plan;
    // The output name: the destination prefix, then the record's path.
    char outputName[dosPathCapacity + hostPathLimit + 1];
    uint32_t prefixLength;
    // The SHA-256 of the part being pumped, and the one its record gives.
    Sha256 hash;
    bool hashing;
    uint8_t expected[hostDigestSize];
    // Where the reader reads host records.
    HostRecordSpace space;
    // Whether the chain holds a host record of ours, as the walk that uses
    // them reads the chain: 1 or 0, -1 until an entry asks.
    int chainRecords;
};

// Once the chain is found, before the archive's own records are read: with
// nothing pending. Whether the chain holds a host record of ours.
bool hostEntriesStart(Extraction& x);
// Each host record the chain reader meets while a file's records are
// handled.
void hostEntriesRecordMet(Extraction& x, const RecordEvent& event);
// At the start of extractEntry: true when the entry was handled, with what
// it came to in `report`.
bool hostEntriesExtract(Extraction& x, EntryReport& report);
// At the pump's verdict, beside the CRC check: false fails the entry.
bool hostEntryIntact(Extraction& x);
// The same verdict for an entry decoded ahead, from the SHA-256 of what it
// produced.
bool hostEntryIntactDigest(Extraction& x, const uint8_t* digest);
// Once the main walk is over: the file left open, and the directories and
// links of the records, each refusal reported through the run's policy.
void hostEntriesFinish(Extraction& x);
#endif
