// The extraction run: memory, the program's own file, the passes over the
// archive.
#pragma once
#include <cstdint>

struct Share {
    uint16_t segment;
    uint16_t size;  // bytes; 0 when memory is short
};
Share allocateShare(uint16_t divisor);
const char* findOwnPath();
void runExtraction(const char* destPrefix);
// What follows the main walk once it is over (on a Unix host, the
// directories and links that host records describe), unless memory ran out
// or a DOS error stopped the run.
void finishExtraction(const char* destPrefix);
