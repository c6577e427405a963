// The listing and the test of an archive, line for line the same in wlxpack
// list and test and in the self-extractor's --list and --test: the review
// walk's events turned into lines, and the entries checked. Everything goes
// to the caller's sink; nothing is printed, nothing is held beyond fixed
// buffers (an entry's comments are read again from the archive behind its
// line). Host only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extract/decode_driver.h"
#include "extract/review_walk.h"

// Where the lines go. `text`: standard output as UTF-8, a whole line at a
// time, each ending in a line feed; only a line longer than the buffer (a
// long name or comment line) comes in pieces, the line feed in the last.
// `fault` marks a line that tells of a failure. `note`: a note on damage for
// standard error, without a line end (may be null where none comes).
struct InspectSink {
    void* context;
    void (*text)(void* context, const char* text, size_t length, bool fault);
    void (*note)(void* context, const char* text);
};

// An 8.3 path (backslashes between its parts) as the self-extractor names
// it on this host: code page 437 as UTF-8, '/' between the parts, a "." part
// (which names the folder it stands in) left out but at the end. `out` holds
// hostPathSize bytes; the path is at most a stored path and a name.
constexpr size_t hostPathSize = 3 * (sizeof(ArchiveReader::storedPath) + 16) + 1;
void hostPathOf(const char* dosPath, char* out);

// What an item is called, in the listing, the test and wlxpack extract: its
// record's path, or its 8.3 path as the host names it, or what it was when
// even that is unknown.
struct ItemName {
    const char* path;  // `length` bytes, in the record or in `host`
    uint32_t length;
    char host[hostPathSize];  // the 8.3 path as the host names it, where `path` has it
};
void itemNameOf(const ReviewItem& item, ItemName& name);

struct ListOptions {
    const char* shownAs;  // the file as the first line names it
    bool selfExtractor;   // the first line says where its archive starts
    bool verbose;         // a column of the 8.3 entries that hold each file
    bool quiet;           // only the items damaged or refused, and the total
    // Whether an item is among those asked for (all when null), by its path
    // as listed (UTF-8; an item that no sound record describes is listed by
    // its 8.3 path as the host names it).
    bool (*selects)(void* context, const char* path, uint32_t pathLength);
    void* selectsContext;
};

struct ListResult {
    bool readFailed;  // the walk could not be started again (walk.dosError)
    bool failed;      // damage was met, or an item shown is damaged or refused
};

// The listing of the archive that `walk` has been started on: two walks,
// the first for the columns' widths.
ListResult inspectList(ReviewWalk& walk, const ListOptions& options, const InspectSink& sink);

struct TestOptions {
    bool quiet;  // only the failures
    DecodeBuffers buffers;
};

struct TestResult {
    bool records;  // tested by its items, not by its entries
    uint32_t total;
    uint32_t failed;
    bool damaged;
};

// Every item of the archive that `walk` has been started on decoded and
// checked as an extraction would take it: "OK      NAME" (unless quiet),
// "FAILED  NAME: why", "DAMAGED what".
TestResult inspectTest(ReviewWalk& walk, const TestOptions& options, const InspectSink& sink);
inline bool testPassed(const TestResult& r) { return r.failed == 0 && !r.damaged; }
// The closing line, without its line end: "All 3 items OK.", "1 of 3
// items failed.", ...
void testSummary(const TestResult& r, char* out, size_t size);
