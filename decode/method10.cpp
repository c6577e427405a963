// Method 10 decoder: codes of growing width, read least significant bit
// first, expanded through a dictionary of prefix/suffix entries, then through
// a run stage (0x90 and a count repeat the last ordinary byte).
//
// The step's spine is one switch over its resume points, into the part of a
// code's life that each belongs to: the code boundary (point 0), the code
// read field by field (points 1, 2, 5 and 6, a step of its own), its
// string, and the run stage (points 3 and 4). At the boundary the step hands
// the stream to its fast inner loop whenever three input bytes and some
// output space are there. The inner loop takes a whole code from a 24-bit
// window and writes a string of known length straight into the output, last
// byte first, as it follows the chain; near the end of the offered input the
// step gathers a code bit field by bit field, so that it can stop inside it
// exactly where the step-by-step reading would. Strings of no known length,
// strings that do not fit the space, and strings the run stage must look
// into are built on the stack.
#include "decode/method10.h"

#include <cstddef>
#include <cstring>

#include "decode/method10_model.h"
#include "decode/method10_state.h"

namespace Method10Decoder {
namespace {

using Method10::kAgeMask;
using Method10::ageOf;
using Method10::keptLength;
using Method10::kHighestSlot;
using Method10::kHistorySize;
using Method10::kLengthShift;
using Method10::kLongestKept;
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

// Four input bytes as the little-endian number they spell.
inline uint32_t le32(uint32_t loaded) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(loaded);
#else
    return loaded;
#endif
}

// The scalars of the work area, held in registers for the length of a step.
struct Registers {
    unsigned codeWidth;
    uint16_t widthLimit;
    bool flaggedMode;
    uint16_t highestCode;
    uint16_t firstByte;
    int16_t previousCode;
    int16_t currentCode;
    uint16_t scanPosition;
    int16_t stringCodeCount;
    int16_t historyPosition;
    uint16_t runPending;
    uint8_t lastByte;
    unsigned bitPosition;
};

// An age byte: the age and the length kept beside it.
constexpr uint8_t ageByte(unsigned age, unsigned length) { return static_cast<uint8_t>(length << kLengthShift | age); }

// The age byte of the entry that follows `previous`: age 2, and its length,
// that of the previous string and one byte.
// Without a branch: whether the previous code was a literal is data.
inline uint8_t freshAgeByte(const Method10WorkArea& w, int16_t previous) {
    const unsigned inTable = 0u - (static_cast<unsigned>(previous - 1) < kHighestSlot ? 1u : 0u);
    const unsigned known = keptLength(w.ageTable[static_cast<unsigned>(previous) & inTable]);
    const unsigned grown = known - 2u < kLongestKept - 2u ? known + 1 : 0;
    return ageByte(2, 2u ^ ((grown ^ 2u) & inTable));
}

// Sets the age of a chain's entry to 4 and keeps its length.
inline void refresh(uint8_t& age) { age = static_cast<uint8_t>((age & ~kAgeMask) | 4); }

// The dictionary update after every code but the end code: the previous
// code's string and the first byte of the current one.
[[gnu::always_inline]] inline void updateDictionary(Method10WorkArea& w, Registers& r) {
    if (r.previousCode != 0) {
        const uint16_t slot = Method10::takeSlot(r, w.codeHistory, r.currentCode > 0, w.ageTable);
        w.ageTable[slot] = freshAgeByte(w, r.previousCode);
        w.prefixTable[slot] = r.previousCode;
        w.suffixTable[slot] = static_cast<uint8_t>(r.firstByte);
    }
    r.previousCode = r.currentCode;
}

// Writes the string of the defined code r.currentCode at `out`, last byte
// first, when its kept length fits in `space` and the chain agrees with it;
// sets the chain's ages and r.firstByte. The length, or 0 when the string
// must be built on the stack instead (nothing that the stack path does not
// redo has changed). `marker` tells whether the run marker is among the bytes.
[[gnu::always_inline]] inline unsigned writeKnownString(Method10WorkArea& w, Registers& r, uint8_t* out,
                                                        size_t space, bool& marker) {
    const unsigned length = keptLength(w.ageTable[r.currentCode]);
    if (length < 2 || length > space) return 0;
    uint8_t* p = out + length;
    int node = r.currentCode;
    unsigned hits = 0;
    const unsigned highest = r.highestCode;
    for (unsigned n = length - 1;;) {
        refresh(w.ageTable[node]);
        const uint8_t b = w.suffixTable[node];
        *--p = b;
        hits |= b == kRunMarker;
        node = w.prefixTable[node];
        if (--n == 0) break;
        // Only a defined string code, 1 ... highest, goes on.
        if (static_cast<unsigned>(node - 1) >= highest) return 0;  // the chain is shorter
    }
    if (static_cast<unsigned>(node - 1) < highest) return 0;  // the chain is longer
    // A literal ends the chain with its byte; a code above the dictionary
    // ends it with 0xFF, as 0 does.
    r.firstByte = static_cast<uint16_t>(~(node > 0 ? 0 : node));
    const uint8_t first = static_cast<uint8_t>(r.firstByte);
    *--p = first;
    hits |= first == kRunMarker;
    marker = hits != 0;
    return length;
}

enum class Fast { boundary, haveCode, endCode, writeString, writeRun };

// The fast inner loop: code after code while three input bytes remain and
// output space is there, for every literal and every string of known length
// that fits. Stops at a code boundary, with a code read that the step must
// expand on the stack (haveCode), at the end code, or inside the run stage
// when the space runs out (writeString, writeRun: the rest of the string is
// on the stack).
[[gnu::always_inline]] inline Fast fastCodes(Method10WorkArea& w, Registers& r, const uint8_t* input,
                                             uint16_t& inPos, uint16_t inAvail, uint8_t*& out,
                                             uint8_t* const outEnd, uint8_t*& sp, uint16_t& runLeft) {
    uint8_t* const stackEnd = w.expansionStack + kStackSize;
    while (out != outEnd && inAvail - inPos >= 3) {
        // A code with its flag spans at most 14 bits, so 3 bytes hold it
        // from any bit position. A byte counts as consumed once its last bit
        // is used, exactly as when reading field by field.
        uint32_t window;
        if (inAvail - inPos >= 4) {
            std::memcpy(&window, input + inPos, 4);
            window = le32(window);
        } else {
            window = static_cast<uint32_t>(input[inPos]) | static_cast<uint32_t>(input[inPos + 1]) << 8 |
                     static_cast<uint32_t>(input[inPos + 2]) << 16;
        }
        const uint32_t bits = window >> r.bitPosition;
        unsigned used;
        if (r.flaggedMode) {
            // The flag bit is data: chosen without a branch.
            const uint32_t chosen = 0u - (bits & 1u);  // all ones for a string code
            const uint32_t string = (bits >> 1) & lowMask(r.codeWidth);
            const uint32_t literal = ~((bits >> 1) & 0xFFu);
            r.currentCode = static_cast<int16_t>(literal ^ ((string ^ literal) & chosen));
            used = 9 + ((r.codeWidth - 8) & chosen);
        } else {
            r.currentCode = static_cast<int16_t>((bits & lowMask(r.codeWidth)) - 256u);
            used = r.codeWidth;
        }
        r.bitPosition += used;
        inPos = static_cast<uint16_t>(inPos + (r.bitPosition >> 3));
        r.bitPosition &= 7u;

        if (r.currentCode == 0) return Fast::endCode;
        if (r.currentCode < 0) {
            r.firstByte = static_cast<uint16_t>(~r.currentCode);
            const uint8_t b = static_cast<uint8_t>(r.firstByte);
            if (r.runPending == 0 && b != kRunMarker) {
                *out++ = b;
                r.lastByte = b;
                updateDictionary(w, r);
                continue;
            }
            sp = stackEnd - 1;
            *sp = b;
        } else {
            if (r.currentCode > r.highestCode) return Fast::haveCode;
            bool marker;
            const unsigned length = writeKnownString(w, r, out, static_cast<size_t>(outEnd - out), marker);
            if (length == 0) return Fast::haveCode;
            if (!marker && r.runPending == 0) {
                out += length;
                r.lastByte = out[-1];
                updateDictionary(w, r);
                continue;
            }
            // The ordinary bytes before the first marker stay; the rest
            // goes through the run stage from the stack.
            unsigned ordinary = 0;
            if (r.runPending == 0) {
                while (out[ordinary] != kRunMarker) ++ordinary;
                if (ordinary != 0) r.lastByte = out[ordinary - 1];
            }
            sp = stackEnd - (length - ordinary);
            std::memcpy(sp, out + ordinary, length - ordinary);
            out += ordinary;
        }
        // The run stage over the bytes on the stack.
        while (sp != stackEnd) {
            if (out == outEnd) return Fast::writeString;
            const uint8_t b = *sp++;
            if (r.runPending == 0) {
                if (b == kRunMarker) {
                    r.runPending = 1;
                } else {
                    *out++ = b;
                    r.lastByte = b;
                }
            } else if (b == 0) {
                *out++ = kRunMarker;
                r.runPending = 0;
            } else {
                runLeft = static_cast<uint16_t>(b - 1);
                if (runLeft > outEnd - out) return Fast::writeRun;
                std::memset(out, r.lastByte, runLeft);
                out += runLeft;
                runLeft = 0;
                r.runPending = 0;
            }
        }
        updateDictionary(w, r);
    }
    return Fast::boundary;
}

// A code read field by field: where in the input it stands, its fields, the
// resume point of the field it goes on at, and the code once read.
struct CodeReader {
    uint16_t inPos;
    unsigned bitPosition;  // once the first bits are in, the bits still to read
    bool flaggedMode;
    uint16_t flagBit;
    unsigned bitsWanted;  // bits to read; once the first bits are in, bits collected
    uint16_t value;       // the bits collected
    uint16_t resume;
    int16_t code;
};

// A code read field by field (points 1, 2, 5 and 6): its flag bit, its first
// bits, a whole middle byte and its last bits, going on at the field that
// `resume` names. True with the code in c.code; false when the byte of a
// field is not there, `resume` then naming that field. It serves only the
// codes near the end of the offered input, and out of line, with its own
// record, it leaves the registers of the fast loop beside it as they are
// (inlined, it slowed the step by 6 to 11%).
[[gnu::noinline]] bool readCode(const uint8_t* input, uint16_t inAvail, CodeReader& c) {
    switch (c.resume) {
        case kFirstBits: goto firstBits;
        case kMiddleByte: goto middleByte;
        case kLastBits: goto lastBits;
        default: break;
    }
    if (c.inPos == inAvail) {
        c.resume = kFlagBit;
        return false;
    }
    c.flagBit = static_cast<uint16_t>(input[c.inPos] & (1u << c.bitPosition));
    if (c.flagBit == 0) c.bitsWanted = 8;
    if (++c.bitPosition == 8) {
        c.bitPosition = 0;
        ++c.inPos;
    }

firstBits:
    if (c.inPos == inAvail) {
        c.resume = kFirstBits;
        return false;
    }
    {
        const unsigned byte = input[c.inPos];
        const unsigned left = 8 - c.bitPosition;
        if (left > c.bitsWanted) {
            c.value = static_cast<uint16_t>((byte >> c.bitPosition) & lowMask(c.bitsWanted));
            c.bitPosition += c.bitsWanted;
            goto complete;
        }
        c.value = static_cast<uint16_t>(byte >> c.bitPosition);
        ++c.inPos;
        c.bitPosition = c.bitsWanted - left;  // from here: bits still to read
        c.bitsWanted = left;                  // and bits collected
        if (c.bitPosition == 0) goto complete;
        if (c.bitPosition < 8) goto lastBits;
    }

middleByte:
    if (c.inPos == inAvail) {
        c.resume = kMiddleByte;
        return false;
    }
    c.value = static_cast<uint16_t>(c.value | input[c.inPos] << c.bitsWanted);
    ++c.inPos;
    c.bitsWanted += 8;
    c.bitPosition -= 8;
    if (c.bitPosition == 0) goto complete;

lastBits:
    if (c.inPos == inAvail) {
        c.resume = kLastBits;
        return false;
    }
    c.value = static_cast<uint16_t>(c.value | (input[c.inPos] & lowMask(c.bitPosition)) << c.bitsWanted);

complete:
    if (c.flaggedMode)
        c.code = static_cast<int16_t>(c.flagBit != 0 ? c.value : static_cast<uint16_t>(~c.value));
    else
        c.code = static_cast<int16_t>(c.value - 256u);
    return true;
}

// Expands the string code r.currentCode onto the stack, last byte first. A
// link to an index above highestCode ends the chain as an undefined code
// does, with 0xFF, so no chain leaves the tables. False for a chain that
// would outgrow the stack: it can only be circular, and ends the stream.
[[gnu::always_inline]] inline bool expandCode(Method10WorkArea& w, Registers& r, uint8_t*& sp) {
    uint8_t* const stackBase = w.expansionStack;
    uint8_t* const stackEnd = stackBase + kStackSize;
    const bool defined = r.currentCode <= r.highestCode;
    int k = defined ? r.currentCode : 0;
    sp = stackEnd;
    while (k > 0) {
        if (sp - stackBase <= 1) return false;
        refresh(w.ageTable[k]);
        *--sp = w.suffixTable[k];
        k = w.prefixTable[k];
        if (k > r.highestCode) k = 0;
    }
    r.firstByte = static_cast<uint16_t>(~k);
    *--sp = static_cast<uint8_t>(r.firstByte);
    if (defined) {
        // The length as the chain now gives it, for the next use.
        const size_t length = static_cast<size_t>(stackEnd - sp);
        uint8_t& age = w.ageTable[r.currentCode];
        age = ageByte(ageOf(age), length <= kLongestKept ? static_cast<unsigned>(length) : 0);
    }
    return true;
}

// At a stop: every field of the work area from the registers and the state
// that `resume` keeps.
inline void keepState(Method10WorkArea& w, const Registers& r, const CodeReader& code, uint8_t* sp,
                      uint16_t runLeft, uint16_t resume) {
    w.codeWidth = static_cast<uint8_t>(r.codeWidth);
    w.widthLimit = r.widthLimit;
    w.flaggedMode = r.flaggedMode ? 1 : 0;
    w.highestCode = r.highestCode;
    w.firstByte = r.firstByte;
    w.previousCode = r.previousCode;
    w.currentCode = (resume == kFlagBit || resume == kFirstBits || resume == kMiddleByte || resume == kLastBits)
                        ? static_cast<int16_t>(code.value)
                        : r.currentCode;
    w.scanPosition = r.scanPosition;
    w.stackDepth = static_cast<uint16_t>(w.expansionStack + kStackSize - sp);
    w.stringCodeCount = r.stringCodeCount;
    w.historyPosition = r.historyPosition;
    w.runPending = r.runPending;
    w.runLeft = runLeft;
    w.lastByte = r.lastByte;
    w.bitPosition = static_cast<uint16_t>(r.bitPosition);
    w.flagBit = code.flagBit;
    w.bitsWanted = static_cast<uint16_t>(code.bitsWanted);
    w.resumePoint = resume;
}

}  // namespace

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

