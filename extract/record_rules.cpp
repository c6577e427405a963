/*
 * Host records wait here between the moment the chain reader meets them and the moment their file
 * is planned. noteRecordMet copies one into a slot and takeRecord empties that slot, while
 * recordSizeHolds later weighs the file's entries against the size recorded. Two slots are enough
 * because a record is accepted only for the file at hand or the next one.
 */
#include "extract/record_rules.h"

#include <cstring>

#include "platform/dos.h"

void clearRecordSlots(RecordSlots& slots) {
    slots.pending[0].present = false;
    slots.pending[1].present = false;
}

bool noteRecordMet(RecordSlots& slots, uint16_t fileAtHand, const RecordEvent& e) {
    uint16_t number = e.fileNumber;
    if (number == 0 || e.verdict == hostRecordForeign || e.verdict == hostRecordNewer) return false;
    if (number != fileAtHand && number != static_cast<uint16_t>(fileAtHand + 1)) return false;
    // Two neighbouring numbers differ in their lowest bit, so they never share a slot: file 5 uses
    // slot 1 and file 6 slot 0. A record left over from file 3 gives way to file 5's.
    PendingRecord& p = slots.pending[number & 1];
    if (p.present && p.fileNumber == number) return false;  // the first one counts
    p.present = true;
    p.fileNumber = number;
    p.verdict = e.verdict;
    p.oversized = e.oversized;
    p.claimed = e.claimed;
    p.record = e.host;
    if (e.verdict != hostRecordOk && e.verdict != hostRecordUnsafe) return true;
    // The record's fields point into the reader's space: into this copy now.
    const uint8_t* base = e.host.digests - hostRecordFixedSize;
    const char* text = reinterpret_cast<const char*>(base);
    // The target is the last field copied, so its end gives the length.
    uint32_t used = static_cast<uint32_t>(e.host.target - text) + e.host.targetLength;
    std::memcpy(p.bytes, base, used);
    p.record.digests = p.bytes + hostRecordFixedSize;
    p.record.path = reinterpret_cast<const char*>(p.bytes) + (e.host.path - text);
    p.record.target = reinterpret_cast<const char*>(p.bytes) + (e.host.target - text);
    return true;
}

bool chainCarriesHostRecords(const ArchiveReader& reader) {
    ArchiveReader walk = reader;
    uint32_t back = tellPosition(reader.chainHandle);
    restartChain(walk);
    bool carries = false;
    for (;;) {
        RecordEvent e = nextChainRecord(walk);
        if (e.kind == recordFileDone) break;
        if (e.kind == recordHost && e.verdict != hostRecordForeign) {
            carries = true;
            break;
        }
    }
    // The copied reader still shares the chain handle, so its position has to be put back.
    dosSeek(reader.chainHandle, static_cast<int32_t>(back), dosSeekFromStart);
    return carries;
}

const PendingRecord* takeRecord(RecordSlots& slots, uint16_t fileNumber) {
    PendingRecord& p = slots.pending[fileNumber & 1];
    if (!p.present || p.fileNumber != fileNumber) return nullptr;
    // The data stays in the slot, good until a record of the same parity is noted.
    p.present = false;
    return &p;
}

bool recordSizeHolds(uint64_t recordSize, uint64_t sizesSoFar, bool last) {
    // Sizes may fall short until the last entry: for 300 recorded, 100 passes first, then exactly
    // 300 is needed.
    return last ? sizesSoFar == recordSize : sizesSoFar <= recordSize;
}
