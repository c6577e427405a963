#include "extract/pump.h"

#include "archive/archive_reader.h"
#include "extract/decode_driver.h"
#include "extract/entry_seam.h"
#include "extract/output_file.h"
#include "extract/progress_bar.h"
#include "platform/dos.h"
#include "console/console.h"

#if !defined(WLX_DOS)
#include <cstdlib>

#include "archive/records.h"
#include "platform/host.h"
#endif

uint8_t* outputBuffer;
uint16_t outputBufferSize;
uint8_t* decoderWorkArea;
PumpLine pumpLine;
AheadSeam aheadSeam;

namespace {

// The code whose text is "Disk full or write error": fewer bytes were
// written than asked.
constexpr uint16_t shortWriteCode = 101;
constexpr uint16_t barWidth = 10;

uint16_t cellsDrawn;

uint32_t barTotal;

DosResult readPacked(void* reader, uint8_t* into, uint16_t count) {
    return dosRead(static_cast<ArchiveReader*>(reader)->entryHandle, into, count);
}

// 0 on success, else the DOS error code (or the short-write code).
uint16_t writeOutput(void*, const uint8_t* bytes, uint16_t count) {
    DosResult wrote = dosWrite(outputHandle, bytes, count);
    if (!wrote.ok) return wrote.value;
    return wrote.value == count ? 0 : shortWriteCode;
}

#if !defined(WLX_DOS)
uint16_t writeOutputWide(void*, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    HostWrote wrote = hostWriteWide(outputHandle, bytes, count);
    *written = wrote.count;
    if (!wrote.ok) return wrote.code;
    return wrote.count == count ? 0 : shortWriteCode;
}

// The host's buffer for stored entries, taken at the first that needs it and
// kept for the process; none when it cannot be had.
uint8_t* storedBufferHeld;
uint8_t* storedBuffer() {
    if (storedBufferHeld == nullptr) storedBufferHeld = static_cast<uint8_t*>(std::malloc(storedBufferSize));
    return storedBufferHeld;
}
#endif

// The bar's cells for the bytes produced so far.
void fillBar(uint32_t produced) {
    uint32_t total = barTotal;
    if (pumpLine.spans) {
        // The bar's own scaling takes 32-bit counts: a larger file's are
        // brought down first by the same shift.
        uint64_t wholeTotal = pumpLine.total, done = pumpLine.before + produced;
        while ((wholeTotal | done) >> 32) {
            wholeTotal >>= 1;
            done >>= 1;
        }
        total = static_cast<uint32_t>(wholeTotal);
        produced = static_cast<uint32_t>(done);
    }
    updateProgressBar(&cellsDrawn, barWidth, total, produced);
}

void drawBar(void*, uint32_t produced) {
    fillBar(produced);
    dosFlushConsole();  // the bar moves while a large file is written
}

// The bar's cells and the backspaces over them; none where the console
// writes text lines.
void printRepeated(uint8_t ch, uint16_t count) {
    if (!consoleDrawsBar()) return;
    for (uint16_t i = 0; i < count; ++i) dosPutChar(ch);
}

// The verdict on damaged data: the bar gives way to the message.
uint16_t reportDamaged() {
    endLineDamaged();
    return 0;
}

// The verdict on an entry decoded ahead: the same lines as the pump's own,
// the bar filled at once.
uint16_t finishPrepared(const PreparedPump& p) {
    // Filled at once: the line goes out with the rest of the console's.
    if (p.drawn) fillBar(p.produced);
    DecodeEnd end = static_cast<DecodeEnd>(p.end);
    if (end == DecodeEnd::readFailed || end == DecodeEnd::writeFailed) {
        reportDosError(p.code);
        return 0;
    }
    if (end == DecodeEnd::overran) return reportDamaged();
    bool intact = entrySeam.intactDigest == nullptr || entrySeam.intactDigest(p.digest);
    if (!p.crcMatched || !intact) return reportDamaged();
    if (!pumpLine.goesOn) printRepeated('\b', cellsDrawn);
    uint16_t failure = p.lastWriteFailed ? p.code : aheadSeam.complete();
    if (failure != 0) {
        reportDosError(failure);
        return 0;
    }
    if (!pumpLine.goesOn) printLine("Finished. ");
    return 1;
}

}  // namespace

void endLineDamaged() {
    printRepeated('\b', cellsDrawn);
    printLine("CRC mismatch, file damaged.");
    raiseExitCode(1);
}

uint16_t pumpEntryData(ArchiveReader& reader) {
    const EntryHeader& entryHeader = reader.header;
    barTotal = entryHeader.unpackedSize;
    if (!pumpLine.continues) {
        dosPutChar(' ');
        printRepeated(0xB0, barWidth);
        printRepeated('\b', barWidth);
        cellsDrawn = 0;
    }
    PreparedPump prepared;
    if (aheadSeam.prepared != nullptr && aheadSeam.prepared(prepared)) return finishPrepared(prepared);

    DecodeJob job{entryHeader.method, entryHeader.packedSize, entryHeader.unpackedSize, entrySeam.hash, !targetIsDos};
    DecodeBuffers buffers{reader.buffer, reader.bufferSize, outputBuffer, outputBufferSize, decoderWorkArea};
    DecodeIo io{&reader, readPacked, writeOutput, drawBar};
#if !defined(WLX_DOS)
    if (job.method == methodStored) {
        buffers.stored = storedBuffer();
        io.writeWide = writeOutputWide;
    }
#endif
    DecodeOutcome outcome = decodeEntry(job, buffers, io);
    if (outcome.end == DecodeEnd::readFailed || outcome.end == DecodeEnd::writeFailed) {
        reportDosError(outcome.code);
        return 0;
    }
    // Taken once, whatever the CRC said: it ends the entry's own check.
    bool intact = entrySeam.intact == nullptr || entrySeam.intact();
    if (outcome.end == DecodeEnd::overran || outcome.crc != entryHeader.crc || !intact) return reportDamaged();
    if (!pumpLine.goesOn) printRepeated('\b', cellsDrawn);
    if (outcome.held != 0) {
        uint16_t failure = writeOutput(nullptr, outputBuffer, outcome.held);
        if (failure != 0) {
            reportDosError(failure);
            return 0;
        }
    }
    if (!pumpLine.goesOn) printLine("Finished. ");
    return 1;
}
