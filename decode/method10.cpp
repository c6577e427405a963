#include "decode/method10.h"

namespace Method10Decoder {
uint16_t decoderWorkAreaSize() { return 40214; }
void decodeInit(uint8_t*) {}
uint16_t decodeStep(const uint8_t*, uint16_t* inCount, uint8_t*, uint16_t* outCount, uint8_t*, uint16_t) {
    *inCount = 0;
    *outCount = 0;
    return 1;
}
}  // namespace Method10Decoder
