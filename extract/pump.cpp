#include "extract/pump.h"

#include "archive/archive_reader.h"
#include "extract/decode_driver.h"
#include "extract/extraction.h"
#include "extract/progress_bar.h"
#include "platform/dos.h"

#if !defined(WLX_DOS)
#include <cstdlib>

#include "archive/records.h"
#include "extract/host_entries.h"
#include "platform/host.h"
#endif

namespace {

Extraction& extractionOf(void* context) { return *static_cast<Extraction*>(context); }

DosResult readPacked(void* x, uint8_t* into, uint16_t count) {
    return dosRead(extractionOf(x).reader.entryHandle, into, count);
}

// 0 on success, else the DOS error code (or the short-write code).
uint16_t writeOutput(void* x, const uint8_t* bytes, uint16_t count) {
    DosResult wrote = dosWrite(extractionOf(x).outputHandle, bytes, count);
    if (!wrote.ok) return wrote.value;
    return wrote.value == count ? 0 : dosErrShortWrite;
}

#if !defined(WLX_DOS)
uint16_t writeOutputWide(void* x, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    HostWrote wrote = hostWriteWide(extractionOf(x).outputHandle, bytes, count);
    *written = wrote.count;
    if (!wrote.ok) return wrote.code;
    return wrote.count == count ? 0 : dosErrShortWrite;
}

// The host's buffer for stored entries, taken at the first that needs it and
// kept for the run; none when it cannot be had.
uint8_t* storedBuffer(Extraction& x) {
    if (x.storedBuffer == nullptr) x.storedBuffer = static_cast<uint8_t*>(std::malloc(storedBufferSize));
    return x.storedBuffer;
}
#endif

// The bar's cells for the bytes produced so far.
void moveBar(Extraction& x, uint32_t produced, bool live) {
    uint32_t total = x.barTotal;
#if !defined(WLX_DOS)
    if (x.line.spans) {
        // The bar's own scaling takes 32-bit counts: a larger file's are
        // brought down first by the same shift.
        uint64_t wholeTotal = x.line.total, done = x.line.before + produced;
        while ((wholeTotal | done) >> 32) {
            wholeTotal >>= 1;
            done >>= 1;
        }
        total = static_cast<uint32_t>(wholeTotal);
        produced = static_cast<uint32_t>(done);
    }
#endif
    uint16_t drawn = x.cellsDrawn;
    x.cellsDrawn = progressBarCells(progressBarWidth, total, produced);
    policyBarMoves(x, drawn, x.cellsDrawn, live);
}

void stepped(void* x, uint32_t produced) { moveBar(extractionOf(x), produced, true); }

// Whether the entry's line goes on into the next part of its file.
bool lineGoesOn(const Extraction& x) {
#if !defined(WLX_DOS)
    return x.line.goesOn;
#else
    (void)x;
    return false;
#endif
}

uint16_t endLine(Extraction& x, LineEnd end, uint16_t code) {
    policyLineEnds(x, end, x.cellsDrawn, code);
    return 0;
}

// The checks passed: the verdict, after the last write (`failure` when it
// failed). A part before the last of a file shows none.
uint16_t endLineSound(Extraction& x, uint16_t failure) {
    if (failure != 0) return endLine(x, lineGoesOn(x) ? lineFailed : lineFailedAtEnd, failure);
    if (!lineGoesOn(x)) endLine(x, lineFinished, 0);
    return 1;
}

#if !defined(WLX_DOS)
// The verdict on an entry decoded ahead: the same lines as the pump's own,
// the bar filled at once.
uint16_t finishPrepared(Extraction& x, const PreparedPump& p) {
    // Filled at once: the line goes out with the rest of the console's.
    if (p.drawn) moveBar(x, p.produced, false);
    DecodeEnd end = static_cast<DecodeEnd>(p.end);
    if (end == DecodeEnd::readFailed || end == DecodeEnd::writeFailed) return endLine(x, lineFailed, p.code);
    if (end == DecodeEnd::overran) return endLine(x, lineDamaged, 0);
    bool intact = !x.usesHostRecords || hostEntryIntactDigest(x, p.digest);
    if (!p.crcMatched || !intact) return endLine(x, lineDamaged, 0);
    return endLineSound(x, p.lastWriteFailed ? p.code : runAheadComplete(x));
}
#endif

}  // namespace

void endLineDamaged(Extraction& x) { endLine(x, lineDamaged, 0); }

uint16_t pumpEntryData(Extraction& x) {
    const EntryHeader& entryHeader = x.reader.header;
    x.barTotal = entryHeader.unpackedSize;
#if !defined(WLX_DOS)
    if (!x.line.continues) x.cellsDrawn = 0;
    PreparedPump prepared;
    if (runAheadPrepared(x, prepared)) return finishPrepared(x, prepared);
#else
    x.cellsDrawn = 0;
#endif

    Sha256* hash = nullptr;
#if !defined(WLX_DOS)
    hash = x.hash;
#endif
    DecodeJob job{entryHeader.method, entryHeader.packedSize, entryHeader.unpackedSize, hash, !targetIsDos};
    DecodeBuffers buffers{x.reader.buffer, x.reader.bufferSize, x.outputBuffer, x.outputBufferSize, x.workArea};
    DecodeIo io{&x, readPacked, writeOutput, stepped};
#if !defined(WLX_DOS)
    if (job.method == methodStored) {
        buffers.stored = storedBuffer(x);
        io.writeWide = writeOutputWide;
    }
#endif
    DecodeOutcome outcome = decodeEntry(job, buffers, io);
    if (outcome.end == DecodeEnd::readFailed || outcome.end == DecodeEnd::writeFailed)
        return endLine(x, lineFailed, outcome.code);
    bool intact = true;
#if !defined(WLX_DOS)
    // Taken once, whatever the CRC said: it ends the entry's own check.
    intact = !x.usesHostRecords || hostEntryIntact(x);
#endif
    if (outcome.end == DecodeEnd::overran || outcome.crc != entryHeader.crc || !intact)
        return endLine(x, lineDamaged, 0);
    return endLineSound(x, outcome.held != 0 ? writeOutput(&x, x.outputBuffer, outcome.held) : 0);
}
