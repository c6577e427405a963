// Choosing how each entry is packed, and checking the choice by decoding it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/encoders.h"

// Auto, or the number of a method: stored, or one of encodeMethods.
enum class MethodChoice : uint8_t { automatic = 0, stored = methodStored };
// "auto" or a method's number, as --method takes it; false for anything else.
bool parseMethodChoice(const std::string& text, MethodChoice& choice);
// What parseMethodChoice takes, for messages: "auto, 2, 10 or 11".
std::string methodChoiceList();

struct CodingSettings {
    MethodChoice method = MethodChoice::automatic;
    int level = 6;  // 1 fastest .. 9 smallest
};

// How much of an entry's start auto looks at, below level 9, to tell
// whether packing pays.
constexpr size_t packingSampleSize = 65536;
// Below level 9, auto stores an entry whose first bytes method 11 does not
// make smaller by a few percent; `sample` is up to packingSampleSize bytes.
bool packingPays(const uint8_t* sample, size_t size);

struct EntryCoding {
    uint8_t method;
    std::vector<uint8_t> packed;  // empty for stored: the data are the packed bytes
    std::string error;            // the method asked for could not pack these bytes
};
// Every stream kept is decoded again with the extractor's decoder and must
// give the bytes back. Auto stores when no method makes the entry smaller;
// at level 9 it tries both methods and keeps the smaller.
EntryCoding codeEntry(const uint8_t* data, size_t size, uint16_t crc, const CodingSettings& settings,
                      const ParallelFor& parallel = {});
// The CRC-16 of `size` bytes (of any size), going on from `crc`.
uint16_t crcOf(const uint8_t* data, size_t size, uint16_t crc = 0);
