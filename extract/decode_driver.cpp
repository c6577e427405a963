#include "extract/decode_driver.h"

#include "decode/methods.h"
#include "extract/crc16.h"
#include "extract/sha256.h"

#if !defined(WLX_DOS)
#include "platform/host_cores.h"
#include "platform/host_threads.h"

#include <cstring>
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
        if constexpr (!targetIsDos) {
            if (hash != nullptr) {
                outcome.crc = crc16BesideSha256(outcome.crc, count, bytes);
                sha256Update(*hash, bytes, count);
            } else {
                outcome.crc = crc16Update(outcome.crc, count, bytes);
            }
        } else {
            outcome.crc = crc16Update(outcome.crc, count, bytes);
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
// A large entry's SHA-256, and a decoded one's writes, on a thread of their
// own: the SHA-256 costs several times the CRC-16, the read and the write
// together, and a decoder need not wait for the disk. Each piece handed over
// is written (when asked) and hashed while the next one is read or decoded
// into the other buffer; pieces go one at a time, in order.
constexpr uint32_t asideFrom = 1u << 20;

struct Aside {
    HostThread thread;
    HostMutex lock;
    HostCondition changed;
    Sha256* hash;
    const DecodeIo* io;
    const uint8_t* piece;  // handed over and not yet done with
    uint32_t count;
    bool write;
    bool closing;
    uint16_t failure;  // of the first write that failed; none is tried after it
};

void* workAside(void* context) {
    Aside& a = *static_cast<Aside*>(context);
    hostMutexLock(a.lock);
    for (;;) {
        while (a.piece == nullptr && !a.closing) hostConditionWait(a.changed, a.lock);
        if (a.piece == nullptr) break;
        const uint8_t* piece = a.piece;
        bool write = a.write && a.failure == 0;
        hostMutexUnlock(a.lock);
        uint16_t failure = write ? a.io->write(a.io->context, piece, static_cast<uint16_t>(a.count)) : 0;
        if (a.hash != nullptr) sha256Update(*a.hash, piece, a.count);
        hostMutexLock(a.lock);
        if (failure != 0) a.failure = failure;
        a.piece = nullptr;
        hostConditionBroadcast(a.changed);
    }
    hostMutexUnlock(a.lock);
    return nullptr;
}

// Whether the entry goes by turns through two buffers with a thread aside;
// if so, starts the thread and takes the hashing off the driver's own. Once
// an entry, from three places: kept out of line, as the stub's size wants.
[[gnu::noinline]] bool startAside(Driver& d, Aside& a, bool writes) {
    if (!d.job.aside || (writes ? d.job.unpackedSize : d.job.packedSize) < asideFrom) return false;
    // On one core the thread aside only competes with the driver's own for it.
    if (hostCores() < 2) return false;
    if (!writes && d.job.hash == nullptr) return false;
    a.hash = d.job.hash;
    a.io = &d.io;
    hostMutexInit(a.lock);
    hostConditionInit(a.changed);
    if (!hostThreadStart(a.thread, workAside, &a)) {
        hostMutexDestroy(a.lock);
        hostConditionDestroy(a.changed);
        return false;
    }
    d.hash = nullptr;
    return true;
}

// Waits until the piece handed over last is done with; then hands over the
// next, if any. The first failed write, or 0.
uint16_t handOver(Aside& a, const uint8_t* piece, uint32_t count, bool write) {
    hostMutexLock(a.lock);
    while (a.piece != nullptr) hostConditionWait(a.changed, a.lock);
    if (piece != nullptr) {
        a.piece = piece;
        a.count = count;
        a.write = write;
        hostConditionBroadcast(a.changed);
    }
    uint16_t failure = a.failure;
    hostMutexUnlock(a.lock);
    return failure;
}

// Once the last piece is done with, ends the thread. The first failed write,
// or 0.
uint16_t endAside(Aside& a) {
    uint16_t failure = handOver(a, nullptr, 0, false);
    hostMutexLock(a.lock);
    a.closing = true;
    hostConditionBroadcast(a.changed);
    hostMutexUnlock(a.lock);
    hostThreadJoin(a.thread);
    hostMutexDestroy(a.lock);
    hostConditionDestroy(a.changed);
    return failure;
}

// A stored entry through the host's stored buffer: each half in turn takes
// input pieces, read one after another into it as they would be read into
// the input buffer, until it is full, the data end or a read is short; is
// written in one write; and then has its CRC-16 and SHA-256 taken, the
// SHA-256 of a large entry on the thread aside (where there are two cores)
// while the other half is filled. The bar is told of each piece in turn
// once it is written, so that it moves, and stops at a failure, exactly as
// it does piece by piece.
void copyStoredWide(Driver& d, const DecodeBuffers& b) {
    const uint16_t piece = b.inputSize;
    const uint32_t half = storedBufferSize / 2 / piece * piece;
    uint8_t* batch = b.stored;
    uint8_t* other = b.stored + half;
    Aside aside{};
    bool hashingAside = startAside(d, aside, false);
    for (bool more = true; more;) {
        // The pieces of this half: all whole but the last, and how a piece
        // that could not be taken ended the entry.
        uint32_t fill = 0, pieces = 0;
        DecodeEnd stopped = DecodeEnd::finished;
        uint16_t code = 0;
        do {
            uint16_t got;
            if (!d.read(batch + fill, piece, got)) {
                stopped = d.outcome.end;
                code = d.outcome.code;
                d.outcome.end = DecodeEnd::finished;
                break;
            }
            // Checked before the write: nothing the archive says makes the
            // run write more than the unpacked size.
            if (got > d.job.unpackedSize - d.outcome.produced - fill) {
                stopped = DecodeEnd::overran;
                break;
            }
            fill += got;
            ++pieces;
            if (got < piece) break;
        } while (!d.isLast && fill + piece <= half);
        more = stopped == DecodeEnd::finished && !d.isLast;
        uint32_t written = fill;
        uint16_t failure = fill == 0 ? 0 : d.io.writeWide(d.io.context, batch, fill, &written);
        if (failure != 0) {
            // Only the pieces that went out whole count, as piece by piece.
            pieces = written / piece;
            fill = pieces * piece;
            stopped = DecodeEnd::writeFailed;
            code = failure;
            more = false;
        }
        uint32_t last = pieces == 0 ? 0 : fill - (pieces - 1) * piece;
        for (uint32_t i = 0; i < pieces; ++i) {
            uint16_t count = static_cast<uint16_t>(i + 1 < pieces ? piece : last);
            d.outcome.crc = !hashingAside && d.hash != nullptr ? crc16BesideSha256(d.outcome.crc, count, batch + i * piece)
                                                               : crc16Update(d.outcome.crc, count, batch + i * piece);
        }
        if (hashingAside) {
            handOver(aside, batch, fill, false);
            uint8_t* next = other;
            other = batch;
            batch = next;
        } else if (d.hash != nullptr) {
            sha256Update(*d.hash, batch, fill);
        }
        for (uint32_t i = 0; i < pieces; ++i) {
            d.outcome.produced += i + 1 < pieces ? piece : last;
            if (d.io.stepped != nullptr) d.io.stepped(d.io.context, d.outcome.produced);
        }
        if (stopped != DecodeEnd::finished) {
            d.outcome.end = stopped;
            d.outcome.code = code;
        }
    }
    if (hashingAside) endAside(aside);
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
    Aside aside{};
    bool hashingAside = b.output != nullptr && b.outputSize != 0 && startAside(d, aside, false);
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
            handOver(aside, piece, got, false);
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
    if (hashingAside) endAside(aside);
#endif
}

// Decoded data collect in the output buffer and are written once no more than
// flushThreshold bytes of it are free. Where the writes go aside, each half
// of the buffer in turn collects while the other is written.
void decodeSteps(Driver& d, const DecodeBuffers& b, DecodeStepFn decodeStep) {
    uint8_t* collect = b.output;
    uint16_t collectSize = b.outputSize;
#if !defined(WLX_DOS)
    Aside aside{};
    uint16_t half = static_cast<uint16_t>(b.outputSize / 2 & ~511u);
    bool writingAside = half >= 1024 && startAside(d, aside, true);
    if (writingAside) collectSize = half;
#endif
    uint16_t& fill = d.outcome.held;
    for (;;) {
        uint16_t unconsumed;
        if (!d.read(b.input, b.inputSize, unconsumed)) break;
        uint16_t offset = 0;
        bool finished = false;
        for (;;) {
            uint16_t space = static_cast<uint16_t>(collectSize - fill);
            if (space <= flushThreshold) {
#if !defined(WLX_DOS)
                if (writingAside) {
                    uint16_t failure = handOver(aside, collect, fill, true);
                    if (failure != 0) {
                        d.outcome.end = DecodeEnd::writeFailed;
                        d.outcome.code = failure;
                        finished = true;
                        break;
                    }
                    collect = collect == b.output ? b.output + half : b.output;
                } else
#endif
                    if (!d.write(collect, fill)) return;
                fill = 0;
                space = collectSize;
            }
            uint16_t inCount = unconsumed;
            uint16_t outCount = space < stepSpaceLimit ? space : stepSpaceLimit;
            uint16_t result = decodeStep(b.input + offset, &inCount, collect + fill, &outCount, b.workArea,
                                         d.isLast ? 1 : 0);
            // A step that neither consumed nor produced would be called again
            // for ever; a sound decoder never does that, so it ends the stream.
            finished = (result & 0xFF) == 1 || (inCount == 0 && outCount == 0);
            if (!d.account(collect + fill, outCount)) {
                finished = true;
                break;
            }
            fill = static_cast<uint16_t>(fill + outCount);
            if (finished) break;
            offset = static_cast<uint16_t>(offset + inCount);
            unconsumed = static_cast<uint16_t>(unconsumed - inCount);
            if (unconsumed == 0) break;
        }
        if (finished) break;
    }
#if !defined(WLX_DOS)
    if (writingAside) {
        uint16_t failure = endAside(aside);
        if (failure != 0 && d.outcome.end == DecodeEnd::finished) {
            d.outcome.end = DecodeEnd::writeFailed;
            d.outcome.code = failure;
        }
        // The bytes held back are the caller's to write once the checks
        // have passed, at the start of the buffer, and hashed here, after
        // everything before them.
        if (d.job.hash != nullptr) sha256Update(*d.job.hash, collect, fill);
        if (collect != b.output) std::memmove(b.output, collect, fill);
    }
#endif
}

}  // namespace

bool methodSupported(uint8_t method) {
    return withDecodeMethod(method, [](const DecodeMethod&) {});
}

DecodeOutcome decodeEntry(const DecodeJob& job, const DecodeBuffers& buffers, const DecodeIo& io) {
    Driver d{job, io, DecodeOutcome{DecodeEnd::finished, 0, false, 0, 0, 0}, 0, false, job.hash};
    DecodeStepFn decodeStep = nullptr;
    withDecodeMethod(job.method, [&](const DecodeMethod& m) {
        if (m.decodeInit != nullptr) m.decodeInit(buffers.workArea);
        decodeStep = m.decodeStep;
    });
    if (decodeStep == nullptr) {
#if !defined(WLX_DOS)
        if (buffers.stored != nullptr && io.writeWide != nullptr) {
            copyStoredWide(d, buffers);
            return d.outcome;
        }
#endif
        copyStored(d, buffers);
    }
    else
        decodeSteps(d, buffers, decodeStep);
    return d.outcome;
}
