// One entry's data decoded straight from the archive file, a piece at a time,
// so that memory stays bounded whatever the entry's size: the decoders are
// driven in steps as the extractor's pump drives them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pack/archive_reader.h"

struct StreamResult {
    bool complete;    // the stream ended (for a stored entry: every packed byte was read)
    bool overran;     // it produced more than the header's unpacked size and was stopped
    bool cutShort;    // the file ended inside the packed data
    bool readFailed;  // the host layer reported a read error
    bool stopped;     // the consumer refused a piece
    uint64_t produced;
    uint16_t crc;
};

// Feeds every byte produced, in order, to `take`; a false from it stops the
// stream.
StreamResult streamEntry(uint16_t handle, const ReadEntry& entry,
                         const std::function<bool(const uint8_t*, size_t)>& take);
