// The entry header's validity rule, the one test of whether bytes are an
// entry header: for the header reader, the extraction's scout ahead and
// wlxpack's archive finders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/records.h"

// The fill pattern in front of every header read: a read cut short leaves it
// behind, which makes every short header invalid except the end marker.
void prefillEntryHeader(EntryHeader& header);
bool validateEntryHeader(const EntryHeader& header);
// The header that a read delivering these `size` bytes leaves over the fill
// pattern.
EntryHeader entryHeaderFrom(const uint8_t* bytes, size_t size);
// The entry's 8.3 name as the header holds it: up to its NUL, and at most
// entryNameLimit characters where the 13 bytes of the field hold none.
uint32_t entryNameLength(const EntryHeader& header);
// A valid header that is not the end marker: an entry follows it.
inline bool headerStartsEntry(const EntryHeader& header) {
    return validateEntryHeader(header) && header.method != methodEnd;
}
