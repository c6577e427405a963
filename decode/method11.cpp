#include "decode/method11.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "decode/method11_format.h"

namespace Method11Decoder {
namespace {

using Method11::distanceCodeLength;
using Method11::distanceCodeLookup;
using Method11::kEndSymbol;
using Method11::kMaxNodes;
using Method11::kWindow;
constexpr uint16_t kLeaf = 0x8000;
constexpr uint16_t kFirstBadSymbol = Method11::kSymbolLimit;  // lengths above 255 lie outside the format

// Both distance tables in one lookup: h in the low byte, its codeword length
// above it.
constexpr auto kDistanceHigh = [] {
    struct Table {
        uint16_t entry[256];
    } t{};
    for (unsigned i = 0; i < 256; ++i)
        t.entry[i] = uint16_t(distanceCodeLookup[i] | distanceCodeLength[distanceCodeLookup[i]] << 8);
    return t;
}();

// A match reaches at most 2t bytes back (t being 60 more than the bytes
// produced before it), that is at most 120 bytes more than the entry has
// produced, into the initial spaces. So a short entry needs few of the 8,192
// spaces: a staged step writes them as the output grows, not all at once.
// The guard is checked before each symbol, and a symbol goes at most 255
// bytes on from there (the fast loop's last one too), hence a margin.
constexpr unsigned kSpaceReach = 120;
constexpr unsigned kGuardMargin = 512;
constexpr unsigned kFirstSpaces = 1024;

// A multi-bit view of the code tree, kept behind the method's fields in the
// work area. Entry i is what walks from the root reach with the stream bits of
// i (first bit in bit 0): in the low 16 bits the node-table entry that the
// first walk ends on (a leaf, or the pair to go on from after `bits` levels),
// in bits 16-19 its levels; when that is a literal and a second literal
// follows within the `bits` bits, its levels are in bits 20-23 and its byte in
// bits 24-31. It only speeds the walk; every stop is the bitwise one.
//
// Its width follows the stream: a short stream, whose whole rest is offered
// with the node table, gets a table of at most half as many entries as it has
// bytes left, since building more would cost more than its symbols gain.
constexpr unsigned kFastBits = 11;
constexpr unsigned kNarrowestBits = 7;
//
// Behind it lies a staging area: a step that is offered up to kStageSpace
// bytes decodes into it right after a copy of the window, so that every match
// source is contiguous and copies may run past their end, and then hands the
// bytes out. The window field stays the history between steps.
constexpr unsigned kStageSpace = 4096;
#pragma pack(push, 1)
struct FastTable {
    uint32_t bits;    // kNarrowestBits ... kFastBits
    uint32_t spaces;  // initial spaces held before the entry's first byte
    uint32_t entry[1u << kFastBits];
    uint8_t history[kWindow + kStageSpace + 32];  // 32: room for copies that overrun
};
#pragma pack(pop)
static_assert(sizeof(DecoderWorkArea) + sizeof(FastTable) <= 40214);

// A table is usable when every pair that a walk from the root can reach lies
// inside it. A cycle is no fault: a walk takes one stream bit per level, so
// it ends with the input at the latest, and the tables below only view the
// walk several levels at a time. The search keeps its state in `scratch`,
// the fast table that is built next, rather than on the stack (whose every
// byte counts in the DOS program).
constexpr size_t kTreeCheckScratch = 3u * kMaxNodes;
bool pairsInRange(const DecoderWorkArea& wa, uint8_t* scratch) {
    const uint16_t count = wa.nodeCount;
    uint16_t* const pending = reinterpret_cast<uint16_t*>(scratch);  // the work area's even place
    uint8_t* const seen = scratch + 2 * kMaxNodes;
    std::memset(seen, 0, kMaxNodes);
    int top = 0;
    pending[0] = uint16_t(count - 2);
    seen[count - 2] = 1;
    while (top >= 0) {
        const uint16_t pair = pending[top--];
        for (unsigned side = 0; side < 2; ++side) {
            const uint16_t e = wa.nodeTable[pair + side];
            if (e & kLeaf) continue;
            if (e + 1u >= count) return false;
            if (seen[e]) continue;
            seen[e] = 1;
            pending[++top] = e;
        }
    }
    return true;
}

// Fills the table from the tree: each leaf above kFastBits levels covers
// every index whose low bits are its code, and so does each pair reached at
// that depth. A second literal is then the single-walk entry of the bits left
// after the first, when it needs no more than those.
void buildFastTable(const DecoderWorkArea& wa, FastTable& fast, unsigned bits) {
    const uint32_t mask = (1u << bits) - 1;
    fast.bits = bits;
    struct Pending {
        uint16_t pair;
        uint16_t code;
        uint8_t depth;
    };
    Pending stack[kFastBits * 2 + 2];
    int top = 0;
    stack[0] = {uint16_t(wa.nodeCount - 2), 0, 0};
    while (top >= 0) {
        const Pending p = stack[top--];
        for (unsigned side = 0; side < 2; ++side) {
            const uint16_t e = wa.nodeTable[p.pair + side];
            const unsigned depth = p.depth + 1u;
            const uint32_t code = p.code | side << p.depth;
            if ((e & kLeaf) || depth == bits) {
                for (uint32_t i = code; i <= mask; i += 1u << depth) fast.entry[i] = e | depth << 16;
            } else {
                stack[++top] = {e, uint16_t(code), uint8_t(depth)};
            }
        }
    }
    // Without branches: which entries pair up is data, not a pattern. An
    // entry of `bits` levels looks up entry 0, harmlessly, and pairs with
    // nothing.
    for (uint32_t i = 0; i <= mask; ++i) {
        const uint32_t first = fast.entry[i];
        const unsigned used = (first >> 16) & 15;
        const uint32_t next = fast.entry[(i >> used) & mask] & 0xFFFFF;
        const bool literal = (first & (kLeaf | 0x7F00)) == kLeaf;  // a leaf below 256
        const bool nextLiteral = (next & (kLeaf | 0x7F00)) == kLeaf;
        const bool pairs = literal & nextLiteral & ((next >> 16) + used <= bits);
        fast.entry[i] = first | ((next >> 16) << 20 | (next & 0xFF) << 24) * uint32_t(pairs);
    }
}

unsigned lowBitCount(uint32_t t) { return Method11::lowBitCount(t); }  // a sum past 65,535 gives 7 too

// Copies exactly len bytes between ranges that do not overlap, in a few
// fixed-size moves (the last one may overlap the one before it).
inline void copyShort(uint8_t* dst, const uint8_t* src, unsigned len) {
    if (len >= 16) {
        unsigned i = 0;
        for (; i + 16 <= len; i += 16) std::memcpy(dst + i, src + i, 16);
        if (i < len) std::memcpy(dst + len - 16, src + len - 16, 16);
    } else if (len >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + len - 8, src + len - 8, 8);
    } else if (len >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + len - 4, src + len - 4, 4);
    } else {
        for (unsigned i = 0; i < len; ++i) dst[i] = src[i];
    }
}

