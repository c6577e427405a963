/*
 * Holds the storage for the handles and buffer the walks share; a position is read by seeking zero
 * bytes.
 */
#include "archive/archive_input.h"

#include "console/console.h"
#include "platform/dos.h"

uint16_t archiveHandle;
uint16_t extHandle;
uint8_t* inputBuffer;
uint16_t inputBufferSize;

uint16_t openReadOnly(const char* path) { return checkOpenResult(dosOpenReadOnly(path), path); }

uint32_t tellPosition(uint16_t handle) { return dosSeek(handle, 0, dosSeekFromCurrent); }
