#include "extract/entries_ahead.h"

#if !defined(WLX_DOS)

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "extract/decode_driver.h"
#include "extract/entry_ahead.h"
#include "extract/entry_seam.h"
#include "extract/output_file.h"
#include "extract/pump.h"
#include "platform/dos.h"
#include "platform/host_output.h"

namespace {

// The self-extractor's entries ahead: started at the first entry whose
// destination exists, for the run's own reader.
struct RunAhead {
    uint32_t workersWanted;  // 0: one per core
    bool enabled;            // the walk has begun and may go ahead
    bool started;
    const ArchiveReader* reader;  // the run's, standing on the entry in turn
    int archiveFd;
    char destination[4096];
    EntryAhead engine;
} ahead;

uint64_t currentDataOffset() { return tellPosition(ahead.reader->entryHandle); }

// The result for the entry the run stands on; null when it is pumped as before.
const EntryResult* resultHere() {
    RunAhead& a = ahead;
    if (!a.enabled) return nullptr;
    uint64_t data = currentDataOffset();
    if (!a.started) {
        // The destination is made by the first entry: tried again at the next.
        int root = open(a.destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return nullptr;
        if (!entryAheadStart(a.engine, a.archiveFd, root, a.reader->bufferSize, outputBufferSize, a.workersWanted,
                             data)) {
            close(root);
            a.enabled = false;
            return nullptr;
        }
        a.started = true;
    }
    // What the console holds goes out before the run waits for a worker.
    bool inHand = a.engine.holding && a.engine.heldOffset == data;
    if (!inHand && !entryPoolOldestDone(a.engine.pool)) dosFlushConsole();
    return entryAheadResultFor(a.engine, data, a.reader->header);
}

void start(const ArchiveReader& reader, const char* ownPath, const char* destPrefix) {
    RunAhead& a = ahead;
    a.reader = &reader;
    // The test faults count the run's own reads; the workers' would escape them.
    if (platformConfig.readFaultAfter >= 0 || platformConfig.readPauseAfter >= 0 || platformConfig.namedTemporaries)
        return;
    if (a.workersWanted == 1) return;
    if (!dosHostPath(destPrefix, a.destination, sizeof a.destination)) return;
    if (a.destination[0] == 0) std::memcpy(a.destination, ".", 2);
    a.archiveFd = open(ownPath, O_RDONLY | O_CLOEXEC);
    if (a.archiveFd < 0) return;
    a.enabled = true;
}

void beforeCreate() {
    hostOfferOutput(-1, 0, 0);
    const EntryResult* r = resultHere();
    if (r != nullptr && !ahead.engine.adopted && r->fd >= 0) hostOfferOutput(r->fd, ahead.engine.device, r->size);
}

void afterCreate() {
    if (hostOfferTaken()) ahead.engine.adopted = true;
    hostOfferOutput(-1, 0, 0);
}

bool prepared(PreparedPump& p) {
    const EntryResult* r = resultHere();
    if (r == nullptr) return false;
    DecodeEnd end = DecodeEnd::finished;
    if (r->outcome == entryOversized) end = DecodeEnd::overran;
    if (r->outcome == entryReadFailed) end = DecodeEnd::readFailed;
    if (r->outcome == entryWriteFailed) end = DecodeEnd::writeFailed;
    p.end = static_cast<uint8_t>(end);
    p.crcMatched = r->outcome == entryIntact || r->outcome == entryFinalWriteFailed;
    p.lastWriteFailed = r->outcome == entryFinalWriteFailed;
    p.code = r->code;
    p.produced = r->produced;
    p.drawn = r->drawn;
    p.digest = r->digest;
    return true;
}

uint16_t complete() {
    if (ahead.engine.adopted) return 0;
    DosResult appended = hostAppendOutput(outputHandle, ahead.engine.held.fd);
    return appended.ok ? 0 : appended.value;
}

void stop() {
    RunAhead& a = ahead;
    if (a.started) {
        int root = a.engine.rootFd;
        entryAheadStop(a.engine);
        close(root);
    }
    if (a.archiveFd >= 0) close(a.archiveFd);
    a.archiveFd = -1;
    a.enabled = a.started = false;
}

}  // namespace

void installEntriesAhead(uint32_t workers) {
    ahead.workersWanted = workers;
    ahead.archiveFd = -1;
    aheadSeam = AheadSeam{start, beforeCreate, afterCreate, prepared, complete, stop};
}

#else

void installEntriesAhead(uint32_t) {}

#endif
