// The entry header reader, with resynchronisation after a bad header.
#pragma once
#include <cstdint>

#include "archive/records.h"

extern EntryHeader entryHeader;  // the header read last
extern uint32_t afterMarkerPos;  // just past the marker byte of the header read last
extern uint8_t quietScan;        // 1: print nothing but DOS error texts

void prefillEntryHeader();
bool validateEntryHeader();
// True when an entry header is in entryHeader and archiveHandle stands on its
// first packed byte; false at the end marker, after a read failure, or at the
// end of the file while scanning.
bool readEntryHeader();
