// The facts of the method-11 stream that its decoder and its encoder share:
// the history, the symbols, the node table's limit, the distance code and the
// low-bit counts.
#pragma once
#include <bit>
#include <cstdint>

namespace Method11 {

// A match reaches at most this far back; before an entry's first byte the
// history is this many spaces.
inline constexpr unsigned kWindow = 8192;
inline constexpr uint8_t kInitialHistoryByte = 0x20;

// Node-table entries a stream may send: a complete tree over the 315 symbols
// 0 to 314 takes 628 of them.
inline constexpr uint16_t kMaxNodes = 629;
inline constexpr unsigned kMaxLeaves = (kMaxNodes + 2) / 2;

// Symbols: 0 to 255 literals, 256 the end, 257 to 509 matches of length
// symbol - 254 (3 to 255 bytes). 510 and above lie outside the format.
inline constexpr uint16_t kEndSymbol = 256;
inline constexpr uint16_t kLengthBias = 254;
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 255;
inline constexpr uint16_t kSymbolLimit = kMaxMatch + kLengthBias + 1;
static_assert(kSymbolLimit == 510);

// The output counter that sets a distance's low-bit count starts here for
// every entry, so it is 60 more than the bytes the entry has produced (and
// saturates at 65,535 in the decoder's 16-bit field).
inline constexpr uint16_t kCounterStart = 60;

// The distance's high part h (0 to 63), indexed by the next 8 stream bits
// (first bit in bit 0); the code is complete, so every index begins with
// exactly one codeword.
inline constexpr uint8_t distanceCodeLookup[256] = {
    0, 4, 1, 24, 2, 12, 5, 25, 0, 13, 6, 26, 3, 14, 7, 48,    //
    0, 8, 1, 27, 2, 15, 9, 28, 0, 16, 10, 29, 3, 17, 11, 49,  //
    0, 4, 1, 30, 2, 18, 5, 31, 0, 19, 6, 32, 3, 20, 7, 50,    //
    0, 8, 1, 33, 2, 21, 9, 34, 0, 22, 10, 35, 3, 23, 11, 51,  //
    0, 4, 1, 36, 2, 12, 5, 37, 0, 13, 6, 38, 3, 14, 7, 52,    //
    0, 8, 1, 39, 2, 15, 9, 40, 0, 16, 10, 41, 3, 17, 11, 53,  //
    0, 4, 1, 42, 2, 18, 5, 43, 0, 19, 6, 44, 3, 20, 7, 54,    //
    0, 8, 1, 45, 2, 21, 9, 46, 0, 22, 10, 47, 3, 23, 11, 55,  //
    0, 4, 1, 24, 2, 12, 5, 25, 0, 13, 6, 26, 3, 14, 7, 56,    //
    0, 8, 1, 27, 2, 15, 9, 28, 0, 16, 10, 29, 3, 17, 11, 57,  //
    0, 4, 1, 30, 2, 18, 5, 31, 0, 19, 6, 32, 3, 20, 7, 58,    //
    0, 8, 1, 33, 2, 21, 9, 34, 0, 22, 10, 35, 3, 23, 11, 59,  //
    0, 4, 1, 36, 2, 12, 5, 37, 0, 13, 6, 38, 3, 14, 7, 60,    //
    0, 8, 1, 39, 2, 15, 9, 40, 0, 16, 10, 41, 3, 17, 11, 61,  //
    0, 4, 1, 42, 2, 18, 5, 43, 0, 19, 6, 44, 3, 20, 7, 62,    //
    0, 8, 1, 45, 2, 21, 9, 46, 0, 22, 10, 47, 3, 23, 11, 63,  //
};

// Each h's codeword length: 3 bits for h 0, then 4, 5, 6, 7 and 8 bits for
// 3, 8, 12, 24 and 16 values of h.
inline constexpr uint8_t distanceCodeLength[64] = {
    3,                                                                       //
    4, 4, 4,                                                                 //
    5, 5, 5, 5, 5, 5, 5, 5,                                                  //
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,                                      //
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  //
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,                          //
};

// The codeword of h in stream order (first bit in bit 0), as the encoder
// writes it: the smallest index that the lookup maps to h has no bits set
// beyond the codeword.
constexpr uint8_t distanceCodeword(unsigned h) {
    for (unsigned i = 0; i < 256; ++i)
        if (distanceCodeLookup[i] == h) return uint8_t(i);
    return 0;
}

// The low distance bits of a match when the output counter stands at
// `counter` (60 + the bytes produced before the match; any value from 8,192
// on, a saturated one too, gives 7).
constexpr unsigned lowBitCount(uint32_t counter) {
    if (counter >= kWindow) return 7;
    if (counter < 64) return 0;
    return unsigned(std::bit_width(counter >> 5)) - 1;
}
static_assert(lowBitCount(63) == 0 && lowBitCount(64) == 1 && lowBitCount(127) == 1 && lowBitCount(128) == 2 &&
              lowBitCount(4095) == 6 && lowBitCount(4096) == 7 && lowBitCount(65535) == 7);

}  // namespace Method11
