// Method 11: string matching over an 8,192-byte history with a code tree sent
// in the stream. Resumable; keeps all of its state in the work area.
#pragma once
#include <cstdint>

namespace Method11Decoder {

// The method-11 fields at the start of the shared work area, in stream-state
// order. Behind them the decoder keeps a lookup table derived from nodeTable,
// rebuilt whenever a node table has been read, and (in its fast form) the
// history it decodes into; the window field is the small form's history.
#pragma pack(push, 1)
struct DecoderWorkArea {
    uint8_t window[8192];     // last 8,192 bytes of history, oldest first
    uint16_t nodeTable[629];  // transformed: bit 15 marks a leaf
    uint16_t nodeCount;
    uint16_t outputCounter;  // 60 + bytes produced, saturating at 65,535
    uint16_t bitBuffer;
    uint16_t resumeValue;
    uint8_t resumePoint;  // 0..8; 9 once the stream has finished
    int8_t bitCount;
    uint16_t resumeExtra;
};
#pragma pack(pop)
static_assert(sizeof(DecoderWorkArea) == 9462);

inline constexpr uint8_t finishedPoint = 9;

// The bytes of the work area the decoder lays out: its fields and what lies
// behind them (the decoder contract checks that the area holds them).
inline constexpr uint16_t workAreaUse = 40208;

void decodeInit(uint8_t* workArea);
uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast);

}  // namespace Method11Decoder