// The spine: a stored point outside the named ones is the code boundary.
uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast) {
    auto& w = *reinterpret_cast<Method10WorkArea*>(workArea);
    const uint16_t inAvail = *inCount;
    const bool last = (isLast & 0xFFu) != 0;
    uint16_t inPos = 0;
    uint8_t* out = output;
    uint8_t* const outEnd = output + *outCount;
    uint8_t* const stackEnd = w.expansionStack + kStackSize;

    Registers r{w.codeWidth,    w.widthLimit,  w.flaggedMode != 0, w.highestCode,   w.firstByte,
                w.previousCode, w.currentCode, w.scanPosition,     w.stringCodeCount, w.historyPosition,
                w.runPending,   static_cast<uint8_t>(w.lastByte),  w.bitPosition & 7u};
    CodeReader code{0, 0, false, w.flagBit, w.bitsWanted, static_cast<uint16_t>(w.currentCode), kCodeBoundary, 0};
    uint8_t* sp = stackEnd - (w.stackDepth <= kStackSize ? w.stackDepth : 0);
    uint16_t runLeft = w.runLeft;
    uint16_t resume = w.resumePoint;

    switch (resume) {
        case kFlagBit:
        case kFirstBits:
        case kLastBits:
            goto readField;
        case kMiddleByte:
            r.bitPosition = w.bitPosition;  // bits still to read: 8 or more
            goto readField;
        case kWriteString: goto writeString;
        case kWriteRun: goto writeRun;
        default: break;
    }

    for (;;) {
        switch (fastCodes(w, r, input, inPos, inAvail, out, outEnd, sp, runLeft)) {
            case Fast::endCode: goto finish;
            case Fast::haveCode: goto haveCode;
            case Fast::writeString: goto writeString;
            case Fast::writeRun: goto writeRun;
            case Fast::boundary: break;
        }
        // Code boundary.
        if (out == outEnd) {
            if (inPos == inAvail && last) goto finish;
            resume = kCodeBoundary;
            goto stop;
        }
        code.bitsWanted = r.codeWidth;
        resume = r.flaggedMode ? kFlagBit : kFirstBits;
    readField:
        code.inPos = inPos;
        code.bitPosition = r.bitPosition;
        code.flaggedMode = r.flaggedMode;
        code.resume = resume;
        {
            const bool read = readCode(input, inAvail, code);
            inPos = code.inPos;
            r.bitPosition = code.bitPosition;
            resume = code.resume;
            if (!read) {
                if (last) goto finish;
                goto stop;
            }
        }
        r.currentCode = code.code;
        if (r.currentCode == 0) goto finish;  // the end code

    haveCode:
        if (r.currentCode < 0) {
            // A literal; the space for its byte is there, as at every code.
            r.firstByte = static_cast<uint16_t>(~r.currentCode);
            const uint8_t b = static_cast<uint8_t>(r.firstByte);
            if (r.runPending == 0 && b != kRunMarker) {
                *out++ = b;
                r.lastByte = b;
                goto update;
            }
            sp = stackEnd - 1;
            *sp = b;
            goto writeString;
        }
        if (!expandCode(w, r, sp)) goto finish;

    writeString:
        while (sp != stackEnd) {
            if (out == outEnd) {
                resume = kWriteString;
                goto stop;
            }
            if (r.runPending == 0) {
                const size_t onStack = static_cast<size_t>(stackEnd - sp);
                const size_t space = static_cast<size_t>(outEnd - out);
                const size_t n = onStack < space ? onStack : space;
                const auto* marker = static_cast<const uint8_t*>(std::memchr(sp, kRunMarker, n));
                const size_t ordinary = marker ? static_cast<size_t>(marker - sp) : n;
                if (ordinary != 0) {
                    std::memcpy(out, sp, ordinary);
                    out += ordinary;
                    sp += ordinary;
                    r.lastByte = out[-1];
                }
                if (marker) {
                    ++sp;
                    r.runPending = 1;
                }
                continue;
            }
            {
                const uint8_t count = *sp++;
                if (count == 0) {
                    *out++ = kRunMarker;
                    r.runPending = 0;
                    continue;
                }
                runLeft = static_cast<uint16_t>(count - 1);
            }
        writeRun: {
            const size_t space = static_cast<size_t>(outEnd - out);
            if (runLeft > space) {
                std::memset(out, r.lastByte, space);
                out += space;
                runLeft = static_cast<uint16_t>(runLeft - space);
                resume = kWriteRun;
                goto stop;
            }
            std::memset(out, r.lastByte, runLeft);
            out += runLeft;
            runLeft = 0;
            r.runPending = 0;
        }
        }

    update:
        updateDictionary(w, r);
    }

stop:
    keepState(w, r, code, sp, runLeft, resume);
    *inCount = inPos;
    *outCount = static_cast<uint16_t>(out - output);
    return 0;

finish:
    *inCount = inAvail;
    *outCount = static_cast<uint16_t>(out - output);
    return 1;
}

}  // namespace Method10Decoder
