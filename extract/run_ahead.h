// The self-extractor's use of the ahead engine (extract/ahead_engine.h) on
// the host: while the run walks the archive and keeps the console, worker
// threads decode, check and write the entries behind the one it stands on,
// each into an unnamed file, and each output takes its file when the
// entry's turn comes. What the run prints, asks and exits with is
// unchanged; an entry that does not come prepared (the first after damage,
// say) is pumped as before. Host only: the DOS run is the sequential one.
#pragma once
#if !defined(WLX_DOS)
#include <cstdint>

#include "extract/ahead_engine.h"

struct Extraction;

// Part of the run's context.
struct RunAhead {
    bool wanted;             // the program asked for workers (a fresh context asks for none)
    uint32_t workersWanted;  // 0: one per core; 1 keeps the run sequential
    bool enabled;            // the walk has begun and may go ahead
    bool started;
    int archiveFd;           // -1 when none is open
    char destination[4096];
    EntryAhead engine;
};

// An entry decoded ahead of its turn, as the pump's verdict needs it.
struct PreparedPump {
    uint8_t end;            // a DecodeEnd
    bool crcMatched;
    bool lastWriteFailed;   // the checks passed, the last write failed with `code`
    uint16_t code;
    uint32_t produced;
    bool drawn;             // a step was counted: the bar shows `produced`
    const uint8_t* digest;  // SHA-256 of the bytes produced
};

// Once the main walk begins, for the file the run reads (its own path).
void runAheadStart(Extraction& x, const char* ownPath);
// Around every create of an output: offers the entry's prepared file, then
// learns whether the output took it.
void runAheadBeforeCreate(Extraction& x);
void runAheadAfterCreate(Extraction& x);
// At the start of the pump: true when the entry came prepared.
bool runAheadPrepared(Extraction& x, PreparedPump& pump);
// The prepared bytes into the output, where it did not take their file; 0
// or a DOS error code.
uint16_t runAheadComplete(Extraction& x);
// Once the walk is over.
void runAheadStop(Extraction& x);
#endif
