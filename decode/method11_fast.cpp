// The method-11 decoder's fast inner loop: the bulk of a stream, with input
// well ahead and room for any symbol, decoded from a wide bit register.
#include <bit>
#include <cstring>

#include "decode/method11_tables.h"

namespace Method11Decoder {
namespace {

// Both distance tables in one lookup: h in the low byte, its codeword length
// above it.
constexpr auto kDistanceHigh = [] {
    struct Table {
        uint16_t entry[256];
    } t{};
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned h = Method11::distanceCodeLookup[i];
        t.entry[i] = uint16_t(h | Method11::distanceCodeLength[h] << 8);
    }
    return t;
}();

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The register holds `held` bits, at least as many as the bitwise walk
// holds (`cnt`), and the bytes it has taken beyond the walk's are whole: so
// the walk's input position is recovered at the end. The walk's count moves
// as its refills would: a walk of k levels refills two bytes when it holds
// fewer than k bits, the distance peek takes a byte below 8 bits, the low
// bits a byte below their count.
//
// The next entry is looked up from the bits held before the register is
// refilled (three literals or a match and a literal take at most 37 of the
// 56 or more held after a refill, the longest code walked on and what
// follows it at most 56), so the lookup does not wait for the load.
// A code longer than the table: the entry of the pair that the table
// reaches is walked on, a level a bit, to the literal or match it ends on,
// and given as the whole code's entry (0 for any other end, or a code of
// more than kLongestCode levels: each level taken here leaves one bit fewer
// for what follows in the same refill, at most a distance, a literal and the
// next lookup).
constexpr unsigned kLongestCode = 56 - (8 + 7) - 2 * kTableBitsMost;
static_assert(kLongestCode + 3 * kTableBitsMost <= 56);
[[gnu::noinline]] uint32_t longerCode(const uint16_t* nodeTable, uint32_t e, uint64_t hold) {
    unsigned levels = e & 0xFF;
    uint16_t node = uint16_t(e >> 16);
    hold >>= levels;
    while (!(node & 0x8000)) {
        if (levels == kLongestCode) return 0;
        node = nodeTable[node + (hold & 1)];
        hold >>= 1;
        ++levels;
    }
    const unsigned symbol = node & 0x7FFF;
    if (symbol < 256) return levels | kLiteralEntry | symbol << 16;
    if (symbol > Method11::kEndSymbol && symbol < Method11::kSymbolLimit)
        return levels | kMatchEntry | (symbol - Method11::kLengthBias) << 16;
    return 0;
}

template <bool kSevenLowBits>
uint8_t* fastLoop(const DecoderTables& tables, const uint16_t* nodeTable, BitCursor& cursor, const uint8_t* inEnd,
                  uint8_t* out, const uint8_t* outEnd, uint32_t counterAtOut) {
    const uint32_t mask = lowMask(tables.tableBits);
    const uint8_t* const inLimit = inEnd - 8;
    const uint8_t* const outLimit = outEnd - kFastSpace;  // room for three literals
    uint8_t* const outStart = out;
    const uint8_t* ahead = cursor.in;
    uint64_t hold = cursor.bits;
    unsigned held = unsigned(cursor.cnt);
    unsigned cnt = held;
    if (ahead > inLimit || out > outLimit) return out;
    hold |= load64(ahead) << held;
    ahead += (63 - held) >> 3;
    held |= 56;
    // The literal of entry e from the bits held: written, and the next
    // entry looked up.
    const auto takeLiteral = [&](uint32_t& e, uint8_t*& at) __attribute__((always_inline)) {
        const unsigned used = entryLevels(e);
        hold >>= used;
        held -= used;
        cnt -= used;
        *at++ = uint8_t(e >> 16);
        e = tables.entry[hold & mask];
    };
    uint32_t e = tables.entry[hold & mask];
    for (;;) {
        // Here the register holds 56 bits or more and `e` is the entry of
        // its low bits. Its levels are taken before its kind is known, so
        // that the next lookup need not wait for the branch.
        const uint64_t holdBefore = hold;
        const unsigned heldBefore = held;
        unsigned used = entryLevels(e);
        hold >>= used;
        held -= used;
        if (e & kLiteralEntry) {
            // Up to two more literals from the same bits, without a refill.
            cnt -= used;
            *out++ = uint8_t(e >> 16);
            e = tables.entry[hold & mask];
            if (e & kLiteralEntry) {
                takeLiteral(e, out);
                if (e & kLiteralEntry) takeLiteral(e, out);
            }
        } else if (e & kMatchEntry) {
            const unsigned len = (e >> 16) & 0xFF;
            if (len >= size_t(outEnd - out)) [[unlikely]] {
                hold = holdBefore;
                held = heldBefore;
                break;  // the step stops for space here: left to the resumable step
            }
            cnt = ((cnt - used) & 15) | 8;
            const unsigned high = kDistanceHigh.entry[hold & 0xFF];
            hold >>= high >> 8;
            held -= high >> 8;
            cnt -= high >> 8;
            unsigned n = 7;
            if constexpr (!kSevenLowBits) {
                const uint32_t t = counterAtOut + uint32_t(out - outStart);
                n = unsigned(std::bit_width((t >> 5) | 1)) - 1;
                n = n < 7 ? n : 7;
            }
            const unsigned low = unsigned(hold) & lowMask(n);
            hold >>= n;
            held -= n;
            cnt += 8 * (cnt < n);
            cnt -= n;
            e = tables.entry[hold & mask];
            out = copyInHistory(out, ((high & 0xFF) << n) + low + 1, len);
            if ((e & kLiteralEntry) && out <= outLimit) takeLiteral(e, out);  // a literal after the match
        } else {
            hold = holdBefore;
            held = heldBefore;
            if (!(e & (kMatchEntry | 0x80000000u))) {
                e = longerCode(nodeTable, e, hold);
                if (e != 0) continue;
            }
            // The end, a symbol outside the format, a match the space does
            // not take, or a code longer still: left to the resumable step.
            break;
        }
        if (ahead > inLimit || out > outLimit) break;
        hold |= load64(ahead) << held;
        ahead += (63 - held) >> 3;
        held |= 56;
    }
    cnt &= 15;
    cursor.in = ahead - (held - cnt) / 8;
    cursor.bits = uint32_t(hold) & lowMask(cnt);
    cursor.cnt = int(cnt);
    return out;
}

}  // namespace

uint8_t* decodeFast(const DecoderTables& tables, const uint16_t* nodeTable, BitCursor& cursor, const uint8_t* inEnd,
                    uint8_t* out, const uint8_t* outEnd, uint32_t counterAtOut) {
    if (counterAtOut >= Method11::kWindow)
        return fastLoop<true>(tables, nodeTable, cursor, inEnd, out, outEnd, counterAtOut);
    return fastLoop<false>(tables, nodeTable, cursor, inEnd, out, outEnd, counterAtOut);
}

}  // namespace Method11Decoder
