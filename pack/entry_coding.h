// Choosing how each entry is packed, and checking the choice by decoding it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class MethodChoice { automatic, stored, method10, method11 };

struct EntryCoding {
    uint8_t method;
    std::vector<uint8_t> packed;
    std::string error;  // the method asked for could not pack these bytes
};
// Every stream kept is decoded again with the extractor's decoder and must
// give the bytes back: auto leaves out a stream that does not, and stores
// when no method makes the entry smaller.
EntryCoding codeEntry(const std::vector<uint8_t>& data, uint16_t crc, MethodChoice choice);
uint16_t crcOf(const std::vector<uint8_t>& data);