// A match inside the staging area: the source is always just behind, and
// writes may run up to 16 bytes past the match, into space not yet used.
inline uint8_t* copyStaged(uint8_t* out, unsigned dist, unsigned len) {
    const uint8_t* src = out - dist;
    if (dist >= 16) {
        for (unsigned i = 0; i < len; i += 16) std::memcpy(out + i, src + i, 16);
    } else if (dist >= 8) {
        for (unsigned i = 0; i < len; i += 8) std::memcpy(out + i, src + i, 8);
    } else if (dist == 1) {
        std::memset(out, out[-1], len);
    } else {
        for (unsigned i = 0; i < len; ++i) out[i] = src[i];
    }
    return out + len;
}

// Writes len bytes, each the byte dist positions before it; the source may lie
// in the window (before this step's first output byte at base) or in output.
inline uint8_t* copyMatch(uint8_t* out, const uint8_t* base, const uint8_t* window, unsigned dist,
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
    } else if (dist >= 8) {
        unsigned i = 0;
        for (; i + 8 <= len; i += 8) std::memcpy(out + i, src + i, 8);
        for (; i < len; ++i) out[i] = src[i];
    } else {
        for (unsigned i = 0; i < len; ++i) out[i] = src[i];
    }
    return out + len;
}

}  // namespace

