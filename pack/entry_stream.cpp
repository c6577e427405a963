/*
 * Decodes one entry from an open archive handle and passes its bytes to a consumer, counting them
 * and updating the CRC on the way. Stored chunks go straight to `deliver`; others first pass
 * through the step function of their method, whose state stays in `work` from chunk to chunk.
 * Every way out returns the same StreamResult, whose flags tell how it ended; the CRC is reported,
 * not compared with the header's.
 */
#include "pack/entry_stream.h"

#include <vector>

#include "archive/records.h"
#include "decode/method10.h"
#include "decode/method11.h"
#include "extract/crc16.h"
#include "extract/decoder.h"
#include "platform/dos.h"

namespace {

constexpr uint16_t readChunk = 32768;
constexpr uint16_t stepSpace = 4096;

}  // namespace

StreamResult streamEntry(uint16_t handle, const ReadEntry& entry,
                         const std::function<bool(const uint8_t*, size_t)>& take) {
    StreamResult result{};
    const EntryHeader& h = entry.header;
    bool stored = h.method == methodStored;
    std::vector<uint8_t> work;
    DecodeStepFn decodeStep = nullptr;
    if (!stored) {
        work.resize(Method10Decoder::decoderWorkAreaSize());
        // Whatever is neither stored nor method 10 is decoded as method 11, so the caller must
        // have settled the method beforehand.
        DecodeInitFn decodeInit = h.method == method10 ? Method10Decoder::decodeInit : Method11Decoder::decodeInit;
        decodeStep = h.method == method10 ? Method10Decoder::decodeStep : Method11Decoder::decodeStep;
        decodeInit(work.data());
    }
    std::vector<uint8_t> input(readChunk);
    uint8_t space[stepSpace];
    uint32_t packedRead = 0;
    dosSeek(handle, static_cast<int32_t>(entry.dataPos), dosSeekFromStart);

    // Hands a piece on, within the header's unpacked size.
    auto deliver = [&](const uint8_t* bytes, uint32_t count) {
        // The piece is trimmed before it is handed on: with 96 of 100 bytes produced, a piece of
        // 10 delivers 4 and then ends the stream.
        if (result.produced + count > h.unpackedSize) {
            result.overran = true;
            count = static_cast<uint32_t>(h.unpackedSize - result.produced);
        }
        result.crc = crc16Update(result.crc, static_cast<uint16_t>(count), bytes);
        result.produced += count;
        if (count != 0 && !take(bytes, count)) result.stopped = true;
        return !result.overran && !result.stopped;
    };

    for (;;) {
        uint32_t left = h.packedSize - packedRead;
        uint16_t want = left < readChunk ? static_cast<uint16_t>(left) : readChunk;
        DosResult got = dosRead(handle, input.data(), want);
        if (!got.ok) {
            result.readFailed = true;
            return result;
        }
        packedRead += got.value;
        if (got.value < want) result.cutShort = true;
        // A read of nothing also counts as the last, so that the loop ends when the file does,
        // even with packedSize not reached.
        uint16_t isLast = (got.value == 0 || packedRead == h.packedSize) ? 1 : 0;
        if (stored) {
            if (!deliver(input.data(), got.value)) return result;
            if (isLast) {
                result.complete = !result.cutShort;
                return result;
            }
            continue;
        }
        uint16_t unconsumed = got.value;
        uint16_t offset = 0;
        for (;;) {
            // Both counts go in as what is available and come back as what was consumed and
            // produced.
            uint16_t inCount = unconsumed;
            uint16_t outCount = stepSpace;
            uint16_t r = decodeStep(input.data() + offset, &inCount, space, &outCount, work.data(), isLast);
            // Delivered before the end is tested, since the final step may still have produced
            // bytes.
            if (!deliver(space, outCount)) return result;
            if ((r & 0xFF) == 1) {
                result.complete = true;
                return result;
            }
            // A step that neither consumed nor produced would go on for ever.
            if (inCount == 0 && outCount == 0) return result;
            unconsumed = static_cast<uint16_t>(unconsumed - inCount);
            offset = static_cast<uint16_t>(offset + inCount);
            // After the last chunk the next read asks for 0 bytes, and the decoder is stepped on
            // empty input until it ends or stalls.
            if (unconsumed == 0) break;
        }
    }
}
