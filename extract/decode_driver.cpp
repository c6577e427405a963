#include "extract/decode_driver.h"

#include "archive/records.h"
#include "decode/method10.h"
#include "decode/method11.h"
#include "extract/crc16.h"
#include "extract/decoder.h"
#include "extract/sha256.h"

namespace {

// A step is offered at most this much space, so that the checks and the bar
// follow the output closely; the buffer is written out once no more than
// flushThreshold bytes of it are free (no decoder needs more to go on).
constexpr uint16_t stepSpaceLimit = 4096;
constexpr uint16_t flushThreshold = 500;

struct Driver {
    const DecodeJob& job;
    const DecodeIo& io;
    DecodeOutcome outcome;
    uint32_t packedRead;
    bool isLast;

    // The next piece of packed data at the start of `into`, at most `size`
    // bytes; false (with the outcome set) when the read failed.
    bool read(uint8_t* into, uint16_t size, uint16_t& got) {
        uint32_t left = job.packedSize - packedRead;
        uint16_t request = left < size ? static_cast<uint16_t>(left) : size;
        DosResult r = io.read(io.context, into, request);
        if (!r.ok) {
            outcome.end = DecodeEnd::readFailed;
            outcome.code = r.value;
            return false;
        }
        got = r.value;
        packedRead += got;
        if (got < request) outcome.cutShort = true;
        // A short read is not the end: the one after it, which gives
        // nothing, is.
        isLast = got == 0 || packedRead == job.packedSize;
        return true;
    }

    // Takes the checks over a piece and tells the caller; false, with nothing
    // taken, when the piece would pass the unpacked size.
    bool account(const uint8_t* bytes, uint16_t count) {
        if (count > job.unpackedSize - outcome.produced) {
            outcome.end = DecodeEnd::overran;
            return false;
        }
        outcome.crc = crc16Update(outcome.crc, count, bytes);
        if constexpr (!targetIsDos) {
            if (job.hash != nullptr) sha256Update(*job.hash, bytes, count);
        }
        outcome.produced += count;
        if (io.stepped != nullptr) io.stepped(io.context, outcome.produced);
        return true;
    }

    bool write(const uint8_t* bytes, uint16_t count) {
        if (count == 0) return true;
        uint16_t failure = io.write(io.context, bytes, count);
        if (failure == 0) return true;
        outcome.end = DecodeEnd::writeFailed;
        outcome.code = failure;
        return false;
    }
};

// Stored data are written straight from the input buffer, piece by piece as
// they are read.
void copyStored(Driver& d, const DecodeBuffers& b) {
    do {
        uint16_t got;
        if (!d.read(b.input, b.inputSize, got)) return;
        // The check comes before the write: nothing the archive says makes
        // the run write more than the unpacked size.
        if (got > d.job.unpackedSize - d.outcome.produced) {
            d.outcome.end = DecodeEnd::overran;
            return;
        }
        if (!d.write(b.input, got)) return;
        d.account(b.input, got);
    } while (!d.isLast);
}

void decodeSteps(Driver& d, const DecodeBuffers& b) {
    bool ten = d.job.method == method10;
    DecodeStepFn decodeStep = ten ? Method10Decoder::decodeStep : Method11Decoder::decodeStep;
    (ten ? Method10Decoder::decodeInit : Method11Decoder::decodeInit)(b.workArea);
    uint16_t& fill = d.outcome.held;
    for (;;) {
        uint16_t unconsumed;
        if (!d.read(b.input, b.inputSize, unconsumed)) return;
        uint16_t offset = 0;
        for (;;) {
            uint16_t space = static_cast<uint16_t>(b.outputSize - fill);
            if (space <= flushThreshold) {
                if (!d.write(b.output, fill)) return;
                fill = 0;
                space = b.outputSize;
            }
            uint16_t inCount = unconsumed;
            uint16_t outCount = space < stepSpaceLimit ? space : stepSpaceLimit;
            uint16_t result = decodeStep(b.input + offset, &inCount, b.output + fill, &outCount, b.workArea,
                                         d.isLast ? 1 : 0);
            // A step that neither consumed nor produced would be called again
            // for ever; a sound decoder never does that, so it ends the stream.
            bool finished = (result & 0xFF) == 1 || (inCount == 0 && outCount == 0);
            if (!d.account(b.output + fill, outCount)) return;
            fill = static_cast<uint16_t>(fill + outCount);
            if (finished) return;
            offset = static_cast<uint16_t>(offset + inCount);
            unconsumed = static_cast<uint16_t>(unconsumed - inCount);
            if (unconsumed == 0) break;
        }
    }
}

}  // namespace

bool methodSupported(uint8_t method) { return method == methodStored || method == method10 || method == method11; }

DecodeOutcome decodeEntry(const DecodeJob& job, const DecodeBuffers& buffers, const DecodeIo& io) {
    Driver d{job, io, DecodeOutcome{DecodeEnd::finished, 0, false, 0, 0, 0}, 0, false};
    if (job.method == methodStored)
        copyStored(d, buffers);
    else
        decodeSteps(d, buffers);
    return d.outcome;
}
