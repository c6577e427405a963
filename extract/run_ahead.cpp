/*
 * Finds, by archive offset, the result that a worker has prepared for the entry the run stands on,
 * and hands it to the output and the pump. runAheadStart only checks the conditions and opens the
 * archive; the engine itself starts at the first lookup that can open the destination. For an
 * entry, runAheadBeforeCreate and runAheadAfterCreate settle whether the output adopts the
 * prepared file, runAheadPrepared turns the result into the pump's verdict, and runAheadComplete
 * copies the bytes if the file was not adopted.
 */
#include "extract/run_ahead.h"

#if !defined(WLX_DOS)

#include <cstring>

#include "archive/archive_reader.h"
#include "extract/decode_driver.h"
#include "extract/extraction.h"
#include "platform/dos.h"
#include "platform/host_descriptors.h"
#include "platform/host_output.h"

namespace {

// The result for the entry the run stands on; null when it is pumped as before.
const EntryResult* resultHere(Extraction& x) {
    RunAhead& a = x.ahead;
    if (!a.enabled) return nullptr;
    uint64_t data = tellPosition(x.reader.entryHandle);
    if (!a.started) {
        // The destination is made by the first entry: tried again at the next.
        int root = hostOpenDirectory(a.destination);
        if (root < 0) return nullptr;
        // The root descriptor stays ours: closed here on failure, in runAheadStop otherwise. The
        // archive descriptor waits for runAheadStop in both cases.
        if (!entryAheadStart(a.engine, a.archiveFd, root, x.reader.bufferSize, x.outputBufferSize, a.workersWanted,
                             data)) {
            hostCloseDescriptor(root);
            a.enabled = false;
            return nullptr;
        }
        a.started = true;
    }
    // What the console holds goes out before the run waits for a worker.
    bool inHand = a.engine.holding && a.engine.heldOffset == data;
    if (!inHand && !entryPoolOldestDone(a.engine.pool)) policyWaits(x);
    return entryAheadResultFor(a.engine, data, x.reader.header);
}

}  // namespace

void runAheadStart(Extraction& x, const char* ownPath) {
    RunAhead& a = x.ahead;
    if (!a.wanted) return;
    // The test faults count the run's own reads; the workers' would escape them.
    const PlatformConfig& config = platformConfig();
    if (config.readFaultAfter >= 0 || config.readPauseAfter >= 0 || config.namedTemporaries) return;
    if (a.workersWanted == 1) return;
    if (!dosHostPath(x.destPrefix, a.destination, sizeof a.destination)) return;
    // An empty host path means the current directory, but opening "" would fail. The two bytes are
    // the dot and its NUL.
    if (a.destination[0] == 0) std::memcpy(a.destination, ".", 2);
    a.archiveFd = hostOpenForReading(ownPath);
    if (a.archiveFd < 0) return;
    a.enabled = true;
}

void runAheadBeforeCreate(Extraction& x) {
    // Withdraws any earlier offer first, so an entry without a result cannot be given another
    // entry's file.
    hostOfferOutput(x.outputs, -1, 0, 0);
    const EntryResult* r = resultHere(x);
    if (r != nullptr && !x.ahead.engine.adopted && r->fd >= 0)
        hostOfferOutput(x.outputs, r->fd, x.ahead.engine.device, r->size);
}

void runAheadAfterCreate(Extraction& x) {
    if (hostOfferTaken(x.outputs)) x.ahead.engine.adopted = true;
    hostOfferOutput(x.outputs, -1, 0, 0);
}

bool runAheadPrepared(Extraction& x, PreparedPump& p) {
    const EntryResult* r = resultHere(x);
    if (r == nullptr) return false;
    // Other outcomes keep `finished`. After entryFinalWriteFailed, for example, the pump sees
    // finished, crcMatched and lastWriteFailed together.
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

uint16_t runAheadComplete(Extraction& x) {
    if (x.ahead.engine.adopted) return 0;
    DosResult appended = hostAppendOutput(x.outputHandle, x.ahead.engine.held.fd);
    return appended.ok ? 0 : appended.value;
}

// The root is closed after the engine stops, so it stays open while the engine runs. A second call
// does nothing.
void runAheadStop(Extraction& x) {
    RunAhead& a = x.ahead;
    if (a.started) {
        int root = a.engine.rootFd;
        entryAheadStop(a.engine);
        hostCloseDescriptor(root);
    }
    if (a.archiveFd >= 0) hostCloseDescriptor(a.archiveFd);
    a.archiveFd = -1;
    a.enabled = a.started = false;
}

#endif
