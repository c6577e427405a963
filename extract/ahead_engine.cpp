#if !defined(WLX_DOS)

#include "extract/ahead_engine.h"

#include <cerrno>
#include <cstring>

#include "archive/entry_header.h"
#include "decode/methods.h"
#include "extract/crc16.h"
#include "extract/decode_driver.h"
#include "extract/sha256.h"
#include "platform/dos.h"
#include "platform/host_descriptors.h"
#include "platform/host_tree.h"

namespace {

// The memory of all workers together stays under this.
constexpr size_t memoryLimit = 64u << 20;
constexpr uint32_t jobsPerWorker = 4;
constexpr uint32_t queueLimit = 64;
// A worker's buffer for stored entries follows its work area, on a line of
// its own.
constexpr uint32_t storedBufferOffset = (decoderWorkAreaSize + 63u) & ~63u;

// A worker's reads of the packed data and writes of its file.
struct WorkerIo {
    int archiveFd;
    uint64_t readAt;
    int fd;
    uint64_t writeAt;
    uint32_t steps;
    int writeErrno;
    const EntryPool* pool;
};

DosResult workerRead(void* io, uint8_t* into, uint16_t count) {
    WorkerIo& w = *static_cast<WorkerIo*>(io);
    // A DOS file ends at the last 32-bit position, as the run reads it.
    if (w.readAt >= 0xFFFFFFFFu) return {true, 0};
    if (w.readAt + count > 0xFFFFFFFFu) count = static_cast<uint16_t>(0xFFFFFFFFu - w.readAt);
    uint16_t got = 0;
    while (got < count) {
        int64_t n = hostReadAt(w.archiveFd, into + got, count - got, w.readAt + got);
        if (n < 0) return {false, errno == EIO ? dosErrReadFault : dosErrGeneralFailure};
        if (n == 0) break;
        got = static_cast<uint16_t>(got + n);
    }
    w.readAt += got;
    return {true, got};
}

// As the output's own writes: a full disk or a size limit is a short write;
// `written` tells how many bytes went out.
uint16_t workerWriteWide(void* io, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    WorkerIo& w = *static_cast<WorkerIo*>(io);
    *written = 0;
    if (entryPoolCancelled(*w.pool)) return dosErrGeneralFailure;
    uint32_t done = 0;
    if (!hostWriteAllAt(w.fd, bytes, count, w.writeAt, done)) {
        w.writeErrno = errno;
        if (!hostWriteFullDisk(errno) && done == 0) return errno == EIO ? dosErrWriteFault : dosErrGeneralFailure;
    }
    w.writeAt += done;
    *written = done;
    return done == count ? 0 : dosErrShortWrite;
}

uint16_t workerWrite(void* io, const uint8_t* bytes, uint16_t count) {
    uint32_t written;
    return workerWriteWide(io, bytes, count, &written);
}

void workerStepped(void* io, uint32_t) { ++static_cast<WorkerIo*>(io)->steps; }

// One entry, decoded, checked and written into an unnamed file of its own.
void decodeAhead(void* context, const EntryJob& job, uint8_t* memory, EntryResult& result) {
    EntryAhead& a = *static_cast<EntryAhead*>(context);
    result.fd = -1;
    result.outcome = entryCancelled;
    int fd = hostOpenUnnamedFile(a.rootFd);
    if (fd < 0) return;  // the entry is pumped in its turn
    // Readable too: a later part of a file is copied from it.
    WorkerIo io{a.archiveFd, job.dataOffset, fd, 0, 0, 0, &a.pool};
    Sha256 hash;
    sha256Start(hash);
    // A large stored entry has its SHA-256 taken aside.
    DecodeJob decode{job.method, job.packedSize, job.unpackedSize, &hash, job.method == methodStored};
    uint8_t* work = memory + a.inputSize + a.outputSize;
    DecodeBuffers buffers{memory, a.inputSize, memory + a.inputSize, a.outputSize, work};
    DecodeIo calls{&io, workerRead, workerWrite, workerStepped};
    if (job.method == methodStored) {
        buffers.stored = work + storedBufferOffset;
        calls.writeWide = workerWriteWide;
    }
    DecodeOutcome outcome = decodeEntry(decode, buffers, calls);
    if (entryPoolCancelled(a.pool)) {
        hostCloseDescriptor(fd);
        return;
    }
    result.fd = fd;
    result.produced = outcome.produced;
    result.size = io.writeAt;
    result.drawn = io.steps > 0;
    result.cutShort = outcome.cutShort;
    result.crc = outcome.crc;
    result.code = outcome.code;
    sha256Finish(hash, result.digest);
    switch (outcome.end) {
    case DecodeEnd::finished:
        result.outcome = outcome.crc == job.crc ? entryIntact : entryDamaged;
        // The last piece is written once the checks have passed, as in the
        // run's own pump; the SHA-256 is the run's to compare.
        if (result.outcome == entryIntact && outcome.held != 0) {
            uint16_t failure = workerWrite(&io, memory + a.inputSize, outcome.held);
            if (failure != 0) {
                result.outcome = entryFinalWriteFailed;
                result.code = failure;
            }
        }
        break;
    case DecodeEnd::overran: result.outcome = entryOversized; break;
    case DecodeEnd::readFailed: result.outcome = entryReadFailed; break;
    case DecodeEnd::writeFailed: result.outcome = entryWriteFailed; break;
    }
    result.size = io.writeAt;
    result.writeErrno = io.writeErrno;
}

// The header at `at`, through the scout's window; false when the file ends
// first.
bool headerAt(EntryAhead& a, uint64_t at, EntryHeader& h) {
    if (at < a.windowStart || at + sizeof h > a.windowStart + a.windowFill) {
        int64_t n = hostReadAt(a.archiveFd, a.window, sizeof a.window, at);
        a.windowStart = at;
        a.windowFill = n > 0 ? static_cast<uint32_t>(n) : 0;
        if (a.windowFill < sizeof h) return false;
    }
    std::memcpy(&h, a.window + (at - a.windowStart), sizeof h);
    return true;
}

// Hands in the entries behind the scout's position once the queue is half
// empty, and then until it is full, waking the workers once for them all.
// The scout stops at the end marker and at anything that is not a sound
// header: what follows damage is the walk's to find.
void topUp(EntryAhead& a) {
    if (entryPoolOutstanding(a.pool) > a.pool.capacity / 2) return;
    while (!a.scoutStopped && entryPoolOutstanding(a.pool) < a.pool.capacity) {
        EntryHeader h;
        if (a.scoutAt + sizeof h > 0xFFFFFFFFu || !headerAt(a, a.scoutAt, h) || !headerStartsEntry(h)) {
            a.scoutStopped = true;
            return;
        }
        uint64_t data = a.scoutAt + sizeof h;
        if (methodSupported(h.method)) {
            EntryJob job{data, h.packedSize, h.unpackedSize, h.crc, h.method};
            entryPoolHandIn(a.pool, job);
        }
        a.scoutAt = data + h.packedSize;
    }
    entryPoolWake(a.pool);
}

// Whether a sound entry header follows the one at `at`: with a single
// entry the run stays sequential.
bool entryFollows(EntryAhead& a, uint64_t at) {
    EntryHeader h;
    if (!headerAt(a, at, h)) return false;
    uint64_t next = at + sizeof h + h.packedSize;
    return next + sizeof h <= 0xFFFFFFFFu && headerAt(a, next, h) && headerStartsEntry(h);
}

}  // namespace

