// Method 10: a dictionary coder of growing code width followed by a run stage.
// Resumable; keeps all of its state in the work area.
#pragma once
#include <cstdint>

namespace Method10Decoder {

// The replacement scan over the 7,936 age counters (index 0 unused), from
// the slot where the last scan stopped; the encoder's model runs the same.
uint16_t replacementScan(uint8_t* ageTable, uint16_t& scanPosition);
void decodeInit(uint8_t* workArea);
uint16_t decodeStep(const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
                    uint8_t* workArea, uint16_t isLast);

}  // namespace Method10Decoder
