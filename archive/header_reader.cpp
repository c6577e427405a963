#include "archive/header_reader.h"

#include <cstring>

#include "archive/archive_input.h"
#include "console/console.h"

EntryHeader entryHeader;
uint32_t afterMarkerPos;
uint8_t quietScan;

void prefillEntryHeader() {
    // A read cut short leaves this pattern behind, which makes every short
    // header invalid except the end marker.
    std::memset(&entryHeader, 0xFF, sizeof entryHeader);
    entryHeader.marker = 0;
}

bool validateEntryHeader() {
    if (entryHeader.marker != entryMarker) return false;
    if (entryHeader.method > method11) return false;
    if (entryHeader.method == methodEnd) return true;
    if (entryHeader.packedSize >= 0x80000000u) return false;
    return (entryHeader.unpackedSize >> 16) <= 458;
}

bool readEntryHeader() {
    // Positions are 32-bit: a header at the very last one is cut short, and a
    // scan behind it would begin beyond every position, so the file ends
    // there (rather than the position wrapping round to the start).
    uint32_t here = tellPosition(archiveHandle);
    afterMarkerPos = here == 0xFFFFFFFFu ? here : here + 1;
    prefillEntryHeader();
    DosResult got = dosRead(archiveHandle, &entryHeader, sizeof entryHeader);
    if (!got.ok) {
        reportDosError(got.value);
        return false;
    }
    if (validateEntryHeader()) return entryHeader.method != methodEnd;

    if (!quietScan) {
        printLine("Warning!  Encountered bad archive header!");
        raiseExitCode(1);  // what the damage hides is not extracted
    }
    if (here == 0xFFFFFFFFu) return false;
    uint32_t start = afterMarkerPos;
    dosSeek(archiveHandle, static_cast<int32_t>(start), dosSeekFromStart);
    for (;;) {
        uint8_t byte;
        got = dosRead(archiveHandle, &byte, 1);
        if (!got.ok) {
            reportDosError(got.value);
            return false;
        }
        if (got.value == 0) return false;
        if (byte != entryMarker) continue;

        afterMarkerPos = tellPosition(archiveHandle);
        prefillEntryHeader();
        entryHeader.marker = entryMarker;
        got = dosRead(archiveHandle, reinterpret_cast<uint8_t*>(&entryHeader) + 1, sizeof entryHeader - 1);
        if (!got.ok) {
            reportDosError(got.value);
            return false;
        }
        if (validateEntryHeader()) break;
        // Go on right after the rejected marker: a header may start inside
        // the bytes just read.
        dosSeek(archiveHandle, static_cast<int32_t>(afterMarkerPos), dosSeekFromStart);
    }
    if (!quietScan) {
        printText("Skipped ");
        printDecimal(afterMarkerPos - start);
        printLine(" bytes.");
    }
    return entryHeader.method != methodEnd;
}
