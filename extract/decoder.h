// The contract between the decode driver and the two decoders.
//
// decodeInit prepares the shared work area for a new stream; decodeStep goes
// as far as the offered input and output space allow and records where it
// stopped in the work area. On return *inCount holds the bytes consumed and
// *outCount the bytes produced; the result 1 means the stream is complete.
#pragma once
#include <stdint.h>

#include "decode/method10_state.h"
#include "decode/method11.h"

using DecodeInitFn = void (*)(uint8_t* workArea);
using DecodeStepFn = uint16_t (*)(const uint8_t* input, uint16_t* inCount, uint8_t* output,
                                  uint16_t* outCount, uint8_t* workArea, uint16_t isLast);

// The one work area both decoders share, each laying it out in its own way;
// the run allocates it once, so its size is what the DOS program's memory
// shares are reckoned from.
inline constexpr uint16_t decoderWorkAreaSize = 40214;
static_assert(sizeof(Method10::Method10WorkArea) <= decoderWorkAreaSize);
static_assert(Method11Decoder::workAreaUse <= decoderWorkAreaSize);
