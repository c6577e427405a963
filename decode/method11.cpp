// The method-11 decoder's entry points and its resumable step: one switch
// over the named resume points, the header, the node table, and symbol by
// symbol the tree walk, the distance and the copy. The fast form hands the
// bulk of each step to its inner loop (decode/method11_fast.cpp) and keeps
// its history in the work area behind the stream's fields; the small form
// (chosen by the build, as the DOS program's) decodes straight into the
// caller's space and keeps the window field.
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

// Bits are pulled through these; `bits` holds `cnt` stream bits, next in bit 0,
// and zeros above them. APPEND_BYTE_OR puts one input byte above the held bits;
// with isLast and no input left it appends eight fill bits instead, which are
// counted in `fill` so that no tree walk ever decodes from them.
#define DROP_BITS(k) \
    do {             \
        bits >>= (k); \
        cnt -= int(k); \
    } while (0)
#define APPEND_BYTE_OR(stopAction)                \
    do {                                          \
        if (in < inEnd) {                         \
            bits |= uint32_t(*in++) << cnt;       \
        } else if (last) {                        \
            fill += 8;                            \
        } else {                                  \
            stopAction;                           \
        }                                         \
        cnt += 8;                                 \
    } while (0)

namespace {

// One step over `output` (the fast form: the stage behind its history). The
// caller has seen to the finished state and to at least 256 bytes of space
// at the start of its call.
template <bool kFast>
uint16_t resumableStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                       uint8_t* workArea, bool last) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    DecoderTables& tables = tablesOf(workArea);
    uint8_t* const base = output;
    uint32_t mask = (1u << (tables.tableBits & 15)) - 1;
    const uint8_t* in = input;
    const uint8_t* const inEnd = input + *inCount;
    uint8_t* out = base;
    uint8_t* const outEnd = base + *outCount;
    const uint32_t counterAtStart = wa.outputCounter;
    uint8_t point = wa.resumePoint;
    if (kFast && point >= kTreeWalk) writeSpaces(tables, base, counterAtStart, *outCount);

    uint32_t bits = wa.bitBuffer;
    int cnt = wa.bitCount;
    int fill = 0;  // fill bits at the top of `bits` (only ever with isLast)
    uint16_t pair = 0, entry = 0;
    unsigned len = 0, high = 0, lowBits = 0;
    uint16_t root = uint16_t(wa.nodeCount - 2);

    switch (point) {
        case kCountLow:
            if (in == inEnd) goto waitOrFinish;
            wa.resumeExtra = *in++;
            point = kCountHigh;
            [[fallthrough]];
        case kCountHigh: {
            if (in == inEnd) goto waitOrFinish;
            const uint16_t count = uint16_t(wa.resumeExtra | (*in++ << 8));
            wa.nodeCount = count;
            wa.resumeExtra = count;
            if (count > kMaxNodes || count < 2) goto finish;
            point = kEntryWidth;
        }
            [[fallthrough]];
        case kEntryWidth: {
            if (in == inEnd) goto waitOrFinish;
            const uint8_t width = *in++;
            if (width == 0 || width > 16) goto finish;
            wa.resumeValue = uint16_t(width << 8);
            wa.resumeExtra = wa.nodeCount;
            bits = 0;
            cnt = 0;
            point = kNodeEntries;
        }
            [[fallthrough]];
        case kNodeEntries: {
            const unsigned width = wa.resumeValue >> 8;
            const uint16_t count = wa.nodeCount;
            unsigned held = wa.resumeValue & 0xFF;
            unsigned left = wa.resumeExtra;
            unsigned pos = unsigned(cnt) & 7;
            if (width == 0 || width > 16 || held > 2 || left > count || count < 2 ||
                count > kMaxNodes)
                goto finish;
            uint8_t hold[3] = {uint8_t(bits), uint8_t(bits >> 8), 0};
            // Entries are stored in the table's form (bit 15 marks a leaf; a
            // leaf may wrap round to look like a pair) once the whole table
            // is there; every pair inside the table spares the search for
            // the pairs a walk can reach.
            bool transformed = false, allInRange = true;
            if (held == 0 && left == count && size_t(inEnd - in) * 8 >= pos + size_t(width) * left + 32) {
                // The whole table is offered, with a word to spare: each
                // entry from one 32-bit load.
                const uint32_t mask = (1u << width) - 1;
                size_t at = pos;
                for (; left > 0; --left, at += width) {
                    uint32_t word;
                    std::memcpy(&word, in + at / 8, 4);
                    const uint16_t v = uint16_t((word >> (at % 8)) & mask);
                    const uint16_t e = v >= count ? uint16_t(kLeaf + (v - count)) : v;
                    allInRange &= (e & kLeaf) || e + 1u < count;
                    wa.nodeTable[count - left] = e;
                }
                in += at / 8;
                pos = unsigned(at % 8);
                transformed = true;
            }
            while (left > 0) {
                const size_t have = (held + size_t(inEnd - in)) * 8 - pos;
                if (have < width) {
                    // Fewer than 16 + 7 bits: everything fits in the two-byte hold.
                    while (in < inEnd) hold[held++] = *in++;
                    bits = uint32_t(held > 0 ? hold[0] : 0) | uint32_t(held > 1 ? hold[1] : 0) << 8;
                    cnt = int(pos);
                    wa.resumeValue = uint16_t(width << 8 | held);
                    wa.resumeExtra = uint16_t(left);
                    goto waitOrFinish;
                }
                const unsigned span = (pos + width + 7) / 8;
                uint32_t v = 0;
                for (unsigned k = 0; k < span; ++k) {
                    const uint8_t b = k < held ? hold[k] : in[k - held];
                    v |= uint32_t(b) << (8 * k);
                }
                wa.nodeTable[count - left] = uint16_t((v >> pos) & ((1u << width) - 1));
                --left;
                pos += width;
                const unsigned drop = pos / 8;
                pos %= 8;
                if (drop >= held) {
                    in += drop - held;
                    held = 0;
                } else {
                    for (unsigned k = drop; k < held; ++k) hold[k - drop] = hold[k];
                    held -= drop;
                }
            }
            for (unsigned i = 0; i < count && !transformed; ++i) {
                const uint16_t v = wa.nodeTable[i];
                const uint16_t e = v >= count ? uint16_t(kLeaf + (v - count)) : v;
                allInRange &= (e & kLeaf) || e + 1u < count;
                wa.nodeTable[i] = e;
            }
            if (!allInRange && !pairsInRange(wa, tables)) goto finish;
            if constexpr (kFast) {
                tables.spaces = 0;
                writeSpaces(tables, out, counterAtStart, uint32_t(outEnd - out));
            } else {
                std::memset(wa.window, Method11::kInitialHistoryByte, kWindow);
            }
            {
                // A short stream, whose whole rest is offered with the node
                // table, gets a table of at most half as many entries as it
                // has bytes left: building more would cost more than its
                // symbols gain.
                unsigned tableBits = kTableBitsMost;
                if (last)
                    while (tableBits > kTableBitsLeast && size_t(inEnd - in) < (2u << tableBits)) --tableBits;
                // The stage is free until the first symbol: the build's scratch.
                static_assert(kStageSpace >= kTreeTableScratch);
                buildTreeTable(wa, tables, tableBits, tables.history + kWindow);
                mask = (1u << tableBits) - 1;
            }
            // The symbol stream starts in the byte holding the next bit.
            if (held > 0) {
                bits = uint32_t(hold[0]) >> pos;
                cnt = int(8 - pos);
            } else if (in < inEnd) {
                bits = uint32_t(*in++) >> pos;
                cnt = int(8 - pos);
            } else {
                bits = 0;
                cnt = 0;
            }
            root = uint16_t(count - 2);
            point = kNextSymbol;
            goto symbol;
        }
        case kTreeWalk:
            pair = wa.resumeValue;
            if (pair + 1u >= wa.nodeCount) goto finish;
            goto walk;
        case kNextSymbol:
            fill = wa.resumeExtra;
            goto symbol;
        case kMatchSpace:
            len = wa.resumeValue;
            fill = wa.resumeExtra;
            goto spaceCheck;
        case kDistancePeek:
            len = wa.resumeValue;
            goto peek;
        case kLowBits:
            high = wa.resumeValue & 63;
            len = wa.resumeExtra & 0xFF;
            lowBits = (wa.resumeExtra >> 8) & 7;
            cnt += int(lowBits);
            goto lowSupply;
        default:
            goto finish;
    }