bool entryAheadStart(EntryAhead& a, int archiveFd, int rootFd, uint16_t inputSize, uint16_t outputSize,
                     uint32_t workersWanted, uint64_t firstData) {
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    a.archiveFd = archiveFd;
    a.rootFd = rootFd;
    a.inputSize = inputSize;
    a.outputSize = outputSize;
    if (!entryFollows(a, firstData - sizeof(EntryHeader)) || !hostDeviceOf(rootFd, a.device)) return false;
    uint32_t perWorker = static_cast<uint32_t>(inputSize) + outputSize + storedBufferOffset + storedBufferSize;
    uint32_t limit = static_cast<uint32_t>(memoryLimit / perWorker);
    uint32_t workers = workersWanted != 0 ? workersWanted : entryPoolWorkersFor(limit);
    if (workers > limit) workers = limit;
    uint32_t capacity = workers * jobsPerWorker < queueLimit ? workers * jobsPerWorker : queueLimit;
    // Reading the umask sets it to 0 for a moment: done before any worker
    // creates a file, which would get every bit in that moment.
    hostUmask();
    // The processor's forms of the checks are chosen before any worker runs.
    uint8_t probe[64] = {};
    crc16Update(0, sizeof probe, probe);
    Sha256 hash;
    sha256Start(hash);
    sha256Update(hash, probe, sizeof probe);
    sha256Finish(hash, probe);
    if (workers < 2 || !entryPoolStart(a.pool, workers, capacity, perWorker, decodeAhead, &a)) return false;
    a.scoutAt = firstData - sizeof(EntryHeader);
    return true;
}

const EntryResult* entryAheadResultFor(EntryAhead& a, uint64_t dataOffset, const EntryHeader& h) {
    if (a.holding && a.heldOffset == dataOffset) return a.held.outcome != entryCancelled ? &a.held : nullptr;
    entryAheadRelease(a);
    // Entries the walk passed by (refused, skipped) are dropped.
    for (const EntryJob* j = entryPoolOldest(a.pool); j != nullptr && j->dataOffset < dataOffset;
         j = entryPoolOldest(a.pool)) {
        EntryResult dropped;
        entryPoolTake(a.pool, dropped);
        if (dropped.fd >= 0) hostCloseDescriptor(dropped.fd);
    }
    topUp(a);
    const EntryJob* j = entryPoolOldest(a.pool);
    if (j == nullptr || j->dataOffset != dataOffset) {
        // The walk found a header the scout did not (behind damage): the
        // scout goes on behind it.
        if (j == nullptr) {
            a.scoutAt = dataOffset + h.packedSize;
            a.scoutStopped = false;
            topUp(a);
        }
        return nullptr;
    }
    bool same = j->method == h.method && j->packedSize == h.packedSize && j->unpackedSize == h.unpackedSize &&
                j->crc == h.crc;
    entryPoolTake(a.pool, a.held);
    a.holding = true;
    a.heldOffset = dataOffset;
    a.adopted = false;
    topUp(a);
    if (!same) a.held.outcome = entryCancelled;
    return a.held.outcome != entryCancelled ? &a.held : nullptr;
}

void entryAheadRelease(EntryAhead& a) {
    if (a.holding && !a.adopted && a.held.fd >= 0) hostCloseDescriptor(a.held.fd);
    a.holding = false;
    a.adopted = false;
}

void entryAheadStop(EntryAhead& a) {
    entryAheadRelease(a);
    entryPoolStop(a.pool);
}


#endif
