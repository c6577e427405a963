// Method 10 decoder: codes of growing width, read least significant bit
// first, expanded through a dictionary of prefix/suffix entries onto a stack,
// then through a run stage (0x90 and a count repeat the last ordinary byte).
//
// One switch over the numbered resume points. Between codes a whole code is
// taken from a 24-bit window when three input bytes remain; near the end of
// the offered input the code is gathered bit field by bit field, so that a
// call can stop inside it exactly where the step-by-step reading would.
#include "decode/method10.h"

#include <bit>
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
//
// Whenever a scan runs, every slot holds an age of 1 to 4 (each was set to 2
// or 4 since the dictionary filled; only the scan lowers ages, and the one it
// brings to 0 is reused and set to 2). So the scan takes sixteen slots at a
// time with the processor's vectors, else eight in a 64-bit word: a block
// without an age of 1 or below ages as a whole, and the first 1 ends the
// scan. The lowest age counts only in a pass that never stops, and
// since that pass ages every slot by one, its first lowest slot is found
// after it. An age of 0, which the rule above excludes, goes slot by slot as
// the rule is written.
namespace {

inline uint16_t scanForSlot(uint8_t* ageTable, uint16_t& scanPosition) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint16_t start = scanPosition;
    uint16_t j = start;  // the slot passed last
    uint16_t best = 2;   // below every age passed in blocks
    uint16_t slot = 0;
    unsigned left = kHighestSlot;  // slots still to pass in a full pass
    while (left > 0) {
        const unsigned next = j >= kHighestSlot ? 1u : j + 1u;
#ifdef __SSE2__
        if (best == 2 && left >= 16 && next + 16 <= kHighestSlot + 1u) {
            // Sixteen at a time where the processor has the vectors.
            const __m128i ages = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ageTable + next));
            const __m128i one = _mm_set1_epi8(1);
            const unsigned low =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(ages, one), ages)));
            if (_mm_movemask_epi8(ages) == 0) {
                if (low == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ageTable + next), _mm_sub_epi8(ages, one));
                    j = static_cast<uint16_t>(next + 15);
                    left -= 16;
                    continue;
                }
                const unsigned k = static_cast<unsigned>(std::countr_zero(low));
                if (ageTable[next + k] == 1) {
                    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
                    const __m128i upTo = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k + 1)), index);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ageTable + next),
                                     _mm_sub_epi8(ages, _mm_and_si128(upTo, one)));
                    scanPosition = static_cast<uint16_t>(next + k);
                    return scanPosition;
                }
            }
        }
#endif
        if (best == 2 && left >= 8 && next + 8 <= kHighestSlot + 1u) {
            uint64_t ages;
            std::memcpy(&ages, ageTable + next, 8);
            // Flags the bytes whose age is 0 or 1; with every age below
            // 0x80 the lowest flag is exact.
            const uint64_t even = ages & ~ones;
            const uint64_t low = (even - ones) & ~even & highs;
            if ((ages & highs) == 0) {
                if (low == 0) {
                    const uint64_t aged = ages - ones;
                    std::memcpy(ageTable + next, &aged, 8);
                    j = static_cast<uint16_t>(next + 7);
                    left -= 8;
                    continue;
                }
                const unsigned k = static_cast<unsigned>(std::countr_zero(low)) / 8;
                if (ageTable[next + k] == 1) {
                    const uint64_t upTo = k == 7 ? ~0ull : (1ull << (8 * (k + 1))) - 1;
                    const uint64_t aged = ages - (ones & upTo);
                    std::memcpy(ageTable + next, &aged, 8);
                    scanPosition = static_cast<uint16_t>(next + k);
                    return scanPosition;
                }
            }
        }
        j = static_cast<uint16_t>(next);
        const uint8_t age = ageTable[j];
        if (age < best) {
            slot = j;
            best = age;
        }
        ageTable[j] = static_cast<uint8_t>(age - 1);
        --left;
        if (ageTable[j] == 0) {
            scanPosition = j;
            return slot;
        }
    }
    scanPosition = j;
    if (slot != 0) return slot;
    // A full pass without a stop: the first of the lowest age, counted from
    // where the pass began.
    uint16_t lowest = 256;
    for (unsigned n = 0, i = start; n < kHighestSlot; ++n) {
        i = i >= kHighestSlot ? 1u : i + 1u;
        if (ageTable[i] < lowest) {
            lowest = ageTable[i];
            slot = static_cast<uint16_t>(i);
        }
    }
    return slot;
}

}  // namespace

uint16_t replacementScan(uint8_t* ageTable, uint16_t& scanPosition) { return scanForSlot(ageTable, scanPosition); }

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
                // The flag bit is data: chosen without a branch.
                const uint32_t flag = bits & 1u;
                const uint32_t string = (bits >> 1) & lowMask(width);
                const uint32_t literal = ~((bits >> 1) & 0xFFu);
                currentCode = static_cast<int16_t>(flag ? string : literal);
                used = flag ? width + 1 : 9;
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
                if (n <= 16 && space >= 16) {
                    // Most strings: 16 bytes moved at once (the stack is
                    // followed by the tables, the space is the step's), and
                    // the first marker among the n found without a branch
                    // per byte.
                    uint64_t word[2];
                    std::memcpy(word, sp, 16);
                    std::memcpy(out, word, 16);
                    constexpr uint64_t ones = 0x0101010101010101ull;
                    constexpr uint64_t highs = 0x8080808080808080ull;
                    const uint64_t x0 = word[0] ^ (ones * kRunMarker), x1 = word[1] ^ (ones * kRunMarker);
                    const uint64_t m0 = (x0 - ones) & ~x0 & highs, m1 = (x1 - ones) & ~x1 & highs;
                    const size_t at = m0 != 0 ? static_cast<size_t>(std::countr_zero(m0)) / 8
                                      : m1 != 0 ? 8 + static_cast<size_t>(std::countr_zero(m1)) / 8
                                                : 16;
                    const size_t ordinary = at < n ? at : n;
                    out += ordinary;
                    sp += ordinary;
                    if (ordinary != 0) lastByte = out[-1];
                    if (ordinary != n) {
                        ++sp;
                        runPending = 1;
                    }
                    continue;
                }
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
                slot = scanForSlot(w.ageTable, scanPosition);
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