symbol:
    for (;;) {
        if constexpr (kFast) {
            if (fill == 0 && size_t(inEnd - in) >= kFastInput && size_t(outEnd - out) >= kFastSpace) {
                BitCursor cursor{in, bits, cnt};
                out = decodeFast(tables, wa.nodeTable, cursor, inEnd, out, outEnd,
                                 counterAtStart + uint32_t(out - base));
                in = cursor.in;
                bits = cursor.bits;
                cnt = cursor.cnt;
            }
        }
        // One symbol: from the tree table where the input allows, the walk
        // taking its refill of two bytes as the bitwise walk would (computed
        // without branches, since whether it does is data-dependent).
        if (fill == 0 && inEnd - in >= 2) {
            const uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            const uint32_t look = bits | word << cnt;
            const uint32_t e = tables.entry[look & mask];
            const int used = int(entryLevels(e));
            const int refill = used > cnt;
            cnt += 16 * refill - used;
            bits = (look >> used) & ((1u << cnt) - 1);
            in += 2 * refill;
            entry = nodeEntryOf(e);
            if (!(entry & kLeaf)) {
                pair = entry;
                goto walk;
            }
        } else if (fill == 0 && uint32_t(cnt) >= tables.tableBits) {
            const uint32_t e = tables.entry[bits & mask];
            DROP_BITS(entryLevels(e));
            entry = nodeEntryOf(e);
            if (!(entry & kLeaf)) {
                pair = entry;
                goto walk;
            }
        } else {
            pair = root;
        walk:
            for (;;) {
                if (cnt == 0) {
                    const ptrdiff_t avail = inEnd - in;
                    if (avail >= 2) {
                        bits = uint32_t(in[0]) | uint32_t(in[1]) << 8;
                        in += 2;
                        cnt = 16;
                    } else if (avail == 1) {
                        bits = *in++;
                        cnt = 8;
                    } else {
                        if (last) goto finish;
                        wa.resumeValue = pair;
                        wa.resumeExtra = root;
                        point = kTreeWalk;
                        goto stop;
                    }
                }
                if (cnt <= fill) goto finish;  // only fill bits are left
                entry = wa.nodeTable[pair + (bits & 1)];
                DROP_BITS(1);
                if (entry & kLeaf) break;
                pair = entry;
            }
        }

        {
            const uint16_t sym = entry & 0x7FFF;
            if (sym < 256) {
                *out++ = uint8_t(sym);
                if (out == outEnd) {
                    wa.resumeExtra = uint16_t(fill);
                    point = kNextSymbol;
                    goto stop;
                }
                continue;
            }
            if (sym == kEndSymbol || sym >= Method11::kSymbolLimit) goto finish;
            len = sym - Method11::kLengthBias;
        }
        if (fill == 0 && inEnd - in >= 2 && size_t(outEnd - out) > len) {
            // The common case, with input for both byte appends and space
            // for the copy: the same appends as below, without branches.
            uint32_t take = cnt < 8;
            bits |= (uint32_t(in[0]) << cnt) & (0u - take);
            in += take;
            cnt += int(8 * take);
            high = distanceCodeLookup[bits & 0xFF];
            DROP_BITS(distanceCodeLength[high]);
            lowBits = Method11::lowBitCount(counterAtStart + uint32_t(out - base));
            take = cnt < int(lowBits);
            bits |= (uint32_t(in[0]) << cnt) & (0u - take);
            in += take;
            cnt += int(8 * take);
            const unsigned low = bits & ((1u << lowBits) - 1);
            DROP_BITS(lowBits);
            const unsigned dist = (high << lowBits) + low + 1;
            out = kFast ? copyInHistory(out, dist, len) : copyWithWindow(out, base, wa.window, dist, len);
            continue;
        }

    peek:
        if (cnt < 8) APPEND_BYTE_OR({
                wa.resumeValue = uint16_t(len);
                wa.resumeExtra = root;
                point = kDistancePeek;
                goto stop;
            });
    spaceCheck:
        if (size_t(outEnd - out) <= len) {
            wa.resumeValue = uint16_t(len);
            wa.resumeExtra = uint16_t(fill);
            point = kMatchSpace;
            goto stop;
        }
        high = distanceCodeLookup[bits & 0xFF];
        DROP_BITS(distanceCodeLength[high]);
        lowBits = Method11::lowBitCount(counterAtStart + uint32_t(out - base));
    lowSupply:
        if (cnt < int(lowBits)) APPEND_BYTE_OR({
                wa.resumeValue = uint16_t(high);
                wa.resumeExtra = uint16_t(len | lowBits << 8);
                cnt -= int(lowBits);
                point = kLowBits;
                goto stop;
            });
        {
            const unsigned low = bits & ((1u << lowBits) - 1);
            DROP_BITS(lowBits);
            if (fill > cnt) fill = cnt;
            const unsigned dist = (high << lowBits) + low + 1;
            out = kFast ? copyInHistory(out, dist, len) : copyWithWindow(out, base, wa.window, dist, len);
        }
    }

