// The state of one run of the self-extractor, in one record that the run
// owns and lends to every routine of it: the switches, the reader with its
// handles and buffers, the entry in hand, its console line, and on a host
// the use of host records, the writer's outputs and the entries decoded
// ahead. The DOS program keeps one static instance; a host program (or a
// test that runs the extractor again) makes a fresh one for each run.
//
// The routines of extract/ print nothing and ask nothing: what an entry
// shows while it is written (its line, its bar, its verdict) and the
// question before it replaces a file go through the run's policy, and what
// it comes to otherwise is returned (EntryReport) for run/ to show.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "platform/dos.h"

#if !defined(WLX_DOS)
#include "extract/host_entries.h"
#include "extract/run_ahead.h"
#include "platform/host_output.h"
#endif

struct Sha256;

// The switches of the command line, 0 unless given.
struct Options {
    uint8_t overwriteAll;  // /W
    uint8_t restorePaths;  // /P
    uint8_t noPause;       // /N
};

// The destination prefix and the stored path with the name behind it: 160
// bytes on DOS, and as long as the host's paths may be elsewhere.
inline constexpr uint32_t outputNameSize = dosPathCapacity + 80;

// How an entry's line ends.
enum LineEnd : uint8_t {
    lineFinished,     // the bar passed over, "Finished. "
    lineDamaged,      // the bar passed over, the CRC (or SHA-256) did not match
    lineFailed,       // a DOS error (`code`) right behind the cells drawn
    lineFailedAtEnd,  // the checks passed, the bar passed over, then the last write failed (`code`)
};

// What an entry came to, beyond its line. Each but the first is not
// extracted as the archive describes it.
enum EntryEnd : uint8_t {
    entryDone,              // written or declined, or its line has shown its verdict
    entryUnsupported,       // its method (`code`) is none the extractor has
    entryUnsafe,            // `name` would leave the destination or holds bytes no name may
    entryNotOpened,         // `name` could not be made or kept: `code` is the DOS error
    // Host records (a host's only):
    entryRecordDamaged,     // the record for `name` is damaged
    entryNameTooLong,       // `name` is deeper than the host takes
    entryNotMade,           // the link or directory `name` cannot be made
    entryRecordPassedOver,  // a damaged record of the archive's own
};
struct EntryReport {
    EntryEnd end;
    uint16_t code;
    // What it names, where it does: `length` bytes (NUL-terminated for
    // entryNotOpened), its first `typed` the host's own text and the rest
    // the archive's bytes. In the context or the reader, until the next entry.
    const char* name;
    uint32_t typed;
    uint32_t length;
};

// What run/ lends the extraction for what it shows and asks in the middle of
// an entry: plain functions on its own context. The DOS program has one
// policy, the run's console, and calls it directly (below): smaller there
// than calls through pointers.
struct ExtractionPolicy {
    void* context;
    // "Expanding ", the name (its first `typed` bytes the host's own text,
    // the rest the archive's bytes) and the empty bar.
    void (*entryBegins)(void* context, const char* name, uint32_t typed);
    // The bar goes from `drawn` cells to `cells` (fewer: nothing drawn);
    // `live` while the entry is being written, so that the bar moves.
    void (*barMoves)(void* context, uint16_t drawn, uint16_t cells, bool live);
    // The verdict behind the bar, whose `drawn` cells it passes over.
    void (*lineEnds)(void* context, LineEnd end, uint16_t drawn, uint16_t code);
    // Whether what stands at the name gives way: the question asked.
    bool (*mayReplace)(void* context, const char* name, uint32_t typed);
    // What an item came to, where a step meets several (a host's links and
    // directories at the end of the run).
    void (*report)(void* context, const EntryReport& report);
    // The run is about to wait for a worker that decodes ahead: what the
    // console holds goes out first.
    void (*waits)(void* context);
};

#if !defined(WLX_DOS)
// The console line of a file whose bytes lie in several entries (a host
// record's file): its first part opens the line and draws the bar, every
// part moves the one bar over the whole file, and the last part ends the
// line with the verdict. Left as it starts, every entry is a line of its own.
struct PumpLine {
    bool spans;       // the entry is a part of such a file
    bool continues;   // a part after the first: the line is open, the bar drawn
    bool goesOn;      // a part before the last: no verdict yet
    uint64_t total;   // the whole file's size
    uint64_t before;  // its bytes in the parts before this one
};
#endif

