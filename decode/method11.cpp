// The method-11 decoder's entry points and its resumable step. The step is
// one switch over the named resume points, each going on in a part of its
// own: the code table (the header and the node entries, points 0 to 3), the
// symbols (the tree walk and the literals and matches copied at once, points
// 4 and 5) and a match's stages (the distance peek, the space check and the
// low bits, points 7, 6 and 8), all reading through one bit reader. The fast
// form hands the bulk of each step to its inner loop
// (decode/method11_fast.cpp) and keeps its history in the work area behind
// the stream's fields; the small form (chosen by the build, as the DOS
// program's) decodes straight into the caller's space and keeps the window
// field.
#include "decode/method11.h"

#include <cstddef>
#include <cstring>

#include "decode/method11_format.h"
#include "decode/method11_tables.h"

namespace Method11Decoder {
namespace {

using Method11::distanceCodeLength;
using Method11::distanceCodeLookup;
using Method11::kEndSymbol;
using Method11::kMaxNodes;
using Method11::kWindow;
constexpr uint16_t kLeaf = 0x8000;

enum ResumePoint : uint8_t {
    kCountLow = 0,      // before the low byte of nodeCount
    kCountHigh = 1,     // before its high byte
    kEntryWidth = 2,    // before entryWidth
    kNodeEntries = 3,   // inside the node table, up to two bytes held
    kTreeWalk = 4,      // inside a symbol's walk, at the kept pair
    kNextSymbol = 5,    // a literal filled the space
    kMatchSpace = 6,    // a match's length known, no room for it
    kDistancePeek = 7,  // a match's length known, fewer than 8 bits held
    kLowBits = 8,       // the distance's high part known, too few bits for its low bits
    kFinished = 9,
};
static_assert(kFinished == finishedPoint);

// The node-table entry that a tree-table entry's first symbol ends on.
inline uint16_t nodeEntryOf(uint32_t e) {
    if (e & kLiteralEntry) return uint16_t(kLeaf | ((e >> 16) & 0xFF));
    if (e & kMatchEntry) return uint16_t(kLeaf | (((e >> 16) & 0xFF) + Method11::kLengthBias));
    return uint16_t(e >> 16);
}

// The fast form: the spaces before the entry's first byte that the matches
// of a step of `space` bytes can reach, `base` being where the entry has
// produced `counter` - 60 bytes. Written once each, as the output grows.
inline void writeSpaces(DecoderTables& tables, uint8_t* base, uint32_t counter, uint32_t space) {
    if (counter >= kWindow + Method11::kCounterStart) return;  // no match reaches before the entry
    const uint32_t produced = counter - Method11::kCounterStart;
    uint32_t need = kSpacesReach + produced + space;
    if (need > kSpacesMost) need = kSpacesMost;
    if (need > kWindow - produced) need = kWindow - produced;
    const uint32_t have = tables.spaces;
    if (need <= have) return;
    uint8_t* const entryStart = base - produced;
    std::memset(entryStart - need, Method11::kInitialHistoryByte, need - have);
    tables.spaces = uint16_t(need);
}

// The small form's copies, exactly the match's bytes, the source in the
// window (before this step's first output byte at base) or in the output.
inline void copyShort(uint8_t* dst, const uint8_t* src, unsigned len) {
    if (len >= 8) {
        unsigned i = 0;
        for (; i + 8 <= len; i += 8) std::memcpy(dst + i, src + i, 8);
        if (i < len) std::memcpy(dst + len - 8, src + len - 8, 8);
    } else {
        for (unsigned i = 0; i < len; ++i) dst[i] = src[i];
    }
}

inline uint8_t* copyWithWindow(uint8_t* out, const uint8_t* base, const uint8_t* window, unsigned dist,
                               unsigned len) {
    const size_t produced = size_t(out - base);
    if (dist > produced) {
        const size_t back = dist - produced;
        const unsigned k = unsigned(back < len ? back : len);
        copyShort(out, window + kWindow - back, k);
        out += k;
        len -= k;
        if (len == 0) return out;
    }
    const uint8_t* src = out - dist;
    if (dist >= len) {
        copyShort(out, src, len);
    } else if (dist == 1) {
        std::memset(out, out[-1], len);
    } else {
        for (unsigned i = 0; i < len; ++i) out[i] = src[i];
    }
    return out + len;
}

// The step's bit reader: the cursor over the offered input, where that
// input ends, and what it appends when none is left.
struct BitReader : BitCursor {
    const uint8_t* end;
    int fill;   // fill bits at the top of `bits` (only ever with isLast)
    bool last;  // no input follows what is offered
};

inline size_t bytesLeft(const BitReader& r) { return size_t(r.end - r.in); }

// One input byte above the bits held; with no input left and none to follow,
// eight fill bits instead, counted in `fill` so that no tree walk ever
// decodes from them. False when the step must wait for input.
inline bool appendByteOrFill(BitReader& r) {
    if (r.in < r.end) {
        appendByte(r);
    } else if (r.last) {
        r.fill += 8;
        r.cnt += 8;
    } else {
        return false;
    }
    return true;
}

// The tree walk's refill once no bit is held: two bytes, or the one left.
// False when no input is left.
inline bool refillForWalk(BitReader& r) {
    const size_t left = bytesLeft(r);
    if (left >= 2) {
        r.bits = uint32_t(r.in[0]) | uint32_t(r.in[1]) << 8;
        r.in += 2;
        r.cnt = 16;
    } else if (left == 1) {
        r.bits = *r.in++;
        r.cnt = 8;
    } else {
        return false;
    }
    return true;
}

// What a step works with. `point` is where it stands: the resume point that
// it goes on from next, then the one it stops at, or kFinished.
struct Step {
    DecoderWorkArea& wa;
    DecoderTables& tables;
    BitReader r;
    uint8_t* const base;  // this step's first output byte
    uint8_t* out;
    uint8_t* const outEnd;
    const uint32_t counterAtStart;
    uint32_t mask;  // the tree table's index bits
    uint16_t root;  // the root pair, nodeCount - 2
    uint8_t point;
};

// The ends of a step's part: each returns false, the step then returns.
inline bool stopAt(Step& s, uint8_t point) {
    s.point = point;
    return false;
}
inline bool finish(Step& s) { return stopAt(s, kFinished); }
inline bool waitAt(Step& s, uint8_t point) { return stopAt(s, s.r.last ? uint8_t(kFinished) : point); }

// The output counter at the next output byte.
inline uint32_t counterAtOut(const Step& s) { return s.counterAtStart + uint32_t(s.out - s.base); }

template <bool kFast>
inline void copyMatch(Step& s, unsigned dist, unsigned len) {
    s.out = kFast ? copyInHistory(s.out, dist, len) : copyWithWindow(s.out, s.base, s.wa.window, dist, len);
}

// The node entries (point 3), from the bits held at a stop and the bytes
// offered now, each put in the table's form as it is read (bit 15 marks a
// leaf; a leaf may wrap round to look like a pair). A stop holds every
// offered byte: fewer bits than an entry's, so at most two bytes, kept in
// bitBuffer as the stream has them from the next entry's first bit on (the
// bits before it zero), with that bit's position in the first of them in
// bitCount. Every pair inside the table spares the search for the pairs
// that a walk can reach.
template <bool kFast>
[[gnu::always_inline]] inline bool readNodeEntries(Step& s) {
    DecoderWorkArea& wa = s.wa;
    BitReader& r = s.r;
    const unsigned width = wa.resumeValue >> 8;
    const unsigned held = wa.resumeValue & 0xFF;
    const unsigned pos = unsigned(r.cnt) & 7;
    const uint16_t count = wa.nodeCount;
    unsigned left = wa.resumeExtra;
    if (width == 0 || width > 16 || held > 2 || held * 8 < pos || left > count || count < 2 || count > kMaxNodes)
        return finish(s);
    r.bits >>= pos;
    r.cnt = int(held * 8 - pos);
    const bool whole = left == count;  // every entry is read in this step
    bool allInRange = true;
    uint16_t* slot = wa.nodeTable + (count - left);
    const auto put = [&](uint16_t v) {
        const uint16_t e = v >= count ? uint16_t(kLeaf + (v - count)) : v;
        allInRange &= (e & kLeaf) || e + 1u < count;
        *slot++ = e;
    };
    if (kFast && whole && r.cnt == 0 && bytesLeft(r) * 8 >= size_t(width) * left + 32) {
        // The whole table is offered at once, with a word to spare: each
        // entry from the bits at its place (the fast form's way; the small
        // form takes them all through the cursor).
        size_t at = 0;
        for (; left > 0; --left, at += width) put(uint16_t(bitsAt(r.in, at, width)));
        r.in += at / 8;
        if (at % 8 != 0) {
            r.cnt = 8;
            r.bits = *r.in++;
            dropBits(r, unsigned(at % 8));
        }
    }
    for (; left > 0; --left) {
        if (r.cnt < int(width)) {
            if (bytesLeft(r) >= 4) {
                appendWhole(r);
            } else {
                while (r.cnt < int(width) && r.in < r.end) appendByte(r);
                if (r.cnt < int(width)) {
                    const unsigned bytes = (unsigned(r.cnt) + 7) / 8, at = 8 * bytes - unsigned(r.cnt);
                    r.bits <<= at;
                    r.cnt = int(at);
                    wa.resumeValue = uint16_t(width << 8 | bytes);
                    wa.resumeExtra = uint16_t(left);
                    return waitAt(s, kNodeEntries);
                }
            }
        }
        put(uint16_t(takeBits(r, width)));
    }
    giveBackWholeBytes(r);
    return (whole && allInRange) || pairsInRange(wa, s.tables) || finish(s);
}

// Once the node table is read: the history's spaces, the tree table, and the
// symbol stream's first bits, the rest of the byte that holds the next bit (a
// whole byte when the table ends on a byte boundary).
template <bool kFast>
[[gnu::always_inline]] inline void startSymbols(Step& s) {
    BitReader& r = s.r;
    if constexpr (kFast) {
        s.tables.spaces = 0;
        writeSpaces(s.tables, s.out, s.counterAtStart, uint32_t(s.outEnd - s.out));
    } else {
        std::memset(s.wa.window, Method11::kInitialHistoryByte, kWindow);
    }
    // A short stream, whose whole rest is offered with the node table, gets
    // a table of at most half as many entries as it has bytes left: building
    // more would cost more than its symbols gain.
    const size_t rest = bytesLeft(r) + (r.cnt > 0);
    unsigned tableBits = kTableBitsMost;
    if (r.last)
        while (tableBits > kTableBitsLeast && rest < (2u << tableBits)) --tableBits;
    // The stage is free until the first symbol: the build's scratch.
    static_assert(kStageSpace >= kTreeTableScratch);
    buildTreeTable(s.wa, s.tables, tableBits, s.tables.history + kWindow);
    s.mask = lowMask(tableBits);
    s.root = uint16_t(s.wa.nodeCount - 2);
    if (r.cnt == 0 && r.in < r.end) appendByte(r);
}

// The code table (points 0 to 3): the node count, low byte first, the entry
// width and the node entries, each part once the part before it is in. Then
// the symbols start (point 5).
template <bool kFast>
[[gnu::always_inline]] inline bool readCodeTable(Step& s) {
    DecoderWorkArea& wa = s.wa;
    BitReader& r = s.r;
    if (s.point == kCountLow) {
        if (r.in == r.end) return waitAt(s, kCountLow);
        wa.resumeExtra = *r.in++;
        s.point = kCountHigh;
    }
    if (s.point == kCountHigh) {
        if (r.in == r.end) return waitAt(s, kCountHigh);
        const uint16_t count = uint16_t(wa.resumeExtra | (*r.in++ << 8));
        wa.nodeCount = count;
        wa.resumeExtra = count;
        if (count > kMaxNodes || count < 2) return finish(s);
        s.point = kEntryWidth;
    }
    if (s.point == kEntryWidth) {
        if (r.in == r.end) return waitAt(s, kEntryWidth);
        const uint8_t width = *r.in++;
        if (width == 0 || width > 16) return finish(s);
        wa.resumeValue = uint16_t(width << 8);  // no byte held
        wa.resumeExtra = wa.nodeCount;          // every entry still to read
        r.bits = 0;
        r.cnt = 0;
        s.point = kNodeEntries;
    }
    if (!readNodeEntries<kFast>(s)) return false;
    startSymbols<kFast>(s);
    s.point = kNextSymbol;
    return true;
}

// The fast form's inner loop, where it may run: no fill bits, and the input
// and the space well ahead.
[[gnu::always_inline, maybe_unused]] inline void runFastLoop(Step& s) {
    BitReader& r = s.r;
    if (r.fill != 0 || bytesLeft(r) < kFastInput || size_t(s.outEnd - s.out) < kFastSpace) return;
    BitCursor cursor = r;
    s.out = decodeFast(s.tables, s.wa.nodeTable, cursor, r.end, s.out, s.outEnd, counterAtOut(s));
    static_cast<BitCursor&>(r) = cursor;
}

// What a new symbol's code reaches through the tree table: its leaf, or the
// pair its walk goes on from (the root where the table cannot serve: fill
// bits held, or fewer bits and input than its widest code). The walk's
// refill of two bytes is taken as the bitwise walk would take it, computed
// without branches, since whether it does is data.
[[gnu::always_inline]] inline uint16_t lookUpSymbol(Step& s) {
    BitReader& r = s.r;
    if (r.fill == 0 && bytesLeft(r) >= 2) {
        const uint32_t word = uint32_t(r.in[0]) | uint32_t(r.in[1]) << 8;
        const uint32_t look = r.bits | word << r.cnt;
        const uint32_t e = s.tables.entry[look & s.mask];
        const int used = int(entryLevels(e));
        const int refill = used > r.cnt;
        r.cnt += 16 * refill - used;
        r.bits = (look >> used) & lowMask(unsigned(r.cnt));
        r.in += 2 * refill;
        return nodeEntryOf(e);
    }
    if (r.fill == 0 && uint32_t(r.cnt) >= s.tables.tableBits) {
        const uint32_t e = s.tables.entry[r.bits & s.mask];
        dropBits(r, entryLevels(e));
        return nodeEntryOf(e);
    }
    return s.root;
}

// The bitwise walk from `pair`, a stream bit a level, to the leaf it ends on.
// False when the input ends first: the step stops at point 4, keeping the
// pair, or finishes.
[[gnu::always_inline]] inline bool walkTree(Step& s, uint16_t pair, uint16_t& leaf) {
    BitReader& r = s.r;
    for (;;) {
        if (r.cnt == 0 && !refillForWalk(r)) {
            if (r.last) return finish(s);
            s.wa.resumeValue = pair;
            s.wa.resumeExtra = s.root;
            return stopAt(s, kTreeWalk);
        }
        if (r.cnt <= r.fill) return finish(s);  // only fill bits are left
        const uint16_t entry = s.wa.nodeTable[pair + (r.bits & 1)];
        dropBits(r, 1);
        if (entry & kLeaf) {
            leaf = entry;
            return true;
        }
        pair = entry;
    }
}

// A match with input for both of its byte appends and space for its copy:
// the appends of the stages (matchStages), without branches. False, with
// nothing taken, when the match must go through the stages.
template <bool kFast>
[[gnu::always_inline]] inline bool copyMatchAtOnce(Step& s, unsigned len) {
    BitReader& r = s.r;
    if (r.fill != 0 || bytesLeft(r) < 2 || size_t(s.outEnd - s.out) <= len) return false;
    appendByteWhen(r, r.cnt < 8);
    const unsigned high = distanceCodeLookup[r.bits & 0xFF];
    dropBits(r, distanceCodeLength[high]);
    const unsigned lowBits = Method11::lowBitCount(counterAtOut(s));
    appendByteWhen(r, r.cnt < int(lowBits));
    const unsigned low = takeBits(r, lowBits);
    copyMatch<kFast>(s, (high << lowBits) + low + 1, len);
    return true;
}

// Literals and matches, symbol after symbol, the first one's walk going on
// from `pair` (the root for a new symbol). False when the step ends; true,
// at point 7 with the length where a stop there keeps it, for a match that
// must go through its stages.
template <bool kFast>
[[gnu::always_inline]] inline bool decodeSymbols(Step& s, uint16_t pair) {
    for (;;) {
        uint16_t entry = pair;
        if (pair == s.root) {
            if constexpr (kFast) runFastLoop(s);
            entry = lookUpSymbol(s);
        }
        if (!(entry & kLeaf) && !walkTree(s, entry, entry)) return false;
        pair = s.root;
        const uint16_t sym = entry & 0x7FFF;
        if (sym < 256) {
            *s.out++ = uint8_t(sym);
            if (s.out == s.outEnd) {
                s.wa.resumeExtra = uint16_t(s.r.fill);
                return stopAt(s, kNextSymbol);
            }
            continue;
        }
        if (sym == kEndSymbol || sym >= Method11::kSymbolLimit) return finish(s);
        const unsigned len = sym - Method11::kLengthBias;
        if (!copyMatchAtOnce<kFast>(s, len)) {
            s.wa.resumeValue = uint16_t(len);
            s.point = kDistancePeek;
            return true;
        }
    }
}

// A match's stages from the point where it waits: the distance peek
// (point 7), the space check (6), the high part and the low bits (8), then
// the copy; each stage takes the bits of the one before from where a stop
// keeps them. A match is copied only when a byte of space remains after it.
template <bool kFast>
[[gnu::always_inline]] inline bool matchStages(Step& s) {
    DecoderWorkArea& wa = s.wa;
    BitReader& r = s.r;
    unsigned len, high, lowBits;
    if (s.point == kLowBits) {
        high = wa.resumeValue & 63;
        len = wa.resumeExtra & 0xFF;
        lowBits = (wa.resumeExtra >> 8) & 7;
        r.cnt += int(lowBits);
    } else {
        len = wa.resumeValue;
        if (s.point == kDistancePeek && r.cnt < 8 && !appendByteOrFill(r)) {
            wa.resumeExtra = s.root;
            return stopAt(s, kDistancePeek);
        }
        if (size_t(s.outEnd - s.out) <= len) {
            wa.resumeExtra = uint16_t(r.fill);
            return stopAt(s, kMatchSpace);
        }
        high = distanceCodeLookup[r.bits & 0xFF];
        dropBits(r, distanceCodeLength[high]);
        lowBits = Method11::lowBitCount(counterAtOut(s));
    }
    if (r.cnt < int(lowBits) && !appendByteOrFill(r)) {
        wa.resumeValue = uint16_t(high);
        wa.resumeExtra = uint16_t(len | lowBits << 8);
        r.cnt -= int(lowBits);
        return stopAt(s, kLowBits);
    }
    const unsigned low = takeBits(r, lowBits);
    if (r.fill > r.cnt) r.fill = r.cnt;
    copyMatch<kFast>(s, (high << lowBits) + low + 1, len);
    s.point = kNextSymbol;
    return true;
}

// The step's return: what it consumed and produced, the output counter, and
// at a stop the history and the bits held.
template <bool kFast>
uint16_t endStep(Step& s, const uint8_t* input, uint16_t* inCount, uint16_t* outCount) {
    DecoderWorkArea& wa = s.wa;
    const size_t produced = size_t(s.out - s.base);
    const uint32_t counter = s.counterAtStart + uint32_t(produced);
    wa.outputCounter = uint16_t(counter > 0xFFFF ? 0xFFFF : counter);
    *inCount = uint16_t(s.r.in - input);
    *outCount = uint16_t(produced);
    wa.resumePoint = s.point;
    if (s.point == kFinished) return 1;
    if constexpr (!kFast) {
        // Keep the last 8,192 bytes of history for the next step.
        if (produced >= kWindow) {
            std::memcpy(wa.window, s.out - kWindow, kWindow);
        } else if (produced > 0) {
            std::memmove(wa.window, wa.window + produced, kWindow - produced);
            std::memcpy(wa.window + kWindow - produced, s.base, produced);
        }
    }
    wa.bitBuffer = uint16_t(s.r.bits);
    wa.bitCount = int8_t(s.r.cnt);
    return 0;
}

// One step over `output` (the fast form: the stage behind its history), one
// switch over the resume points. The caller has seen to the finished state
// and to at least 256 bytes of space at the start of its call.
template <bool kFast>
uint16_t resumableStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                       uint8_t* workArea, bool last) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    DecoderTables& tables = tablesOf(workArea);
    const uint8_t point = wa.resumePoint;
    // A stop for space (points 5 and 6) keeps the fill bits held; no other
    // stop holds any.
    const int fill = point == kNextSymbol || point == kMatchSpace ? wa.resumeExtra : 0;
    Step s{wa,
           tables,
           {{input, wa.bitBuffer, wa.bitCount}, input + *inCount, fill, last},
           output,
           output,
           output + *outCount,
           wa.outputCounter,
           lowMask(tables.tableBits & 15),
           uint16_t(wa.nodeCount - 2),
           point};
    if (kFast && point >= kTreeWalk) writeSpaces(tables, output, s.counterAtStart, *outCount);
    uint16_t pair = s.root;  // where the next symbol's walk goes on from
    for (bool on = true; on;) {
        switch (s.point) {
            case kCountLow:
            case kCountHigh:
            case kEntryWidth:
            case kNodeEntries:
                on = readCodeTable<kFast>(s);
                pair = s.root;
                break;
            case kTreeWalk:
                pair = wa.resumeValue;
                s.point = kNextSymbol;
                on = pair + 1u < wa.nodeCount || finish(s);
                break;
            case kNextSymbol:
                on = decodeSymbols<kFast>(s, pair);
                pair = s.root;
                break;
            case kMatchSpace:
            case kDistancePeek:
            case kLowBits:
                on = matchStages<kFast>(s);
                break;
            default:
                on = finish(s);
                break;
        }
    }
    return endStep<kFast>(s, input, inCount, outCount);
}

}  // namespace