waitOrFinish:
    if (last) goto finish;
stop : {
    const size_t produced = size_t(out - base);
    if constexpr (!kFast) {
        // Keep the last 8,192 bytes of history for the next step.
        if (produced >= kWindow) {
            std::memcpy(wa.window, out - kWindow, kWindow);
        } else if (produced > 0) {
            std::memmove(wa.window, wa.window + produced, kWindow - produced);
            std::memcpy(wa.window + kWindow - produced, base, produced);
        }
    }
    wa.resumePoint = point;
    wa.bitBuffer = uint16_t(bits);
    wa.bitCount = int8_t(cnt);
    const uint32_t counter = counterAtStart + uint32_t(produced);
    wa.outputCounter = uint16_t(counter > 0xFFFF ? 0xFFFF : counter);
    *inCount = uint16_t(in - input);
    *outCount = uint16_t(produced);
    return 0;
}
finish : {
    const size_t produced = size_t(out - base);
    wa.resumePoint = kFinished;
    const uint32_t counter = counterAtStart + uint32_t(produced);
    wa.outputCounter = uint16_t(counter > 0xFFFF ? 0xFFFF : counter);
    *inCount = uint16_t(in - input);
    *outCount = uint16_t(produced);
    return 1;
}
}

#undef DROP_BITS
#undef APPEND_BYTE_OR

}  // namespace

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
