// Method 10 decoder: codes of growing width, read least significant bit
// first, expanded through a dictionary of prefix/suffix entries onto a stack,
// then through a run stage (0x90 and a count repeat the last ordinary byte).
//
// One switch over the numbered resume points. Between codes a whole code is
// taken from a 24-bit window when three input bytes remain; near the end of
// the offered input the code is gathered bit field by bit field, so that a
// call can stop inside it exactly where the step-by-step reading would.
#include "decode/method10.h"

#include <cstddef>
#include <cstring>

#include "decode/method10_state.h"

namespace Method10Decoder {
namespace {

using Method10::kHighestSlot;
using Method10::kHistorySize;
using Method10::kPlainModeCount;
using Method10::kRunMarker;
using Method10::kStackSize;
using Method10WorkArea = Method10::Method10WorkArea;

enum ResumePoint : uint16_t {
    kCodeBoundary = 0,
    kFlagBit = 1,
    kFirstBits = 2,
    kWriteString = 3,
    kWriteRun = 4,
    kMiddleByte = 5,
    kLastBits = 6,
};

constexpr uint16_t lowMask(unsigned n) { return static_cast<uint16_t>((1u << n) - 1u); }

uint16_t limitFor(unsigned width, bool flagged) {
    return static_cast<uint16_t>((1u << width) - (flagged ? 0u : 256u));
}

}  // namespace

// Picks the slot to reuse once the dictionary is full: the first slot after
// the last stop whose age falls to 0, else the first of the lowest age in a
// full pass. Every slot passed ages by one.
uint16_t replacementScan(uint8_t* ageTable, uint16_t& scanPosition) {
    const uint16_t start = scanPosition;
    uint16_t j = start;
    uint16_t best = 257;
    uint16_t slot = 1;
    do {
        j = j >= kHighestSlot ? 1 : static_cast<uint16_t>(j + 1);
        const uint8_t age = ageTable[j];
        if (age < best) {
            slot = j;
            best = age;
        }
        ageTable[j] = static_cast<uint8_t>(age - 1);
        if (ageTable[j] == 0) break;
    } while (j != start);
    scanPosition = j;
    return slot;
}

uint16_t decoderWorkAreaSize() { return static_cast<uint16_t>(sizeof(Method10WorkArea)); }

void decodeInit(uint8_t* workArea) {
    auto& w = *reinterpret_cast<Method10WorkArea*>(workArea);
    // The scalars are cleared as a whole so that even a damaged stream (a run
    // before any ordinary byte) reads defined values. The tables need no
    // clearing: the expansion never follows an index above highestCode.
    std::memset(workArea, 0, offsetof(Method10WorkArea, expansionStack));
    w.codeWidth = 1;
    w.widthLimit = 2;
    w.flaggedMode = 1;
    w.scanPosition = 1;
    std::memset(w.codeHistory, 0, sizeof w.codeHistory);
}

uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast) {
    auto& w = *reinterpret_cast<Method10WorkArea*>(workArea);
    const uint16_t inAvail = *inCount;
    const bool last = (isLast & 0xFFu) != 0;
    uint16_t inPos = 0;
    uint8_t* out = output;
    uint8_t* const outEnd = output + *outCount;
    uint8_t* const stackBase = w.expansionStack;
    uint8_t* const stackEnd = stackBase + kStackSize;

    unsigned width = w.codeWidth;
    uint16_t widthLimit = w.widthLimit;
    bool flagged = w.flaggedMode != 0;
    uint16_t highestCode = w.highestCode;
    uint16_t firstByte = w.firstByte;
    int16_t previousCode = w.previousCode;
    int16_t currentCode = w.currentCode;
    uint16_t value = static_cast<uint16_t>(w.currentCode);
    uint16_t scanPosition = w.scanPosition;
    uint8_t* sp = stackEnd - (w.stackDepth <= kStackSize ? w.stackDepth : 0);
    int16_t stringCodeCount = w.stringCodeCount;
    int16_t historyPosition = w.historyPosition;
    uint16_t runPending = w.runPending;
    uint16_t runLeft = w.runLeft;
    uint8_t lastByte = static_cast<uint8_t>(w.lastByte);
    unsigned bitPosition = w.bitPosition & 7u;
    uint16_t flagBit = w.flagBit;
    unsigned bitsWanted = w.bitsWanted;
    uint16_t resume = kCodeBoundary;

    switch (w.resumePoint) {
        case kFlagBit: goto readFlag;
        case kFirstBits: goto firstBits;
        case kWriteString: goto writeString;
        case kWriteRun: goto writeRun;
        case kMiddleByte:
            bitPosition = w.bitPosition;  // bits still to read: 8 or more
            goto middleByte;
        case kLastBits: goto lastBits;
        default: break;
    }

    for (;;) {
        // Code boundary.
        if (out == outEnd) {
            if (inPos == inAvail && last) goto finish;
            resume = kCodeBoundary;
            goto stop;
        }
        if (inAvail - inPos >= 3) {
            // A code with its flag spans at most 14 bits, so 3 bytes hold it
            // from any bit position. A byte counts as consumed once its last
            // bit is used, exactly as when reading field by field.
            const uint32_t bits = (static_cast<uint32_t>(input[inPos]) |
                                   static_cast<uint32_t>(input[inPos + 1]) << 8 |
                                   static_cast<uint32_t>(input[inPos + 2]) << 16) >>
                                  bitPosition;
            unsigned used;
            if (flagged) {
                if (bits & 1u) {
                    currentCode = static_cast<int16_t>((bits >> 1) & lowMask(width));
                    used = width + 1;
                } else {
                    currentCode = static_cast<int16_t>(~((bits >> 1) & 0xFFu));
                    used = 9;
                }
            } else {
                currentCode = static_cast<int16_t>((bits & lowMask(width)) - 256u);
                used = width;
            }
            bitPosition += used;
            inPos = static_cast<uint16_t>(inPos + (bitPosition >> 3));
            bitPosition &= 7u;
            goto haveCode;
        }
        bitsWanted = width;
        if (!flagged) goto firstBits;

    readFlag:
        if (inPos == inAvail) {
            if (last) goto finish;
            resume = kFlagBit;
            goto stop;
        }
        flagBit = static_cast<uint16_t>(input[inPos] & (1u << bitPosition));
        if (flagBit == 0) bitsWanted = 8;
        if (++bitPosition == 8) {
            bitPosition = 0;
            ++inPos;
        }

    firstBits:
        if (inPos == inAvail) {
            if (last) goto finish;
            resume = kFirstBits;
            goto stop;
        }
        {
            const unsigned byte = input[inPos];
            const unsigned left = 8 - bitPosition;
            if (left > bitsWanted) {
                value = static_cast<uint16_t>((byte >> bitPosition) & lowMask(bitsWanted));
                bitPosition += bitsWanted;
                goto complete;
            }
            value = static_cast<uint16_t>(byte >> bitPosition);
            ++inPos;
            bitPosition = bitsWanted - left;  // from here: bits still to read
            bitsWanted = left;                // and bits collected
            if (bitPosition == 0) goto complete;
            if (bitPosition < 8) goto lastBits;
        }

    middleByte:
        if (inPos == inAvail) {
            if (last) goto finish;
            resume = kMiddleByte;
            goto stop;
        }
        value = static_cast<uint16_t>(value | input[inPos] << bitsWanted);
        ++inPos;
        bitsWanted += 8;
        bitPosition -= 8;
        if (bitPosition == 0) goto complete;

    lastBits:
        if (inPos == inAvail) {
            if (last) goto finish;
            resume = kLastBits;
            goto stop;
        }
        value = static_cast<uint16_t>(value | (input[inPos] & lowMask(bitPosition)) << bitsWanted);

    complete:
        if (flagged)
            currentCode = static_cast<int16_t>(flagBit != 0 ? value : static_cast<uint16_t>(~value));
        else
            currentCode = static_cast<int16_t>(value - 256u);

    haveCode:
        if (currentCode == 0) goto finish;  // the end code
        if (currentCode < 0) {
            // A literal; the space for its byte is there, as at every code.
            firstByte = static_cast<uint16_t>(~currentCode);
            const uint8_t b = static_cast<uint8_t>(firstByte);
            if (runPending == 0 && b != kRunMarker) {
                *out++ = b;
                lastByte = b;
                goto update;
            }
            sp = stackEnd - 1;
            *sp = b;
            goto writeString;
        }
        {
            // Expand onto the stack, last byte first. A link to an index above
            // highestCode ends the chain as an undefined code does, with 0xFF,
            // so no chain leaves the tables; a chain that would outgrow the
            // stack can only be circular, and ends the stream.
            int k = currentCode;
            if (k > highestCode) k = 0;
            sp = stackEnd;
            while (k > 0) {
                if (sp - stackBase <= 1) goto finish;
                w.ageTable[k] = 4;
                *--sp = w.suffixTable[k];
                k = w.prefixTable[k];
                if (k > highestCode) k = 0;
            }
            firstByte = static_cast<uint16_t>(~k);
            *--sp = static_cast<uint8_t>(firstByte);
        }

    writeString:
        while (sp != stackEnd) {
            if (out == outEnd) {
                resume = kWriteString;
                goto stop;
            }
            if (runPending == 0) {
                const size_t onStack = static_cast<size_t>(stackEnd - sp);
                const size_t space = static_cast<size_t>(outEnd - out);
                const size_t n = onStack < space ? onStack : space;
                if (n < 24) {
                    // Short strings: a plain loop beats the library calls.
                    const uint8_t* const end = sp + n;
                    uint8_t* const from = out;
                    while (sp != end && *sp != kRunMarker) *out++ = *sp++;
                    if (out != from) lastByte = out[-1];
                    if (sp != end) {
                        ++sp;
                        runPending = 1;
                    }
                    continue;
                }
                const auto* marker = static_cast<const uint8_t*>(std::memchr(sp, kRunMarker, n));
                const size_t ordinary = marker ? static_cast<size_t>(marker - sp) : n;
                if (ordinary != 0) {
                    std::memcpy(out, sp, ordinary);
                    out += ordinary;
                    sp += ordinary;
                    lastByte = out[-1];
                }
                if (marker) {
                    ++sp;
                    runPending = 1;
                }
                continue;
            }
            {
                const uint8_t count = *sp++;
                if (count == 0) {
                    *out++ = kRunMarker;
                    runPending = 0;
                    continue;
                }
                runLeft = static_cast<uint16_t>(count - 1);
            }
        writeRun: {
            const size_t space = static_cast<size_t>(outEnd - out);
            if (runLeft > space) {
                std::memset(out, lastByte, space);
                out += space;
                runLeft = static_cast<uint16_t>(runLeft - space);
                resume = kWriteRun;
                goto stop;
            }
            std::memset(out, lastByte, runLeft);
            out += runLeft;
            runLeft = 0;
            runPending = 0;
        }
        }

    update:
        // Dictionary update.
        if (previousCode != 0) {
            if (w.codeHistory[historyPosition] != 0) --stringCodeCount;
            const uint8_t isString = currentCode > 0 ? 1 : 0;
            w.codeHistory[historyPosition] = isString;
            stringCodeCount = static_cast<int16_t>(stringCodeCount + isString);
            if (++historyPosition >= static_cast<int16_t>(kHistorySize)) historyPosition = 0;

            const bool wantFlagged = stringCodeCount < kPlainModeCount;
            if (wantFlagged != flagged) {
                flagged = wantFlagged;
                widthLimit = limitFor(width, flagged);
            }
            uint16_t slot;
            if (highestCode < kHighestSlot) {
                slot = ++highestCode;
                if (highestCode >= widthLimit) {
                    ++width;
                    widthLimit = limitFor(width, flagged);
                }
            } else {
                slot = replacementScan(w.ageTable, scanPosition);
            }
            w.prefixTable[slot] = previousCode;
            w.suffixTable[slot] = static_cast<uint8_t>(firstByte);
            w.ageTable[slot] = 2;
        }
        previousCode = currentCode;
    }

stop:
    w.codeWidth = static_cast<uint8_t>(width);
    w.widthLimit = widthLimit;
    w.flaggedMode = flagged ? 1 : 0;
    w.highestCode = highestCode;
    w.firstByte = firstByte;
    w.previousCode = previousCode;
    w.currentCode = (resume == kFlagBit || resume == kFirstBits || resume == kMiddleByte || resume == kLastBits)
                        ? static_cast<int16_t>(value)
                        : currentCode;
    w.scanPosition = scanPosition;
    w.stackDepth = static_cast<uint16_t>(stackEnd - sp);
    w.stringCodeCount = stringCodeCount;
    w.historyPosition = historyPosition;
    w.runPending = runPending;
    w.runLeft = runLeft;
    w.lastByte = lastByte;
    w.bitPosition = static_cast<uint16_t>(bitPosition);
    w.flagBit = flagBit;
    w.bitsWanted = static_cast<uint16_t>(bitsWanted);
    w.resumePoint = resume;
    *inCount = inPos;
    *outCount = static_cast<uint16_t>(out - output);
    return 0;

finish:
    *inCount = inAvail;
    *outCount = static_cast<uint16_t>(out - output);
    return 1;
}

}  // namespace Method10Decoder
