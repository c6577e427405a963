// The contract between the data pump and the two decoders.
//
// decodeInit prepares the shared work area for a new stream; decodeStep goes
// as far as the offered input and output space allow and records where it
// stopped in the work area. On return *inCount holds the bytes consumed and
// *outCount the bytes produced; the result 1 means the stream is complete.
#pragma once
#include <cstdint>

using DecodeInitFn = void (*)(uint8_t* workArea);
using DecodeStepFn = uint16_t (*)(const uint8_t* input, uint16_t* inCount, uint8_t* output,
                                  uint16_t* outCount, uint8_t* workArea, uint16_t isLast);
