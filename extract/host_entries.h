// The self-extractor's use of host records on a Unix host: an entry that a
// record describes is written under its Unix name (below its path with /P),
// the parts of a split file are joined into one, every entry is checked by
// its SHA-256 as by its CRC-16, a file takes the recorded permission bits and
// time, and once all entries are out the recorded links and (with /P)
// directories are made. Safe as wlxpack extract is: no name leaves the
// destination or passes through a symbolic link. Host builds only, called by
// the run where its context uses host records; the DOS build has no such
// file's contents.
#pragma once
#if !defined(WLX_DOS)
#include <cstdint>

struct Extraction;
struct RecordEvent;

// Once the chain is found, before the archive's own records are read: with
// nothing pending.
void hostEntriesStart(Extraction& x);
// Each host record the chain reader meets while a file's records are
// handled.
void hostEntriesRecordMet(Extraction& x, const RecordEvent& event);
// At the start of extractEntry: true when the entry was handled.
bool hostEntriesExtract(Extraction& x);
// At the pump's verdict, beside the CRC check: false fails the entry.
bool hostEntryIntact(Extraction& x);
// The same verdict for an entry decoded ahead, from the SHA-256 of what it
// produced.
bool hostEntryIntactDigest(Extraction& x, const uint8_t* digest);
// Once the main walk is over.
void hostEntriesFinish(Extraction& x);
#endif
