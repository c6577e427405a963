#include "extract/pump.h"

#include "archive/archive_input.h"
#include "archive/header_reader.h"
#include "extract/decode_driver.h"
#include "extract/entry_seam.h"
#include "extract/output_file.h"
#include "extract/progress_bar.h"
#include "platform/dos.h"
#include "console/console.h"

uint8_t* outputBuffer;
uint16_t outputBufferSize;
uint8_t* decoderWorkArea;

namespace {

// The code whose text is "Disk full or write error": fewer bytes were
// written than asked.
constexpr uint16_t shortWriteCode = 101;
constexpr uint16_t barWidth = 10;

uint16_t cellsDrawn;

DosResult readPacked(void*, uint8_t* into, uint16_t count) { return dosRead(archiveHandle, into, count); }

// 0 on success, else the DOS error code (or the short-write code).
uint16_t writeOutput(void*, const uint8_t* bytes, uint16_t count) {
    DosResult wrote = dosWrite(outputHandle, bytes, count);
    if (!wrote.ok) return wrote.value;
    return wrote.value == count ? 0 : shortWriteCode;
}

void drawBar(void*, uint32_t produced) {
    updateProgressBar(&cellsDrawn, barWidth, entryHeader.unpackedSize, produced);
    dosFlushConsole();  // the bar moves while a large file is written
}

void printRepeated(uint8_t ch, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) dosPutChar(ch);
}

// The verdict on damaged data: the bar gives way to the message.
uint16_t reportDamaged() {
    printRepeated('\b', cellsDrawn);
    printLine("CRC mismatch, file damaged.");
    raiseExitCode(1);
    return 0;
}

}  // namespace

uint16_t pumpEntryData() {
    dosPutChar(' ');
    printRepeated(0xB0, barWidth);
    printRepeated('\b', barWidth);
    cellsDrawn = 0;

    DecodeJob job{entryHeader.method, entryHeader.packedSize, entryHeader.unpackedSize, entrySeam.hash};
    DecodeBuffers buffers{inputBuffer, inputBufferSize, outputBuffer, outputBufferSize, decoderWorkArea};
    DecodeIo io{nullptr, readPacked, writeOutput, drawBar};
    DecodeOutcome outcome = decodeEntry(job, buffers, io);
    if (outcome.end == DecodeEnd::readFailed || outcome.end == DecodeEnd::writeFailed) {
        reportDosError(outcome.code);
        return 0;
    }
    // Taken once, whatever the CRC said: it ends the entry's own check.
    bool intact = entrySeam.intact == nullptr || entrySeam.intact();
    if (outcome.end == DecodeEnd::overran || outcome.crc != entryHeader.crc || !intact) return reportDamaged();
    printRepeated('\b', cellsDrawn);
    if (outcome.held != 0) {
        uint16_t failure = writeOutput(nullptr, outputBuffer, outcome.held);
        if (failure != 0) {
            reportDosError(failure);
            return 0;
        }
    }
    printLine("Finished. ");
    return 1;
}
