// Output file creation: one archive entry becomes one file.
#pragma once
#include <cstdint>

#include "extract/extraction.h"
#include "platform/dos.h"

// The reader's current entry, its stored path in the reader, into a file.
EntryReport extractEntry(Extraction& x);
// The output of an entry (see dosCreateOutput), with the missing directories
// on its way made; the failure is not reported yet. The first
// `destinationLength` bytes of `path` are the destination: on the host what
// follows is made beneath it (hostCreateOutput).
DosResult createOutputFile(Extraction& x, const char* path, uint32_t destinationLength, DosOutputMode mode);
