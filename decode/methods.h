// The methods an entry can be extracted with, and what the decoders know of
// each: its number in the entry header, the name a listing shows, its
// decoder and the bytes of the shared work area it lays out. A method is
// added as a row here with its decoder (and a row for its encoder in
// encode/encoders.h); the extraction, the packer's checks and the listings
// take it from these tables.
#pragma once
#include <cstdint>

#include "decode/method10.h"
#include "decode/method10_state.h"
#include "decode/method11.h"

// The contract between the decode driver and the decoders. decodeInit
// prepares the shared work area for a new stream; decodeStep goes as far as
// the offered input and output space allow and records where it stopped in
// the work area. On return *inCount holds the bytes consumed and *outCount
// the bytes produced; the result 1 means the stream is complete.
using DecodeInitFn = void (*)(uint8_t* workArea);
using DecodeStepFn = uint16_t (*)(const uint8_t* input, uint16_t* inCount, uint8_t* output,
                                  uint16_t* outCount, uint8_t* workArea, uint16_t isLast);

inline constexpr uint8_t methodStored = 2;
inline constexpr uint8_t method10 = 10;
inline constexpr uint8_t method11 = 11;

struct DecodeMethod {
    uint8_t number;
    const char* name;
    // None for stored: its packed data are its bytes, copied as they are.
    DecodeInitFn decodeInit;
    DecodeStepFn decodeStep;
    uint16_t workAreaUse;
};

inline constexpr DecodeMethod decodeMethods[] = {
    {methodStored, "stored", nullptr, nullptr, 0},
    {method10, "10", Method10Decoder::decodeInit, Method10Decoder::decodeStep, sizeof(Method10::Method10WorkArea)},
    {method11, "11", Method11Decoder::decodeInit, Method11Decoder::decodeStep, Method11Decoder::workAreaUse},
};

// The row of `number`; none for a method without a decoder.
inline constexpr const DecodeMethod* findDecodeMethod(uint8_t number) {
    for (const DecodeMethod& m : decodeMethods) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

// Calls visit with the row of `number`; false, without a call, for a method
// without a decoder. Each row is visited as a constant, so that the
// extractor (the DOS program, the host's stub) holds no copy of the table
// and no relocation of its pointers, only what the visits use of it.
template <unsigned row = 0, typename Visit>
inline bool withDecodeMethod(uint8_t number, Visit&& visit) {
    if constexpr (row == sizeof decodeMethods / sizeof decodeMethods[0]) {
        return false;
    } else {
        if (decodeMethods[row].number != number) return withDecodeMethod<row + 1>(number, visit);
        visit(decodeMethods[row]);
        return true;
    }
}

// The one work area every decoder shares, each laying it out in its own way;
// the run allocates it once, so its size is what the DOS program's memory
// shares are reckoned from.
inline constexpr uint16_t decoderWorkAreaSize = 40214;
inline constexpr bool workAreaHoldsEveryDecoder() {
    for (const DecodeMethod& m : decodeMethods) {
        if (m.workAreaUse > decoderWorkAreaSize) return false;
    }
    return true;
}
static_assert(workAreaHoldsEveryDecoder());
