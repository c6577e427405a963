#include "run/extraction_run.h"

#include "archive/archive_reader.h"
#include "archive/self_locator.h"
#include "console/console.h"
#include "decode/method10.h"
#include "decode/methods.h"
#include "extract/decode_driver.h"
#include "extract/extraction.h"
#include "extract/output_file.h"
#include "platform/dos.h"
#include "run/entry_console.h"

#if !defined(WLX_DOS)
#include "extract/host_entries.h"
#include "extract/run_ahead.h"
#include "platform/host_names.h"
#endif

namespace {

uint16_t openReadOnly(uint8_t& status, const char* path) { return checkOpenResult(status, dosOpenReadOnly(path), path); }

void reportSkipped(uint32_t skipped) {
    printText("Skipped ");
    printDecimal(skipped);
    printLine(" bytes.");
}

void reportDamage(uint8_t& status, bool resynchronised, uint32_t skipped, uint16_t dosError) {
    printLine("Warning!  Encountered bad archive header!");
    raiseExitCode(status, 1);  // what the damage hides is not extracted
    if (dosError != 0) {
        reportDosError(status, dosError);
    } else if (resynchronised) {
        reportSkipped(skipped);
    }
}

// The records of the file at hand: comments shown (the archive's followed by
// the question), the stored path kept, host records handed over.
void handleRecords(Extraction& x) {
    for (;;) {
        RecordEvent e = nextRecord(x.reader);
        switch (e.kind) {
        case recordFileDone:
            return;
        case recordDamaged:
            reportDamage(x.status, e.resynchronised, e.skipped, e.dosError);
            break;
        case recordReadFailed:
            reportDosError(x.status, e.dosError);
            break;
        case recordCommentText:
            printText(e.text);
            break;
        case recordCommentEnd:
            printText("\r\n");
            if (e.fileNumber == 0 && !x.options.noPause) {
                printText("Continue?");
                // A no ends the run with the status as it stands: a damaged
                // record before the question has raised it.
                if (!askYesNo(x.status)) dosTerminate(x.status);
            }
            break;
        case recordStoredPath:
            break;
        case recordHost:
#if !defined(WLX_DOS)
            if (x.usesHostRecords) hostEntriesRecordMet(x, e);
#endif
            break;
        }
    }
}

}  // namespace

Share allocateShare(uint8_t& status, uint16_t divisor) {
    // Asking for 0xFFFF paragraphs always fails and tells the largest block.
    DosAllocation probe = dosAllocate(0xFFFF);
    uint16_t largest = probe.ok ? 0xFFFF : probe.largest;
    uint16_t q = static_cast<uint16_t>(largest / divisor);
    if (q < 375) {
        reportNoMemory(status);
        return {0, 0};
    }
    uint16_t n = static_cast<uint16_t>((q - 375) & ~31u);  // whole 512-byte units, 6,000 bytes left free
    if (n < 62) {
        reportNoMemory(status);
        return {0, 0};
    }
    if (n > decodeBufferLimit / 16) n = decodeBufferLimit / 16;
    DosAllocation block = dosAllocate(n);
    if (!block.ok) {
        reportNoMemory(status);
        return {0, 0};
    }
    return {block.segment, static_cast<uint16_t>(n * 16)};
}

const char* findOwnPath() {
    if (dosGetVersion() < 3) return selfLocator.ownName;
    return dosProgramPath();
}

namespace {

void walkArchive(Extraction& x) {
    ArchiveReader& reader = x.reader;
    reader = ArchiveReader{};
    uint16_t paragraphs = static_cast<uint16_t>((decoderWorkAreaSize + 15) / 16);
    DosAllocation work = dosAllocate(paragraphs);
    if (!work.ok) {
        reportNoMemory(x.status);
        return;
    }
    x.workArea = dosFarPointer(work.segment);

    Share input = allocateShare(x.status, 2);
    if (input.size == 0) return;
    reader.buffer = dosFarPointer(input.segment);
    reader.bufferSize = input.size;
    Share output = allocateShare(x.status, 1);
    if (output.size == 0) return;
    x.outputBuffer = dosFarPointer(output.segment);
    x.outputBufferSize = output.size;

    // The handle opened first walks the headers to find the chain and then
    // stays with the chain; the second one walks the entries.
    const char* ownPath = findOwnPath();
    reader.chainHandle = openReadOnly(x.status, ownPath);
    if (reader.chainHandle == noHandle) return;
    ChainFound found = findChain(reader, selfLocator.archiveOffset);
    if (found.dosError != 0) reportDosError(x.status, found.dosError);
#if !defined(WLX_DOS)
    // An archive with host records has its console lines as text where they
    // go to a pipe or a file.
    if (x.usesHostRecords && hostEntriesStart(x)) hostConsoleAsText();
#endif
    handleRecords(x);

    reader.entryHandle = openReadOnly(x.status, ownPath);
    if (reader.entryHandle == noHandle) return;
#if !defined(WLX_DOS)
    runAheadStart(x, ownPath);
#endif
    uint32_t nextHeader = selfLocator.archiveOffset;
    for (;;) {
        dosSeek(reader.entryHandle, static_cast<int32_t>(nextHeader), dosSeekFromStart);
        HeaderRead read = readEntryHeader(reader);
        if (read.damaged) {
            reportDamage(x.status, read.resynchronised, read.skipped, read.dosError);
        } else if (read.dosError != 0) {
            reportDosError(x.status, read.dosError);
        }
        if (read.outcome != headerEntry) return;
        reader.storedPath[0] = 0;
        handleRecords(x);
        uint64_t next = static_cast<uint64_t>(tellPosition(reader.entryHandle)) + reader.header.packedSize;
        nextHeader = static_cast<uint32_t>(next);
        showEntryReport(x, extractEntry(x));
        if (x.status >= 2) return;
        // A next header beyond any position a handle can reach ends the walk
        // after this entry, rather than wrapping round to an earlier header.
        if (next > 0xFFFFFFFFu) return;
    }
}

}  // namespace

void runExtraction(Extraction& x) {
#if !defined(WLX_DOS)
    x.policy = entryConsole(x);
#endif
    walkArchive(x);
#if !defined(WLX_DOS)
    runAheadStop(x);
#endif
}

void finishExtraction(Extraction& x) {
#if !defined(WLX_DOS)
    if (x.usesHostRecords && x.status < 2) hostEntriesFinish(x);
#else
    (void)x;
#endif
}
