// The extraction run: memory, the program's own file, the passes over the
// archive.
#pragma once
#include <cstdint>

extern uint16_t archiveHandle;  // walks the entry headers and packed data
extern uint16_t extHandle;      // walks the extended records
extern uint8_t* inputBuffer;
extern uint16_t inputBufferSize;
extern uint8_t* outputBuffer;
extern uint16_t outputBufferSize;
extern uint8_t* decoderWorkArea;

struct Share {
    uint16_t segment;
    uint16_t size;  // bytes; 0 when memory is short
};
Share allocateShare(uint16_t divisor);
const char* findOwnPath();
uint16_t openReadOnly(const char* path);
uint32_t tellPosition(uint16_t handle);
void runExtraction(const char* destPrefix);
