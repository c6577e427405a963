#include "extract/decode_driver.h"

#include "archive/records.h"
#include "decode/method10.h"
#include "decode/method11.h"
#include "extract/crc16.h"
#include "extract/decoder.h"
#include "extract/sha256.h"

#if !defined(WLX_DOS)
#include <pthread.h>
#endif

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
    Sha256* hash;  // the one the checks feed in line: none while it is taken aside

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
            if (hash != nullptr) sha256Update(*hash, bytes, count);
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

#if !defined(WLX_DOS)
// The SHA-256 of a large stored entry, taken on a thread of its own: it costs
// several times the CRC-16, the read and the write together, so each piece is
// hashed while the next one is read, written and checked. Pieces are hashed
// one at a time, in order.
constexpr uint32_t hashAsideFrom = 1u << 20;

struct HashAside {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    Sha256* hash;
    const uint8_t* piece;  // handed over and not yet hashed
    uint16_t count;
    bool closing;
};

void* hashPieces(void* context) {
    HashAside& h = *static_cast<HashAside*>(context);
    pthread_mutex_lock(&h.lock);
    for (;;) {
        while (h.piece == nullptr && !h.closing) pthread_cond_wait(&h.changed, &h.lock);
        if (h.piece == nullptr) break;
        const uint8_t* piece = h.piece;
        pthread_mutex_unlock(&h.lock);
        sha256Update(*h.hash, piece, h.count);
        pthread_mutex_lock(&h.lock);
        h.piece = nullptr;
        pthread_cond_broadcast(&h.changed);
    }
    pthread_mutex_unlock(&h.lock);
    return nullptr;
}

// Once the piece handed over last is hashed, hands over the next (none to
// close: the thread ends once the last is hashed).
void handOver(HashAside& h, const uint8_t* piece, uint16_t count) {
    pthread_mutex_lock(&h.lock);
    while (h.piece != nullptr) pthread_cond_wait(&h.changed, &h.lock);
    if (piece == nullptr) {
        h.closing = true;
    } else {
        h.piece = piece;
        h.count = count;
    }
    pthread_cond_broadcast(&h.changed);
    pthread_mutex_unlock(&h.lock);
}
#endif

// Stored data are written straight from the buffer they are read into, piece
// by piece. Where the SHA-256 is taken aside, the pieces go by turns into the
// input and the output buffer, so that one is hashed while the other is read.
void copyStored(Driver& d, const DecodeBuffers& b) {
    uint8_t* piece = b.input;
    uint16_t pieceSize = b.inputSize;
#if !defined(WLX_DOS)
    uint8_t* other = b.output;
    uint16_t otherSize = b.outputSize;
    HashAside aside{};
    bool hashingAside = d.job.hash != nullptr && d.job.hashAside && d.job.packedSize >= hashAsideFrom &&
                        b.output != nullptr && b.outputSize != 0;
    if (hashingAside) {
        aside.hash = d.job.hash;
        pthread_mutex_init(&aside.lock, nullptr);
        pthread_cond_init(&aside.changed, nullptr);
        hashingAside = pthread_create(&aside.thread, nullptr, hashPieces, &aside) == 0;
        if (hashingAside) d.hash = nullptr;
    }
#endif
    do {
        uint16_t got;
        if (!d.read(piece, pieceSize, got)) break;
        // The check comes before the write: nothing the archive says makes
        // the run write more than the unpacked size.
        if (got > d.job.unpackedSize - d.outcome.produced) {
            d.outcome.end = DecodeEnd::overran;
            break;
        }
        if (!d.write(piece, got)) break;
        d.account(piece, got);
#if !defined(WLX_DOS)
        if (hashingAside) {
            handOver(aside, piece, got);
            uint8_t* next = other;
            other = piece;
            piece = next;
            uint16_t nextSize = otherSize;
            otherSize = pieceSize;
            pieceSize = nextSize;
        }
#endif
    } while (!d.isLast);
#if !defined(WLX_DOS)
    if (hashingAside) {
        handOver(aside, nullptr, 0);
        pthread_join(aside.thread, nullptr);
        pthread_mutex_destroy(&aside.lock);
        pthread_cond_destroy(&aside.changed);
    }
#endif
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
    Driver d{job, io, DecodeOutcome{DecodeEnd::finished, 0, false, 0, 0, 0}, 0, false, job.hash};
    if (job.method == methodStored)
        copyStored(d, buffers);
    else
        decodeSteps(d, buffers);
    return d.outcome;
}
