// Output file creation: one archive entry becomes one file.
#pragma once
#include <cstdint>

extern uint16_t outputHandle;
// The last destination token did not fit in the destination prefix; every
// entry then fails as a path that cannot be made. Set by the command line.
extern uint8_t destPrefixTooLong;

void extractEntry(const char* destPrefix);
// The handle of the created (or truncated) file, or noHandle after the
// failure has been reported.
uint16_t createOutputFile(const char* path);
// Whether a name or stored path from the archive stays below the destination:
// no drive, no leading separator, no ".." component; on DOS no device name
// (CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3, with or without an extension).
bool isContainedPath(const char* path);
