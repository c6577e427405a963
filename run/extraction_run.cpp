#include "run/extraction_run.h"

#include "archive/archive_input.h"
#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/self_locator.h"
#include "decode/method10.h"
#include "extract/output_file.h"
#include "extract/pump.h"
#include "platform/dos.h"
#include "console/console.h"

Share allocateShare(uint16_t divisor) {
    // Asking for 0xFFFF paragraphs always fails and tells the largest block.
    DosAllocation probe = dosAllocate(0xFFFF);
    uint16_t largest = probe.ok ? 0xFFFF : probe.largest;
    uint16_t q = static_cast<uint16_t>(largest / divisor);
    if (q < 375) {
        reportNoMemory();
        return {0, 0};
    }
    uint16_t n = static_cast<uint16_t>((q - 375) & ~31u);  // whole 512-byte units, 6,000 bytes left free
    if (n < 62) {
        reportNoMemory();
        return {0, 0};
    }
    if (n > 4064) n = 4064;
    DosAllocation block = dosAllocate(n);
    if (!block.ok) {
        reportNoMemory();
        return {0, 0};
    }
    return {block.segment, static_cast<uint16_t>(n * 16)};
}

const char* findOwnPath() {
    if (dosGetVersion() < 3) return selfLocator.ownName;
    return dosProgramPath();
}

void runExtraction(const char* destPrefix) {
    uint16_t paragraphs = static_cast<uint16_t>((decoderWorkAreaSize + 15) / 16);
    DosAllocation work = dosAllocate(paragraphs);
    if (!work.ok) {
        reportNoMemory();
        return;
    }
    decoderWorkArea = dosFarPointer(work.segment);

    Share input = allocateShare(2);
    if (input.size == 0) return;
    inputBuffer = dosFarPointer(input.segment);
    inputBufferSize = input.size;
    Share output = allocateShare(1);
    if (output.size == 0) return;
    outputBuffer = dosFarPointer(output.segment);
    outputBufferSize = output.size;

    const char* ownPath = findOwnPath();
    archiveHandle = openReadOnly(ownPath);
    if (archiveHandle == noHandle) return;
    dosSeek(archiveHandle, static_cast<int32_t>(selfLocator.archiveOffset), dosSeekFromStart);
    preScan();

    archiveHandle = openReadOnly(ownPath);
    if (archiveHandle == noHandle) return;
    uint32_t nextHeader = selfLocator.archiveOffset;
    for (;;) {
        dosSeek(archiveHandle, static_cast<int32_t>(nextHeader), dosSeekFromStart);
        if (!readEntryHeader()) return;
        extPath[0] = 0;
        processExtRecords();
        uint64_t next = static_cast<uint64_t>(tellPosition(archiveHandle)) + entryHeader.packedSize;
        nextHeader = static_cast<uint32_t>(next);
        extractEntry(destPrefix);
        if (exitCode >= 2) return;
        // A next header beyond any position a handle can reach ends the walk
        // after this entry, rather than wrapping round to an earlier header.
        if (next > 0xFFFFFFFFu) return;
    }
}
