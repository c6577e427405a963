// Where a host build takes over the entries that its host records describe
// (their Unix names, joined parts, modes, links, directories and SHA-256).
// Every pointer is empty on DOS, and on a host until the program's start
// fills them; empty, the extraction is exactly the DOS one.
#pragma once
#include <cstdint>

struct EntrySeam {
    // At the start of extractEntry: true when the entry was handled.
    bool (*extract)(const char* destPrefix);
    // Every piece the pump produces, after its CRC is taken.
    void (*produced)(const uint8_t* bytes, uint16_t count);
    // At the pump's verdict, beside the CRC check: false fails the entry.
    bool (*intact)();
    // Once the main walk is over.
    void (*finish)(const char* destPrefix);
};
extern EntrySeam entrySeam;
