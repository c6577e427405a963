// The encoder of each method that packs, beside the decoders' table
// (decode/methods.h): a method is added as a row there and a row here. The
// packer codes an entry with these, and its auto tries them in this order,
// keeping the first of the smallest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/methods.h"
#include "encode/encode10.h"
#include "encode/encode11.h"

// Level 1 (fastest) to 9 (smallest); the stream is the same however many
// threads `parallel` offers. Empty when the method cannot pack the bytes.
using EncodeFn = std::vector<uint8_t> (*)(const uint8_t* data, size_t size, int level, const ParallelFor& parallel);

struct EncodeMethod {
    uint8_t number;
    EncodeFn encode;
    int autoFromLevel;  // auto tries the method at this level and above
};

inline constexpr EncodeMethod encodeMethods[] = {
    {method11, [](const uint8_t* data, size_t size, int level, const ParallelFor& parallel) {
         return encodeMethod11(data, size, level, parallel);
     }, 1},
    {method10, [](const uint8_t* data, size_t size, int, const ParallelFor&) { return encodeMethod10(data, size); }, 9},
};

// Every method packed is one the decoders take, and not stored.
inline constexpr bool everyEncodedMethodDecodes() {
    for (const EncodeMethod& e : encodeMethods) {
        bool decodes = false;
        for (const DecodeMethod& d : decodeMethods) decodes = decodes || d.number == e.number;
        if (!decodes || e.number == methodStored) return false;
    }
    return true;
}
static_assert(everyEncodedMethodDecodes());

// The row of `number`; none for a method without an encoder (stored too).
inline const EncodeMethod* findEncodeMethod(uint8_t number) {
    for (const EncodeMethod& m : encodeMethods) {
        if (m.number == number) return &m;
    }
    return nullptr;
}
