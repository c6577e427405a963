// Output file creation: one archive entry becomes one file.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "platform/dos.h"

extern uint16_t outputHandle;
// The last destination token did not fit in the destination prefix; every
// entry then fails as a path that cannot be made. Set by the command line.
extern uint8_t destPrefixTooLong;

// True for an entry whose method cannot be extracted, after saying so.
bool refuseUnsupportedMethod(uint8_t method);
// The reader's current entry, its stored path in the reader, into a file.
void extractEntry(ArchiveReader& reader, const char* destPrefix);
// The output of an entry (see dosCreateOutput), with the missing directories
// on its way made; the failure is not reported yet. The first
// `destinationLength` bytes of `path` are the destination: on the host what
// follows is made beneath it (hostCreateOutput).
DosResult createOutputFile(const char* path, uint32_t destinationLength, DosOutputMode mode);
