// Start-up, the command line and the exit status.
#pragma once
#include <cstdint>

#include "extract/extraction.h"

// What the run is to do: extract, or (on a host, --list and --test) show or
// check the archive and write nothing.
enum class RunMode : uint8_t { extract, list, test };

// What the command line asks beyond the switches and the destination.
struct CommandLine {
    RunMode mode;
    uint32_t prefixEnd;  // the write position in destPrefix
    // The usage text or the version, or the first word that is a mistake.
    bool helpWanted;
    bool versionWanted;
    const uint8_t* mistake;
    const char* mistakeReason;
};

// Fills the switches and the destination of `x` and the rest of `line`.
// Notes, without acting on them yet, whether the usage text was asked for
// and the first word that is a mistake.
void parseCommandLine(Extraction& x, CommandLine& line);
// The whole program: parses the command tail, runs the extraction and ends
// the process with the exit status. A host's program has its entries
// decoded ahead by `aheadWorkers` threads (0: one per core; 1: none).
[[noreturn]] void programEntry(uint32_t aheadWorkers = 0);
