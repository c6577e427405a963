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
    // Once the main walk is over.
    void (*finish)(ArchiveReader& reader, const char* destPrefix);
};
extern EntrySeam entrySeam;
