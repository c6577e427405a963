// A plain, bit-at-a-time model of the method-11 step, kept deliberately
// naive (one bit per tree level, byte-by-byte copies) so that the shipped
// decoder, with its lookup tables and block copies, can be compared with it
// call by call. It is meant for well-formed streams only.
#pragma once
#include <cstdint>

namespace method11_reference {

struct State {
    uint8_t window[8192];
    uint16_t nodeTable[629];
    uint16_t nodeCount = 0;
    uint16_t outputCounter = 60;
    uint16_t bitBuffer = 0;
    uint16_t resumeValue = 0;
    uint8_t resumePoint = 0;
    int8_t bitCount = 0;
    uint16_t resumeExtra = 0;
};

uint16_t step(State& s, const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
              bool isLast);

}  // namespace method11_reference
