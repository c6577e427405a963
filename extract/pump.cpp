#include "extract/pump.h"

#include "archive/archive_input.h"
#include "archive/header_reader.h"
#include "decode/method10.h"
#include "decode/method11.h"
#include "extract/crc16.h"
#include "extract/decoder.h"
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
constexpr uint16_t stepSpaceLimit = 4096;
constexpr uint16_t flushThreshold = 500;

uint8_t* writeBuffer;
uint16_t outputFill;

// 0 on success, else the DOS error code (or the short-write code).
uint16_t flushOutput() {
    if (outputFill == 0) return 0;
    DosResult wrote = dosWrite(outputHandle, writeBuffer, outputFill);
    if (!wrote.ok) return wrote.value;
    if (wrote.value != outputFill) return shortWriteCode;
    outputFill = 0;
    return 0;
}

void printRepeated(uint8_t ch, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) dosPutChar(ch);
}

// The verdict on damaged data: the bar gives way to the message.
uint16_t reportDamaged(uint16_t cellsDrawn) {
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

    uint16_t cellsDrawn = 0;
    uint16_t runningCrc = 0;
    uint32_t packedRead = 0;
    uint32_t producedTotal = 0;
    uint16_t stepStart = 0;
    bool stored = entryHeader.method == methodStored;
    DecodeInitFn decodeInit = nullptr;
    DecodeStepFn decodeStep = nullptr;
    if (stored) {
        writeBuffer = inputBuffer;
    } else {
        writeBuffer = outputBuffer;
        decodeInit = entryHeader.method == method10 ? Method10Decoder::decodeInit : Method11Decoder::decodeInit;
        decodeStep = entryHeader.method == method10 ? Method10Decoder::decodeStep : Method11Decoder::decodeStep;
        decodeInit(decoderWorkArea);
    }
    outputFill = 0;

    bool finished = false;
    while (!finished) {
        // Read the next chunk of packed data.
        uint16_t inputOffset = 0;
        uint32_t left = entryHeader.packedSize - packedRead;
        uint16_t request = left < inputBufferSize ? static_cast<uint16_t>(left) : inputBufferSize;
        DosResult got = dosRead(archiveHandle, inputBuffer, request);
        if (!got.ok) {
            reportDosError(got.value);
            return 0;
        }
        uint16_t unconsumed = got.value;
        packedRead += got.value;
        uint16_t isLast = (got.value == 0 || packedRead == entryHeader.packedSize) ? 1 : 0;

        for (;;) {
            uint16_t inCount = unconsumed;
            uint16_t outCount;
            if (stored) {
                // More bytes than the header says is damage, found before a
                // byte too many is written: nothing the archive says makes
                // the run write more than the sum of the unpacked sizes.
                if (unconsumed > entryHeader.unpackedSize - producedTotal) return reportDamaged(cellsDrawn);
                outputFill = unconsumed;
                outCount = unconsumed;
                uint16_t failure = flushOutput();
                if (failure != 0) {
                    reportDosError(failure);
                    return 0;
                }
                finished = isLast != 0;
            } else {
                uint16_t space = static_cast<uint16_t>(outputBufferSize - outputFill);
                if (space <= flushThreshold) {
                    uint16_t failure = flushOutput();
                    if (failure != 0) {
                        reportDosError(failure);
                        return 0;
                    }
                    space = outputBufferSize;
                }
                outCount = space < stepSpaceLimit ? space : stepSpaceLimit;
                stepStart = outputFill;
                uint16_t result = decodeStep(inputBuffer + inputOffset, &inCount, outputBuffer + outputFill,
                                             &outCount, decoderWorkArea, isLast);
                finished = (result & 0xFF) == 1;
                // A step that neither consumed nor produced would be called
                // again for ever; a sound decoder never does that, so treat
                // it as the end of a damaged stream.
                if (inCount == 0 && outCount == 0) finished = true;
                // The bytes of a step beyond the unpacked size are never
                // written: the step that passes it ends the entry.
                if (outCount > entryHeader.unpackedSize - producedTotal) return reportDamaged(cellsDrawn);
                outputFill = static_cast<uint16_t>(outputFill + outCount);
                inputOffset = static_cast<uint16_t>(inputOffset + inCount);
            }
            runningCrc = crc16Update(runningCrc, outCount, writeBuffer + stepStart);
            if (entrySeam.produced != nullptr) entrySeam.produced(writeBuffer + stepStart, outCount);
            producedTotal += outCount;
            updateProgressBar(&cellsDrawn, barWidth, entryHeader.unpackedSize, producedTotal);
            dosFlushConsole();  // the bar moves while a large file is written
            if (finished) break;
            unconsumed = static_cast<uint16_t>(unconsumed - inCount);
            if (unconsumed == 0) break;
        }
    }

    // Taken once, whatever the CRC said: it ends the entry's own check.
    bool intact = entrySeam.intact == nullptr || entrySeam.intact();
    if (runningCrc != entryHeader.crc || !intact) return reportDamaged(cellsDrawn);
    printRepeated('\b', cellsDrawn);
    uint16_t failure = flushOutput();
    if (failure != 0) {
        reportDosError(failure);
        return 0;
    }
    printLine("Finished. ");
    return 1;
}
