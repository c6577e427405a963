// Method 10: a dictionary coder of growing code width followed by a run stage.
// Resumable; keeps all of its state in the work area.
#pragma once
#include <cstdint>

namespace Method10Decoder {

void decodeInit(uint8_t* workArea);
uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast);

}  // namespace Method10Decoder
