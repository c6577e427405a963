// Method 11: string matching over an 8,192-byte history with a code tree sent
// in the stream. Resumable; keeps all of its state in the work area.
#pragma once
#include <cstdint>

namespace Method11Decoder {

void decodeInit(uint8_t* workArea);
uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast);

}  // namespace Method11Decoder
