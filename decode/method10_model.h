// The dictionary model of method 10 that the decoder and the encoder's model
// run alike: the mode and the code width that follow each code, and the slot
// its entry takes, reused by the replacement scan once the dictionary is
// full. Inline, as both run it once a code.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "decode/method10_state.h"

namespace Method10 {

// Picks the slot to reuse once the dictionary is full: the first slot after
// the last stop whose age falls to 0, else the first of the lowest age in a
// full pass. Every slot passed ages by one.
//
// Whenever a scan runs, every slot holds an age of 1 to 4 (each was set to 2
// or 4 since the dictionary filled; only the scan lowers ages, and the one it
// brings to 0 is reused and set to 2). So the scan takes sixteen slots at a
// time with the processor's vectors, else eight in a 64-bit word: a block
// without an age of 1 or below ages as a whole (the ages are the low bits of
// their bytes, so one subtraction does it), and the first 1 ends the scan. The lowest age counts only in a pass
// that never stops, and since that pass ages every slot by one, its first
// lowest slot is found after it. An age of 0, which the rule above excludes,
// goes slot by slot as the rule is written.
inline uint16_t scanForSlot(uint8_t* ages, uint16_t& scanPosition) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    constexpr uint64_t aboveOne = ones * (kAgeMask & ~1u);
    const uint16_t start = scanPosition;
    uint16_t j = start;  // the slot passed last
    unsigned best = 2;   // below every age passed in blocks
    uint16_t slot = 0;
    unsigned left = kHighestSlot;  // slots still to pass in a full pass
    while (left > 0) {
        const unsigned next = j >= kHighestSlot ? 1u : j + 1u;
#ifdef __SSE2__
        if (best == 2 && left >= 16 && next + 16 <= kHighestSlot + 1u) {
            auto* at = reinterpret_cast<__m128i*>(ages + next);
            const __m128i bytes = _mm_loadu_si128(at);
            const __m128i one = _mm_set1_epi8(1);
            const __m128i young = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(kAgeMask & ~1u)),
                                                 _mm_setzero_si128());
            const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(young));
            if (low == 0) {
                _mm_storeu_si128(at, _mm_sub_epi8(bytes, one));
                j = static_cast<uint16_t>(next + 15);
                left -= 16;
                continue;
            }
            const unsigned k = static_cast<unsigned>(std::countr_zero(low));
            if (ageOf(ages[next + k]) == 1) {
                const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
                const __m128i upTo = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k + 1)), index);
                _mm_storeu_si128(at, _mm_sub_epi8(bytes, _mm_and_si128(upTo, one)));
                scanPosition = static_cast<uint16_t>(next + k);
                return scanPosition;
            }
        }
#endif
        if (best == 2 && left >= 8 && next + 8 <= kHighestSlot + 1u) {
            uint64_t bytes;
            std::memcpy(&bytes, ages + next, 8);
            // Flags the bytes whose age is 0 or 1; the lowest flag is exact.
            const uint64_t high = bytes & aboveOne;
            const uint64_t low = (high - ones) & ~high & highs;
            if (low == 0) {
                const uint64_t aged = bytes - ones;
                std::memcpy(ages + next, &aged, 8);
                j = static_cast<uint16_t>(next + 7);
                left -= 8;
                continue;
            }
            const unsigned k = static_cast<unsigned>(std::countr_zero(low)) / 8;
            if (ageOf(ages[next + k]) == 1) {
                const uint64_t upTo = k == 7 ? ~0ull : (1ull << (8 * (k + 1))) - 1;
                const uint64_t aged = bytes - (ones & upTo);
                std::memcpy(ages + next, &aged, 8);
                scanPosition = static_cast<uint16_t>(next + k);
                return scanPosition;
            }
        }
        j = static_cast<uint16_t>(next);
        const unsigned age = ageOf(ages[j]);
        if (age < best) {
            slot = j;
            best = age;
        }
        // An age of 0 wraps within its bits and leaves the length alone.
        ages[j] = static_cast<uint8_t>((ages[j] & ~kAgeMask) | ((age - 1) & kAgeMask));
        --left;
        if (age == 1) {
            scanPosition = j;
            return slot;
        }
    }
    scanPosition = j;
    if (slot != 0) return slot;
    // A full pass without a stop: the first of the lowest age, counted from
    // where the pass began.
    unsigned lowest = 256;
    for (unsigned n = 0, i = start; n < kHighestSlot; ++n) {
        i = i >= kHighestSlot ? 1u : i + 1u;
        if (ageOf(ages[i]) < lowest) {
            lowest = ageOf(ages[i]);
            slot = static_cast<uint16_t>(i);
        }
    }
    return slot;
}

inline uint16_t limitFor(unsigned width, bool flagged) {
    return static_cast<uint16_t>((1u << width) - (flagged ? 0u : 256u));
}

// The model's part of the update after a code (string or literal): the code
// counted in the history, the mode it calls for, and the slot the new entry
// takes, the width growing with the dictionary. `State` has the fields of the
// work area's scalars by their names; `ages` is the age table.
template <class State>
inline uint16_t takeSlot(State& s, uint8_t* history, bool isString, uint8_t* ages) {
    // Without a branch: which kind of code leaves the window is data.
    uint8_t& oldest = history[s.historyPosition];
    s.stringCodeCount = static_cast<decltype(s.stringCodeCount)>(s.stringCodeCount + isString - (oldest != 0 ? 1 : 0));
    oldest = isString ? 1 : 0;
    if (++s.historyPosition >= static_cast<decltype(s.historyPosition)>(kHistorySize)) s.historyPosition = 0;

    const bool wantFlagged = s.stringCodeCount < kPlainModeCount;
    if (wantFlagged != s.flaggedMode) {
        s.flaggedMode = wantFlagged;
        s.widthLimit = limitFor(s.codeWidth, s.flaggedMode);
    }
    if (s.highestCode == kHighestSlot) return scanForSlot(ages, s.scanPosition);
    const uint16_t slot = ++s.highestCode;
    if (s.highestCode >= s.widthLimit) {
        ++s.codeWidth;
        s.widthLimit = limitFor(s.codeWidth, s.flaggedMode);
    }
    return slot;
}

}  // namespace Method10
