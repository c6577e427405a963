/*
 * Tests whether bytes form an entry header: they are laid over a 0xFF fill, then the fields are
 * checked against the format's limits.
 */
#include "archive/entry_header.h"

#include <cstring>

void prefillEntryHeader(EntryHeader& header) {
    std::memset(&header, 0xFF, sizeof header);
    header.marker = 0;
}

bool validateEntryHeader(const EntryHeader& header) {
    if (header.marker != entryMarker) return false;
    if (header.method > highestMethod) return false;
    // The sizes go unchecked here, so an end marker cut short right behind its method still
    // passes.
    if (header.method == methodEnd) return true;
    if (header.packedSize >= 0x80000000u) return false;
    return header.unpackedSize <= unpackedSizeLimit;
}

EntryHeader entryHeaderFrom(const uint8_t* bytes, size_t size) {
    EntryHeader header;
    prefillEntryHeader(header);
    std::memcpy(&header, bytes, size < sizeof header ? size : sizeof header);
    return header;
}

uint32_t entryNameLength(const EntryHeader& header) {
    uint32_t n = 0;
    while (n < entryNameLimit && header.name[n] != 0) ++n;
    return n;
}