struct Extraction {
    Options options;
    // Empty, or the last destination token ending in a backslash or a colon.
    char destPrefix[dosPathCapacity];
    // The last destination token did not fit in destPrefix: every entry
    // then fails as a path that cannot be made.
    uint8_t destPrefixTooLong;
    // The exit status (see console/console.h): only ever raised, by run/.
    uint8_t status;
#if !defined(WLX_DOS)
    ExtractionPolicy policy;
#endif

    // The one reader of the run, with the two handles on the program's own
    // file and the input buffer; decoded data collect in the output buffer,
    // the decoders keep their state in the work area (decoderWorkAreaSize
    // bytes). Taken once and kept for the process.
    ArchiveReader reader;
    uint8_t* outputBuffer;
    uint16_t outputBufferSize;
    uint8_t* workArea;

    // The entry in hand: its output file, the name the messages show (the
    // destination as typed, then the archive's bytes) and the part of it
    // below the destination.
    uint16_t outputHandle;
    char outputName[outputNameSize];
    char relativeName[outputNameSize];
    // Its bar: the cells drawn and the size they stand for.
    uint16_t cellsDrawn;
    uint32_t barTotal;

#if !defined(WLX_DOS)
    PumpLine line;
    // The buffer for stored entries, taken at the first that needs it; none
    // when it cannot be had.
    uint8_t* storedBuffer;
    // While set, every byte the pump produces goes into this hash too.
    Sha256* hash;
    // Entries that host records describe are the host's (extract/host_entries.h);
    // otherwise the run is exactly the DOS one.
    bool usesHostRecords;
    HostEntries host;
    // The writer on the destination and what the entries decoded ahead
    // offer it.
    HostOutputs outputs;
    RunAhead ahead;
#endif
};

// The run's console (run/entry_console.cpp): its side of the policy, which
// the DOS program calls directly and a host program lends as its policy.
void consoleEntryBegins(void* context, const char* name, uint32_t typed);
void consoleBarMoves(void* context, uint16_t drawn, uint16_t cells, bool live);
void consoleLineEnds(void* context, LineEnd end, uint16_t drawn, uint16_t code);
bool consoleMayReplace(void* context, const char* name, uint32_t typed);

// The policy's members, as extract/'s routines call them.
#if defined(WLX_DOS)
inline void policyEntryBegins(Extraction& x, const char* name, uint32_t typed) { consoleEntryBegins(&x, name, typed); }
inline void policyBarMoves(Extraction& x, uint16_t drawn, uint16_t cells, bool live) { consoleBarMoves(&x, drawn, cells, live); }
inline void policyLineEnds(Extraction& x, LineEnd end, uint16_t drawn, uint16_t code) { consoleLineEnds(&x, end, drawn, code); }
inline bool policyMayReplace(Extraction& x, const char* name, uint32_t typed) { return consoleMayReplace(&x, name, typed); }
#else
inline void policyEntryBegins(Extraction& x, const char* name, uint32_t typed) {
    x.policy.entryBegins(x.policy.context, name, typed);
}
inline void policyBarMoves(Extraction& x, uint16_t drawn, uint16_t cells, bool live) {
    x.policy.barMoves(x.policy.context, drawn, cells, live);
}
inline void policyLineEnds(Extraction& x, LineEnd end, uint16_t drawn, uint16_t code) {
    x.policy.lineEnds(x.policy.context, end, drawn, code);
}
inline bool policyMayReplace(Extraction& x, const char* name, uint32_t typed) {
    return x.policy.mayReplace(x.policy.context, name, typed);
}
inline void policyReport(Extraction& x, const EntryReport& report) { x.policy.report(x.policy.context, report); }
inline void policyWaits(Extraction& x) { x.policy.waits(x.policy.context); }
#endif

// The state a run starts from, in a record that is all zeros.
void prepareExtraction(Extraction& x);
// Gives back what the run took beyond the platform's memory and handles
// (which the process's end gives back): for a test that runs again.
void releaseExtraction(Extraction& x);