void decodeInit(uint8_t* workArea) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    wa.resumePoint = 0;
    wa.bitCount = 0;
    wa.resumeExtra = 0;
    wa.nodeCount = 0;
    wa.outputCounter = 60;
    reinterpret_cast<FastTable*>(workArea + sizeof(DecoderWorkArea))->spaces = 0;
    wa.bitBuffer = 0;
    wa.resumeValue = 0;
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

template <bool kStaged>
uint16_t runStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                 uint8_t* workArea, uint16_t isLast) {
    auto& wa = *reinterpret_cast<DecoderWorkArea*>(workArea);
    FastTable& fast = *reinterpret_cast<FastTable*>(workArea + sizeof(DecoderWorkArea));
    uint8_t* const base = kStaged ? fast.history + kWindow : output;
    uint32_t fastMask = (1u << (fast.bits & 15)) - 1;
    const uint8_t* in = input;
    const uint8_t* const inEnd = input + *inCount;
    uint8_t* out = base;
    uint8_t* const outEnd = base + *outCount;
    const bool last = (isLast & 0xFF) == 1;
    const uint32_t counterAtStart = wa.outputCounter;
    // Entry bytes produced before this step, as far as the window holds them.
    const uint32_t producedBefore =
        counterAtStart < 60 ? 0 : counterAtStart - 60 < kWindow ? counterAtStart - 60 : kWindow;
    // The spaces before the entry's first byte that are still to write, and
    // the last output position whose matches reach no further than the ones
    // written (null once all are there).
    uint8_t* const entryStart = kStaged ? base - producedBefore : base;
    const uint32_t spaceRoom = kWindow - producedBefore;
    uint8_t* spaceGuard = nullptr;
    const auto writeSpaces = [&](uint32_t want) {
        // Read by value: a conditional over the packed field would bind a
        // reference to its unaligned place.
        uint32_t have = fast.spaces;
        if (have > spaceRoom) have = spaceRoom;
        if (want > spaceRoom) want = spaceRoom;
        if (want > have) std::memset(entryStart - want, 0x20, want - have);
        if (want < have) want = have;
        fast.spaces = want;
        spaceGuard = want >= spaceRoom ? nullptr : entryStart + (want - kSpaceReach - kGuardMargin);
    };
    // Before the node table is read there is no history to stage, and only
    // the spaces written so far and the output are history.
    if (wa.resumePoint > 3 && wa.resumePoint < finishedPoint) {
        const uint32_t written = fast.spaces;  // by value, as above
        const uint32_t spaces = written < spaceRoom ? written : spaceRoom;
        if (kStaged) {
            const uint32_t held = producedBefore + spaces;
            std::memcpy(fast.history + kWindow - held, wa.window + kWindow - held, held);
            if (spaces < spaceRoom) writeSpaces(2 * producedBefore + kSpaceReach + kFirstSpaces);
        } else if (spaces < spaceRoom) {
            std::memset(wa.window, 0x20, spaceRoom - spaces);
            fast.spaces = kWindow;
        }
    }

    uint8_t point = wa.resumePoint;
    uint32_t bits = wa.bitBuffer;
    int cnt = wa.bitCount;
    int fill = 0;  // fill bits at the top of `bits` (only ever with isLast)
    uint16_t pair = 0, entry = 0;
    uint16_t sym = 0;
    unsigned len = 0, high = 0, lowBits = 0;
    uint16_t root = uint16_t(wa.nodeCount - 2);

    // Below 256 bytes of space a resumed match could not be copied: such a
    // call ends the stream rather than write past the offered space.
    if (point >= finishedPoint || *outCount < 256) goto finish;

    for (;;) {
        switch (point) {
            case 0:
                if (in == inEnd) goto waitOrFinish;
                wa.resumeExtra = *in++;
                point = 1;
                [[fallthrough]];
            case 1: {
                if (in == inEnd) goto waitOrFinish;
                const uint16_t count = uint16_t(wa.resumeExtra | (*in++ << 8));
                wa.nodeCount = count;
                wa.resumeExtra = count;
                if (count > kMaxNodes || count < 2) goto finish;
                point = 2;
            }
                [[fallthrough]];
            case 2: {
                if (in == inEnd) goto waitOrFinish;
                const uint8_t width = *in++;
                if (width == 0 || width > 16) goto finish;
                wa.resumeValue = uint16_t(width << 8);
                wa.resumeExtra = wa.nodeCount;
                bits = 0;
                cnt = 0;
                point = 3;
            }
                [[fallthrough]];
            case 3: {
                const unsigned width = wa.resumeValue >> 8;
                const uint16_t count = wa.nodeCount;
                unsigned held = wa.resumeValue & 0xFF;
                unsigned left = wa.resumeExtra;
                unsigned pos = unsigned(cnt) & 7;
                if (width == 0 || width > 16 || held > 2 || left > count || count < 2 ||
                    count > kMaxNodes)
                    goto finish;
                uint8_t hold[3] = {uint8_t(bits), uint8_t(bits >> 8), 0};
                if (held == 0 && size_t(inEnd - in) * 8 >= pos + size_t(width) * left + 32) {
                    // The whole table is offered, with a word to spare: each
                    // entry from one 32-bit load.
                    const uint32_t mask = (1u << width) - 1;
                    size_t at = pos;
                    for (; left > 0; --left, at += width) {
                        uint32_t word;
                        std::memcpy(&word, in + at / 8, 4);
                        wa.nodeTable[count - left] = uint16_t((word >> (at % 8)) & mask);
                    }
                    in += at / 8;
                    pos = unsigned(at % 8);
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
                for (unsigned i = 0; i < count; ++i) {
                    const uint16_t v = wa.nodeTable[i];
                    if (v >= count) wa.nodeTable[i] = uint16_t(kLeaf + (v - count));
                }
                static_assert(sizeof fast.entry >= kTreeCheckScratch);
                if (!pairsInRange(wa, reinterpret_cast<uint8_t*>(fast.entry))) goto finish;
                // A staged step's stop writes the window from the history.
                fast.spaces = 0;
                if (kStaged) {
                    writeSpaces(kSpaceReach + kFirstSpaces);
                } else {
                    std::memset(wa.window, 0x20, kWindow);
                    fast.spaces = kWindow;
                }
                {
                    unsigned tableBits = kFastBits;
                    if (last)
                        while (tableBits > kNarrowestBits && size_t(inEnd - in) < (2u << tableBits)) --tableBits;
                    buildFastTable(wa, fast, tableBits);
                    fastMask = (1u << tableBits) - 1;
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
                point = 5;
                goto symbol;
            }
            case 4:
                pair = wa.resumeValue;
                if (pair + 1u >= wa.nodeCount) goto finish;
                goto walk;
            case 5:
                fill = wa.resumeExtra;
                goto symbol;
            case 6:
                len = wa.resumeValue;
                fill = wa.resumeExtra;
                goto spaceCheck;
            case 7:
                len = wa.resumeValue;
                goto peek;
            case 8:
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
            // Every symbol starts within the spaces written (a resumed match
            // too: the step's start saw to that).
            if (kStaged && spaceGuard != nullptr && out > spaceGuard)
                writeSpaces(2 * uint32_t(out - entryStart) + kSpaceReach + kFirstSpaces);
            if (kStaged && fill == 0 && inEnd - in >= 16 && outEnd - out > 2 * 255) {
                // The bulk of the data: with input well ahead and room for any
                // symbol, the stream bits come from a wide register refilled
                // eight bytes at a time, while `in` and `cnt` go on exactly as
                // the bitwise walk and the byte appends would move them (the
                // register holds at least the bits that those hold). Writes
                // may run past the output here: it is the staging area.
                uint64_t hold = bits;
                int avail = cnt;
                const uint8_t* ahead = in;
                const uint8_t* const fastLimit =
                    spaceGuard != nullptr && spaceGuard < outEnd - 2 * 255 - 1 ? spaceGuard : outEnd - 2 * 255 - 1;
                for (;;) {
                    if (inEnd - ahead < 8 || out > fastLimit) break;
                    uint64_t next;
                    std::memcpy(&next, ahead, 8);
                    hold |= next << avail;
                    ahead += (63 - avail) >> 3;
                    avail |= 56;
                    const uint32_t e = fast.entry[hold & fastMask];
                    if (!(e & kLeaf)) break;  // a longer code: walked below
                    const int second = int((e >> 20) & 15);
                    const int used = int((e >> 16) & 15) + second;
                    hold >>= used;
                    avail -= used;
                    const int refill = used > cnt;
                    cnt += 16 * refill - used;
                    in += 2 * refill;
                    const unsigned s = e & 0x7FFF;
                    if (s < 256) {
                        out[0] = uint8_t(e);
                        out[1] = uint8_t(e >> 24);
                        out += 1 + (second != 0);
                        continue;
                    }
                    if (s == kEndSymbol || s >= kFirstBadSymbol) goto finish;
                    len = s - 254u;
                    uint32_t take = cnt < 8;  // the distance peek's byte
                    cnt += int(8 * take);
                    in += take;
                    const unsigned hl = kDistanceHigh.entry[hold & 0xFF];
                    hold >>= hl >> 8;
                    avail -= int(hl >> 8);
                    cnt -= int(hl >> 8);
                    lowBits = lowBitCount(counterAtStart + uint32_t(out - base));
                    take = cnt < int(lowBits);  // the low bits' byte
                    cnt += int(8 * take);
                    in += take;
                    const unsigned low = unsigned(hold) & ((1u << lowBits) - 1);
                    hold >>= lowBits;
                    avail -= int(lowBits);
                    cnt -= int(lowBits);
                    out = copyStaged(out, ((hl & 0xFF) << lowBits) + low + 1, len);
                }
                bits = uint32_t(hold) & ((1u << cnt) - 1);
            }
            if (fill == 0 && inEnd - in >= 2) {
                // Peek past the held bits. A walk that goes beyond them takes
                // its refill of two bytes as the bitwise walk would; computed
                // without branches, since whether it does is data-dependent.
                const uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8;
                const uint32_t look = bits | word << cnt;
                const uint32_t e = fast.entry[look & fastMask];
                const int second = int((e >> 20) & 15);
                const bool two = second != 0 && outEnd - out >= 2;
                const int used = int((e >> 16) & 15) + (two ? second : 0);
                const int refill = used > cnt;
                cnt += 16 * refill - used;
                bits = (look >> used) & ((1u << cnt) - 1);
                in += 2 * refill;
                entry = uint16_t(e);
                if (two) {
                    out[0] = uint8_t(e);
                    out[1] = uint8_t(e >> 24);
                    out += 2;
                    if (out == outEnd) {
                        wa.resumeExtra = 0;
                        point = 5;
                        goto stop;
                    }
                    continue;
                }
                if (!(entry & kLeaf)) {
                    pair = entry;
                    goto walk;
                }
            } else if (fill == 0 && uint32_t(cnt) >= fast.bits) {
                const uint32_t e = fast.entry[bits & fastMask];
                DROP_BITS((e >> 16) & 15);
                entry = uint16_t(e);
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
                            point = 4;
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

            sym = entry & 0x7FFF;
            if (sym < 256) {
                *out++ = uint8_t(sym);
                if (out == outEnd) {
                    wa.resumeExtra = uint16_t(fill);
                    point = 5;
                    goto stop;
                }
                continue;
            }
            if (sym == kEndSymbol || sym >= kFirstBadSymbol) goto finish;
            len = sym - 254u;
            if (fill == 0 && inEnd - in >= 2 && size_t(outEnd - out) > len) {
                // The common case, with input for both byte appends and space
                // for the copy: the same appends as below, without branches.
                uint32_t take = cnt < 8;
                bits |= (uint32_t(in[0]) << cnt) & (0u - take);
                in += take;
                cnt += int(8 * take);
                const unsigned hl = kDistanceHigh.entry[bits & 0xFF];
                high = hl & 0xFF;
                DROP_BITS(hl >> 8);
                lowBits = lowBitCount(counterAtStart + uint32_t(out - base));
                take = cnt < int(lowBits);
                bits |= (uint32_t(in[0]) << cnt) & (0u - take);
                in += take;
                cnt += int(8 * take);
                const unsigned low = bits & ((1u << lowBits) - 1);
                DROP_BITS(lowBits);
                out = kStaged ? copyStaged(out, (high << lowBits) + low + 1, len)
                              : copyMatch(out, base, wa.window, (high << lowBits) + low + 1, len);
                continue;
            }

        peek:
            if (cnt < 8) APPEND_BYTE_OR({
                    wa.resumeValue = uint16_t(len);
                    wa.resumeExtra = root;
                    point = 7;
                    goto stop;
                });
        spaceCheck:
            if (size_t(outEnd - out) <= len) {
                wa.resumeValue = uint16_t(len);
                wa.resumeExtra = uint16_t(fill);
                point = 6;
                goto stop;
            }
            high = distanceCodeLookup[bits & 0xFF];
            DROP_BITS(distanceCodeLength[high]);
            lowBits = lowBitCount(counterAtStart + uint32_t(out - base));
        lowSupply:
            if (cnt < int(lowBits)) APPEND_BYTE_OR({
                    wa.resumeValue = uint16_t(high);
                    wa.resumeExtra = uint16_t(len | lowBits << 8);
                    cnt -= int(lowBits);
                    point = 8;
                    goto stop;
                });
            {
                const unsigned low = bits & ((1u << lowBits) - 1);
                DROP_BITS(lowBits);
                if (fill > cnt) fill = cnt;
                out = kStaged ? copyStaged(out, (high << lowBits) + low + 1, len)
                              : copyMatch(out, base, wa.window, (high << lowBits) + low + 1, len);
            }
        }
    }

waitOrFinish:
    if (last) goto finish;
stop : {
    // Keep the last 8,192 bytes of history for the next step.
    const size_t produced = size_t(out - base);
    if (kStaged) {
        // The window keeps the spaces written and the output.
        const uint32_t after = producedBefore + uint32_t(produced);
        const uint32_t held = after >= kWindow || fast.spaces >= kWindow - after ? kWindow : after + fast.spaces;
        std::memcpy(wa.window + kWindow - held, out - held, held);
        std::memcpy(output, base, produced);
    } else if (produced >= kWindow) {
        std::memcpy(wa.window, out - kWindow, kWindow);
    } else if (produced > 0) {
        std::memmove(wa.window, wa.window + produced, kWindow - produced);
        std::memcpy(wa.window + kWindow - produced, output, produced);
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
    if (kStaged) std::memcpy(output, base, produced);
    wa.resumePoint = finishedPoint;
    const uint32_t counter = counterAtStart + uint32_t(produced);
    wa.outputCounter = uint16_t(counter > 0xFFFF ? 0xFFFF : counter);
    *inCount = uint16_t(in - input);
    *outCount = uint16_t(produced);
    return 1;
}
}

}  // namespace

uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast) {
    // A build may keep the smaller, general form alone (the DOS program
    // does): the staged one is there for speed, and costs a 16-bit program a
    // third of its code.
#if defined(WLX_METHOD11_SMALL)
    return runStep<false>(input, inCount, output, outCount, workArea, isLast);
#else
    return *outCount <= kStageSpace ? runStep<true>(input, inCount, output, outCount, workArea, isLast)
                                    : runStep<false>(input, inCount, output, outCount, workArea, isLast);
#endif
}

#undef DROP_BITS
#undef APPEND_BYTE_OR

}  // namespace Method11Decoder
