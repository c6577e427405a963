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
