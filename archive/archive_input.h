// What the walks over the archive share: the two handles on the file that
// holds it, the input buffer, and the position of a handle. The run fills
// them in; the header reader, the extended-record reader, the data pump and
// the packer's readers use them.
#pragma once
#include <cstdint>

extern uint16_t archiveHandle;  // walks the entry headers and packed data
extern uint16_t extHandle;      // walks the extended records
extern uint8_t* inputBuffer;
extern uint16_t inputBufferSize;

// The handle of the file opened for reading, or noHandle after the failure
// has been reported.
uint16_t openReadOnly(const char* path);
uint32_t tellPosition(uint16_t handle);
