// The extended records behind the end marker: comments and stored paths.
#pragma once
#include <cstdint>

#include "archive/records.h"

extern ExtHeader extHeader;          // the record read ahead, not yet handled
extern uint16_t currentFileNumber;   // the file whose records come next
extern char extPath[80];             // the current entry's stored path
extern uint32_t chainStart;          // where preScan began the chain

// Called for each record of a kind this reader skips (3 to 255), with
// extHeader holding its header and `dataStart` the position of its data,
// before it is skipped; it may move extHandle. Empty on every build that
// does not read such records.
extern void (*skippedRecordHook)(uint32_t dataStart);
extern void (*chainFoundHook)();

void preScan();
// True when extHeader holds a comment or stored-path record and extHandle
// stands on its data; false when the chain has ended (fileNumber chainEnd).
bool readExtHeader();
void processExtRecords();
