// The method-11 decoder's part of the work area behind the stream's fields:
// a multi-level view of the code tree, and the history that the fast form
// decodes into. Shared by the resumable step, its fast inner loop and the
// table's builder; nothing outside the decoder reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/method11.h"
#include "decode/method11_format.h"

namespace Method11Decoder {

// Entry i of the tree table is what the walk from the root reaches with the
// stream bits of i (first bit in bit 0), `tableBits` levels at most:
//   bits 0-7    the levels it takes
//   bit 15      a literal, its byte in bits 16-23
//   bit 13      a match, its length in bits 16-23
//   otherwise   bits 16-31 hold the node-table entry reached: the end, a
//               symbol outside the format, or the pair a longer code goes on
//               from
// It only speeds the walk: every stop is where the bitwise walk stops.
inline constexpr unsigned kTableBitsMost = 11;
inline constexpr unsigned kTableBitsLeast = 7;
inline constexpr uint32_t kLiteralEntry = 0x8000;
inline constexpr uint32_t kMatchEntry = 0x2000;

constexpr unsigned entryLevels(uint32_t e) { return e & 0xFF; }

// The fast form decodes a step into `history`, right behind the last 8,192
// bytes produced, so that every match source is contiguous and copies may
// run a little past their end; the bytes are then handed out. Once the stage
// behind the history is used up, the last 8,192 bytes move to its front.
inline constexpr unsigned kStageSpace = 14320;
inline constexpr unsigned kCopyOverrun = 32;  // the widest copy's reach past a match

// Before an entry's first byte the history is spaces, but a match made after
// p bytes reaches at most 120 + p bytes before the entry (the low-bit count
// allows a distance of at most twice the counter, 60 + p) and never more than
// 8,192 - p: so at most 4,156 of the spaces are ever read. The fast form
// writes them as the output grows.
inline constexpr uint32_t kSpacesReach = 2 * Method11::kCounterStart;
inline constexpr uint32_t kSpacesMost = (Method11::kWindow + kSpacesReach) / 2;

#pragma pack(push, 1)
struct DecoderTables {
    uint16_t tableBits;    // kTableBitsLeast ... kTableBitsMost
    uint16_t spaces;       // fast form: spaces written before the entry's first byte
    uint32_t historyEnd;   // fast form: where in `history` the next byte goes
    uint16_t align;        // puts the entries (and the history) on 64-byte lines of the area
    uint32_t entry[1u << kTableBitsMost];
    uint8_t history[Method11::kWindow + kStageSpace + kCopyOverrun];
};
#pragma pack(pop)
static_assert(sizeof(DecoderWorkArea) + sizeof(DecoderTables) == workAreaUse);
static_assert((sizeof(DecoderWorkArea) + offsetof(DecoderTables, entry)) % 64 == 0);

inline DecoderTables& tablesOf(uint8_t* workArea) {
    return *reinterpret_cast<DecoderTables*>(workArea + sizeof(DecoderWorkArea));
}

// Whether every pair that a walk from the root can reach lies inside the
// table (a cycle is allowed). Uses the table's entries as scratch.
bool pairsInRange(const DecoderWorkArea& wa, DecoderTables& tables);

// Fills the tree table from the node table, `bits` levels deep, with
// kTreeTableScratch bytes of `scratch`.
inline constexpr size_t kTreeTableScratch = 8u << (kTableBitsMost - 1);
void buildTreeTable(const DecoderWorkArea& wa, DecoderTables& tables, unsigned bits, uint8_t* scratch);

// Writes len bytes in the history, each the byte dist positions before it,
// and up to 31 bytes more past the match (space that later symbols
// overwrite, or that is never handed out). The first 32 bytes go without a
// test of the length: most matches are that short.
inline uint8_t* copyInHistory(uint8_t* out, unsigned dist, unsigned len) {
    const uint8_t* src = out - dist;
    if (dist >= 16) {
        std::memcpy(out, src, 16);
        std::memcpy(out + 16, src + 16, 16);
        for (unsigned i = 32; i < len; i += 16) std::memcpy(out + i, src + i, 16);
    } else if (dist >= 8) {
        std::memcpy(out, src, 8);
        std::memcpy(out + 8, src + 8, 8);
        std::memcpy(out + 16, src + 16, 8);
        std::memcpy(out + 24, src + 24, 8);
        for (unsigned i = 32; i < len; i += 8) std::memcpy(out + i, src + i, 8);
    } else if (dist == 1) {
        const uint64_t v = uint64_t(out[-1]) * 0x0101010101010101ull;
        for (unsigned i = 0; i < len; i += 8) std::memcpy(out + i, &v, 8);
    } else {
        for (unsigned i = 0; i < len; ++i) out[i] = src[i];
    }
    return out + len;
}

// The bit reader's cursor. `bits` holds `cnt` stream bits, the next in bit
// 0, and zeros above them; `in` is the next input byte. The resumable step
// and the code table's reader read through the functions below; the fast
// inner loop takes the cursor over into a wider register and hands it back
// in the same form.
struct BitCursor {
    const uint8_t* in;
    uint32_t bits;
    int cnt;
};

constexpr uint32_t lowMask(unsigned n) { return (1u << n) - 1; }

inline void dropBits(BitCursor& c, unsigned k) {
    c.bits >>= k;
    c.cnt -= int(k);
}

inline unsigned takeBits(BitCursor& c, unsigned k) {
    const unsigned v = c.bits & lowMask(k);
    dropBits(c, k);
    return v;
}

// One input byte above the bits held; `when` 0 or 1 says whether, without a
// branch. The byte must be there.
inline void appendByteWhen(BitCursor& c, uint32_t when) {
    c.bits |= (uint32_t(*c.in) << c.cnt) & (0u - when);
    c.in += when;
    c.cnt += int(8 * when);
}

inline void appendByte(BitCursor& c) { appendByteWhen(c, 1); }

// As many whole input bytes as the 32 bits take, so that 24 or more are
// held. Four input bytes must be there. Above the bits held it leaves the
// first bits of the next input byte, as its append puts them there.
inline void appendWhole(BitCursor& c) {
    uint32_t word;
    std::memcpy(&word, c.in, 4);
    c.bits |= word << c.cnt;
    c.in += (31 - c.cnt) >> 3;
    c.cnt |= 24;
}

// The `width` (at most 25) bits at bit `at` of the bytes from `p` on, with
// four bytes there from the one that holds bit `at`.
inline uint32_t bitsAt(const uint8_t* p, size_t at, unsigned width) {
    uint32_t word;
    std::memcpy(&word, p + at / 8, 4);
    return (word >> (at % 8)) & lowMask(width);
}

// Hands back to the input the whole bytes held and not yet used (the
// last ones taken), so that fewer than 8 bits are held.
inline void giveBackWholeBytes(BitCursor& c) {
    c.in -= c.cnt >> 3;
    c.cnt &= 7;
    c.bits &= lowMask(unsigned(c.cnt));
}

// The fast inner loop: decodes literals and matches at `out` while at least
// kFastInput bytes of input and kFastSpace bytes of space are left, and
// stops before any other symbol, before a match that the space does not
// take and before a code of more than 19 levels. Moves the cursor exactly as
// the bitwise walk and its byte appends would; `counterAtOut` is the output
// counter at `out` (for the low-bit counts). Returns the new output
// position. The stage holds kCopyOverrun bytes behind any space offered, for
// the copies' reach.
inline constexpr size_t kFastInput = 16;
inline constexpr size_t kFastSpace = 4;
uint8_t* decodeFast(const DecoderTables& tables, const uint16_t* nodeTable, BitCursor& cursor, const uint8_t* inEnd,
                    uint8_t* out, const uint8_t* outEnd, uint32_t counterAtOut);

}  // namespace Method11Decoder