void decodeInit(uint8_t* workArea) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    wa.resumePoint = kCountLow;
    wa.bitCount = 0;
    wa.resumeExtra = 0;
    wa.nodeCount = 0;
    wa.outputCounter = Method11::kCounterStart;
    wa.bitBuffer = 0;
    wa.resumeValue = 0;
    DecoderTables& tables = tablesOf(workArea);
    tables.tableBits = kTableBitsLeast;
    tables.spaces = 0;
    tables.historyEnd = kWindow;
}

uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    const bool last = (isLast & 0xFF) == 1;
    // Below 256 bytes of space a resumed match could not be copied: such a
    // call ends the stream rather than write past the offered space.
    if (wa.resumePoint >= kFinished || *outCount < 256) {
        wa.resumePoint = kFinished;
        *inCount = 0;
        *outCount = 0;
        return 1;
    }
#if defined(WLX_METHOD11_SMALL)
    return resumableStep<false>(input, inCount, output, outCount, workArea, last);
#else
    // The fast form decodes into its stage, at most kStageSpace bytes at a
    // time: a stop for space at the end of the stage is resumed at once, as
    // the caller's next call would resume it.
    DecoderTables& tables = tablesOf(workArea);
    const uint16_t offered = *inCount, room = *outCount;
    uint16_t consumed = 0, produced = 0;
    for (;;) {
        const uint16_t left = uint16_t(room - produced);
        const uint16_t space = left < kStageSpace ? left : uint16_t(kStageSpace);
        if (tables.historyEnd + space > kWindow + kStageSpace) {
            std::memmove(tables.history, tables.history + tables.historyEnd - kWindow, kWindow);
            tables.historyEnd = kWindow;
        }
        uint8_t* const stage = tables.history + tables.historyEnd;
        uint16_t in = uint16_t(offered - consumed), made = space;
        const uint16_t finished = resumableStep<true>(input + consumed, &in, stage, &made, workArea, last);
        std::memcpy(output + produced, stage, made);
        tables.historyEnd += made;
        consumed = uint16_t(consumed + in);
        produced = uint16_t(produced + made);
        const bool forSpace = wa.resumePoint == kNextSymbol || wa.resumePoint == kMatchSpace;
        if (finished || !forSpace || space == left) {
            *inCount = consumed;
            *outCount = produced;
            return finished;
        }
    }
#endif
}

}  // namespace Method11Decoder
