// wlxpack's side of the extractor's decode driver: an entry's packed data
// read at its place in the archive file, or held in memory, through the same
// driver, buffers and step sizes a self-extractor runs with, so that memory
// stays bounded whatever the entry's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/records.h"
#include "extract/decode_driver.h"

struct Sha256;

// Receives every byte produced, in order; a false from it stops the entry
// (the outcome is then writeFailed with entryStopped).
using TakeBytes = std::function<bool(const uint8_t* bytes, size_t count)>;
constexpr uint16_t entryStopped = 0xFFFF;

// The packed data at `dataPos` of the file open on `handle`.
DecodeOutcome decodeAt(uint16_t handle, uint32_t dataPos, const EntryHeader& header, Sha256* hash,
                       const TakeBytes& take);
// `size` packed bytes in memory, as an entry of `method` whose unpacked size
// is `unpackedSize`.
DecodeOutcome decodeInMemory(uint8_t method, const uint8_t* packed, size_t size, uint32_t unpackedSize,
                             const TakeBytes& take);
