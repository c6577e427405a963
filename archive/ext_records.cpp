#include "archive/ext_records.h"

#include "archive/archive_input.h"
#include "archive/header_reader.h"
#include "archive/options.h"
#include "console/console.h"

ExtHeader extHeader;
uint16_t currentFileNumber;
char extPath[80];
uint32_t chainStart;
void (*skippedRecordHook)(uint32_t dataStart);
void (*chainFoundHook)();

namespace {

bool endChain() {
    extHeader.fileNumber = chainEnd;
    return false;
}

// Whether the record that starts one byte before `afterMarker` fits in the
// file: its data reach no further than the end.
bool recordFits(uint32_t afterMarker, uint32_t length) {
    uint64_t end = static_cast<uint64_t>(afterMarker) + 7 + length;
    return end <= dosFileSize(extHandle);
}

// After a bad record header: scan forward for a marker whose record is
// plausible. A candidate is taken when its record fits in the file and, for
// a comment or a stored path, when it belongs to a file still to come (an
// earlier one would block the chain) and a stored path is no longer than the
// format allows. Returns false when the chain has ended.
bool resynchroniseExtHeader() {
    uint32_t start = afterMarkerPos;
    dosSeek(extHandle, static_cast<int32_t>(start), dosSeekFromStart);
    for (;;) {
        uint8_t byte;
        DosResult got = dosRead(extHandle, &byte, 1);
        if (!got.ok) {
            reportDosError(got.value);
            return endChain();
        }
        if (got.value == 0) return endChain();
        if (byte != extMarker) continue;

        afterMarkerPos = tellPosition(extHandle);
        extHeader.marker = extMarker;
        got = dosRead(extHandle, &extHeader.kind, sizeof extHeader - 1);
        if (!got.ok) {
            reportDosError(got.value);
            return endChain();
        }
        if (got.value < sizeof extHeader - 1) return endChain();
        bool plausible = extHeader.kind == extKindEnd || recordFits(afterMarkerPos, extHeader.length);
        if (plausible && (extHeader.kind == extKindComment || extHeader.kind == extKindPath)) {
            plausible = extHeader.fileNumber >= currentFileNumber && extHeader.fileNumber != chainEnd &&
                        (extHeader.kind != extKindPath || extHeader.length <= storedPathLimit);
        }
        if (plausible) break;
        dosSeek(extHandle, static_cast<int32_t>(afterMarkerPos), dosSeekFromStart);
    }
    // quietScan silences the chain reader as it does the header reader, for
    // the packer's list and test, which report damage in their own words.
    if (!quietScan) {
        printText("Skipped ");
        printDecimal(afterMarkerPos - start);
        printLine(" bytes.");
    }
    return true;
}

// Leave the current record's data behind: extHandle moves to the header
// that follows. A length is a distance forward; one that reaches past the
// end of the file ends the chain.
bool skipRecordData(uint32_t dataStart) {
    uint64_t next = static_cast<uint64_t>(dataStart) + extHeader.length;
    if (next > dosFileSize(extHandle)) return false;
    dosSeek(extHandle, static_cast<int32_t>(static_cast<uint32_t>(next)), dosSeekFromStart);
    return true;
}

void printComment() {
    for (;;) {
        uint16_t chunk;
        if (extHeader.length >> 16) {
            chunk = static_cast<uint16_t>(inputBufferSize - 1);
        } else if (extHeader.length == 0) {
            break;
        } else if (extHeader.length < inputBufferSize) {
            chunk = static_cast<uint16_t>(extHeader.length);
        } else {
            chunk = static_cast<uint16_t>(inputBufferSize - 1);
        }
        DosResult got = dosRead(extHandle, inputBuffer, chunk);
        if (!got.ok) {
            reportDosError(got.value);
            ++currentFileNumber;
            return;
        }
        if (got.value == 0) break;
        inputBuffer[got.value] = 0;
        extHeader.length -= got.value;
        printText(reinterpret_cast<const char*>(inputBuffer));
    }
    printText("\r\n");
    if (extHeader.fileNumber == 0 && !options.noPause) {
        printText("Continue?");
        // A no ends the run with the status as it stands: a damaged record
        // before the question has raised it.
        if (!askYesNo()) dosTerminate(exitCode);
    }
}

}  // namespace

bool readExtHeader() {
    for (;;) {
        afterMarkerPos = tellPosition(extHandle) + 1;
        DosResult got = dosRead(extHandle, &extHeader, sizeof extHeader);
        if (!got.ok) {
            reportDosError(got.value);
            return endChain();
        }
        if (got.value < sizeof extHeader) return endChain();
        if (extHeader.marker != extMarker) {
            if (!quietScan) {
                printLine("Warning!  Encountered bad archive header!");
                raiseExitCode(1);  // a comment or a stored path may be lost
            }
            if (!resynchroniseExtHeader()) return false;
        }
        if (extHeader.kind == extKindEnd) return endChain();
        if (extHeader.kind == extKindComment || extHeader.kind == extKindPath) return true;
        if (skippedRecordHook != nullptr) skippedRecordHook(afterMarkerPos + 7);
        if (!skipRecordData(afterMarkerPos + 7)) return endChain();
    }
}

void processExtRecords() {
    // Once the chain has ended nothing matches, even after 65,535 entries.
    while (extHeader.fileNumber == currentFileNumber && extHeader.fileNumber != chainEnd) {
        if (extHeader.kind == extKindComment) {
            uint16_t before = currentFileNumber;
            printComment();
            if (currentFileNumber != before) return;  // a read failed
        } else {
            // At most the format's 79 bytes are taken; the rest of an
            // over-long record is skipped.
            uint32_t dataStart = tellPosition(extHandle);
            uint16_t take = static_cast<uint16_t>(extHeader.length);
            if (take > storedPathLimit) take = storedPathLimit;
            DosResult got = dosRead(extHandle, extPath, take);
            if (!got.ok) {
                reportDosError(got.value);
                ++currentFileNumber;
                return;
            }
            extPath[got.value] = 0;
            if (extHeader.length > storedPathLimit && !skipRecordData(dataStart)) {
                endChain();
                break;
            }
        }
        readExtHeader();
    }
    ++currentFileNumber;
}

void preScan() {
    quietScan = 1;
    while (readEntryHeader()) {
        // A next header beyond the last 32-bit position ends the walk, as in
        // the main walk, rather than wrapping round to an earlier header.
        uint64_t next = static_cast<uint64_t>(afterMarkerPos) + entryHeader.packedSize + 28;
        if (next > 0xFFFFFFFFu) break;
        dosSeek(archiveHandle, static_cast<int32_t>(static_cast<uint32_t>(next)), dosSeekFromStart);
    }
    quietScan = 0;
    extHandle = archiveHandle;
    chainStart = afterMarkerPos == 0xFFFFFFFFu ? afterMarkerPos : afterMarkerPos + 1;
    dosSeek(extHandle, static_cast<int32_t>(chainStart), dosSeekFromStart);
    currentFileNumber = 0;
    if (chainFoundHook != nullptr) chainFoundHook();
    readExtHeader();
    processExtRecords();
}
