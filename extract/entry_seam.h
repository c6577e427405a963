// Where a host build takes over the entries that its host records describe
// (their Unix names, joined parts, modes, links, directories and SHA-256).
// Every pointer is empty on DOS, and on a host until the program's start
// fills them; empty, the extraction is exactly the DOS one.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"

struct Sha256;

struct EntrySeam {
    // Once the chain is found, before the archive's own records are read.
    void (*start)(ArchiveReader& reader);
    // Each host record the chain reader meets while a file's records are
    // handled.
    void (*record)(const ArchiveReader& reader, const RecordEvent& event);
    // At the start of extractEntry: true when the entry was handled.
    bool (*extract)(ArchiveReader& reader, const char* destPrefix);
    // While set, every byte the pump produces goes into this hash too.
    Sha256* hash;
    // At the pump's verdict, beside the CRC check: false fails the entry.
    bool (*intact)();
    // The same verdict for an entry decoded ahead, from the SHA-256 of what
    // it produced.
    bool (*intactDigest)(const uint8_t* digest);
    // Once the main walk is over.
    void (*finish)(ArchiveReader& reader, const char* destPrefix);
};
extern EntrySeam entrySeam;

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

// Where the host decodes entries ahead of the run on worker threads. Empty
// on DOS: the run is then exactly the sequential one.
struct AheadSeam {
    // Once the main walk begins, with the reader that walks it (looked at,
    // never moved, for the entry it stands on) and the file it reads.
    void (*start)(const ArchiveReader& reader, const char* ownPath, const char* destPrefix);
    // Around every create of an output: offers the entry's prepared file,
    // then learns whether the output took it.
    void (*beforeCreate)();
    void (*afterCreate)();
    // At the start of the pump: true when the entry came prepared.
    bool (*prepared)(PreparedPump& pump);
    // The prepared bytes into the output, where it did not take their file;
    // 0 or a DOS error code.
    uint16_t (*complete)();
    // Once the walk is over.
    void (*stop)();
};
extern AheadSeam aheadSeam;
