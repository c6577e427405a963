// The extraction run: memory, the program's own file, the passes over the
// archive.
#pragma once
#include <cstdint>

struct Extraction;

struct Share {
    uint16_t segment;
    uint16_t size;  // bytes; 0 when memory is short
};
// A block of the free memory (a share of it by `divisor`); size 0, the
// shortage reported into `status`, when too little is free.
Share allocateShare(uint8_t& status, uint16_t divisor);
const char* findOwnPath();
// The whole walk over the archive into the context's destination, with its
// switches; what it achieved shows in the files and in the exit status.
void runExtraction(Extraction& x);
// What follows the main walk once it is over (on a Unix host, the
// directories and links that host records describe), unless memory ran out
// or a DOS error stopped the run.
void finishExtraction(Extraction& x);
