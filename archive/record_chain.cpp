// The extended records behind the end marker, read forward once, a file at
// a time: comments, stored paths and host records.
#include <cstring>

#include "archive/archive_reader.h"
#include "platform/dos.h"
#include "platform/target.h"

namespace {

// From just past a record header's marker byte to its data.
constexpr uint32_t markerToData = sizeof(ExtHeader) - 1;

RecordEvent eventOf(RecordEventKind kind) {
    RecordEvent e{};
    e.kind = kind;
    return e;
}

void endChain(ArchiveReader& r) {
    r.ahead.fileNumber = chainEnd;
    r.chainState = chainAhead;
}

// A failed read of a record's data: the chain reads no further.
RecordEvent readFailed(ArchiveReader& r, uint16_t dosError) {
    r.chainState = chainFailed;
    RecordEvent e = eventOf(recordReadFailed);
    e.dosError = dosError;
    return e;
}

// Whether the record that starts one byte before `afterMarker` fits in the
// file: its data reach no further than the end.
bool recordFits(const ArchiveReader& r, uint32_t afterMarker, uint32_t length) {
    uint64_t end = static_cast<uint64_t>(afterMarker) + markerToData + length;
    return end <= r.fileSize;
}

// Leave a record's data behind: the chain handle moves to the header that
// follows. A length is a distance forward; one that reaches past the end of
// the file ends the chain.
bool skipRecordData(ArchiveReader& r, uint32_t dataStart) {
    uint64_t next = static_cast<uint64_t>(dataStart) + r.ahead.length;
    if (next > r.fileSize) return false;
    dosSeek(r.chainHandle, static_cast<int32_t>(static_cast<uint32_t>(next)), dosSeekFromStart);
    return true;
}

// After a bad record header: scan forward for a marker whose record is
// plausible. A candidate is taken when its record fits in the file and, for
// a comment or a stored path, when it belongs to a file still to come (an
// earlier one would block the chain) and a stored path is no longer than the
// format allows.
RecordEvent resynchronise(ArchiveReader& r) {
    RecordEvent e = eventOf(recordDamaged);
    uint32_t start = r.chainAfterMarker;
    uint16_t handle = r.chainHandle;
    dosSeek(handle, static_cast<int32_t>(start), dosSeekFromStart);
    for (;;) {
        uint8_t byte;
        DosResult got = dosRead(handle, &byte, 1);
        if (!got.ok) {
            e.dosError = got.value;
            endChain(r);
            return e;
        }
        if (got.value == 0) {
            endChain(r);
            return e;
        }
        if (byte != extMarker) continue;

        r.chainAfterMarker = tellPosition(handle);
        r.ahead.marker = extMarker;
        got = dosRead(handle, &r.ahead.kind, markerToData);
        if (!got.ok) {
            e.dosError = got.value;
            endChain(r);
            return e;
        }
        if (got.value < markerToData) {
            endChain(r);
            return e;
        }
        const ExtHeader& h = r.ahead;
        bool plausible = h.kind == extKindEnd || recordFits(r, r.chainAfterMarker, h.length);
        if (plausible && (h.kind == extKindComment || h.kind == extKindPath)) {
            plausible = h.fileNumber >= r.fileNumber && h.fileNumber != chainEnd &&
                        (h.kind != extKindPath || h.length <= storedPathLimit);
        }
        if (plausible) break;
        dosSeek(handle, static_cast<int32_t>(r.chainAfterMarker), dosSeekFromStart);
    }
    e.resynchronised = true;
    e.skipped = r.chainAfterMarker - start;
    r.chainState = chainExamine;
    return e;
}

// The next record header; false with nothing to report, else the event.
bool readAhead(ArchiveReader& r, RecordEvent& e) {
    r.chainAfterMarker = tellPosition(r.chainHandle) + 1;
    DosResult got = dosRead(r.chainHandle, &r.ahead, sizeof r.ahead);
    if (!got.ok) {
        endChain(r);
        e = eventOf(recordReadFailed);
        e.dosError = got.value;
        return true;
    }
    // Fewer than 8 bytes end the chain: so do the closing bytes 0xFE 0x00 at
    // the end of a file.
    if (got.value < sizeof r.ahead) {
        endChain(r);
        return false;
    }
    if (r.ahead.marker != extMarker) {
        e = resynchronise(r);
        return true;
    }
    r.chainState = chainExamine;
    return false;
}

// A host record's data, read whole into the host record space (no more than
// the largest record there is) and judged.
[[maybe_unused]] RecordEvent readHostRecord(ArchiveReader& r, uint32_t dataStart) {
    RecordEvent e = eventOf(recordHost);
    e.fileNumber = r.ahead.fileNumber;
    e.claimed = 1;
    r.skipFrom = dataStart;
    r.chainState = chainSkipData;
    uint32_t length = r.ahead.length;
    if (length > hostRecordDataLimit) {
        e.verdict = hostRecordDamaged;
        e.oversized = true;
        // What an oversized record is can still be told by its signature.
        length = 5;
    }
    uint32_t got = 0;
    uint8_t* into = r.hostSpace->bytes;
    while (got < length) {
        uint32_t want = length - got < 32768 ? length - got : 32768;
        DosResult read = dosRead(r.chainHandle, into + got, static_cast<uint16_t>(want));
        if (!read.ok || read.value == 0) break;
        got += read.value;
    }
    HostRecordVerdict verdict = parseHostRecord(into, got, e.fileNumber, e.host);
    if (e.verdict != hostRecordDamaged || verdict == hostRecordForeign || verdict == hostRecordNewer) e.verdict = verdict;
    if (e.verdict != hostRecordForeign && e.verdict != hostRecordNewer) e.claimed = hostRecordClaim(into, got);
    return e;
}

// The record header just read: true with an event to report.
bool examine(ArchiveReader& r, RecordEvent& e) {
    const ExtHeader& h = r.ahead;
    if (h.kind == extKindEnd) {
        endChain(r);
        return false;
    }
    if (!r.tail && (h.kind == extKindComment || h.kind == extKindPath)) {
        r.chainState = chainAhead;
        return false;
    }
    uint32_t dataStart = r.chainAfterMarker + markerToData;
    if constexpr (!targetIsDos) {
        if (h.kind == extKindHost && r.hostSpace != nullptr) {
            e = readHostRecord(r, dataStart);
            return true;
        }
    }
    if (!skipRecordData(r, dataStart)) {
        endChain(r);
        return false;
    }
    r.chainState = chainReadAhead;
    return false;
}

RecordEvent commentChunk(ArchiveReader& r) {
    ExtHeader& h = r.ahead;
    uint16_t chunk;
    if (h.length >> 16) {
        chunk = static_cast<uint16_t>(r.bufferSize - 1);
    } else if (h.length == 0) {
        chunk = 0;
    } else if (h.length < r.bufferSize) {
        chunk = static_cast<uint16_t>(h.length);
    } else {
        chunk = static_cast<uint16_t>(r.bufferSize - 1);
    }
    if (chunk != 0) {
        DosResult got = dosRead(r.chainHandle, r.buffer, chunk);
        if (!got.ok) return readFailed(r, got.value);
        if (got.value != 0) {
            r.buffer[got.value] = 0;
            h.length -= got.value;
            RecordEvent e = eventOf(recordCommentText);
            e.text = reinterpret_cast<const char*>(r.buffer);
            e.length = got.value;
            return e;
        }
    }
    // The end of the text, or of the file inside it.
    r.chainState = chainReadAhead;
    RecordEvent e = eventOf(recordCommentEnd);
    e.fileNumber = h.fileNumber;
    return e;
}

RecordEvent storedPath(ArchiveReader& r) {
    // At most the format's 79 bytes are taken; the rest of an over-long
    // record is skipped.
    uint32_t dataStart = tellPosition(r.chainHandle);
    uint16_t take = static_cast<uint16_t>(r.ahead.length);
    if (take > storedPathLimit) take = storedPathLimit;
    DosResult got = dosRead(r.chainHandle, r.storedPath, take);
    if (!got.ok) return readFailed(r, got.value);
    r.storedPath[got.value] = 0;
    r.chainState = chainReadAhead;
    if (r.ahead.length > storedPathLimit && !skipRecordData(r, dataStart)) endChain(r);
    return eventOf(recordStoredPath);
}

}  // namespace

void restartChain(ArchiveReader& reader) {
    dosSeek(reader.chainHandle, static_cast<int32_t>(reader.chainStart), dosSeekFromStart);
    reader.fileNumber = 0;
    reader.filesDone = 0;
    reader.tail = false;
    reader.passText = false;
    reader.chainState = chainReadAhead;
    reader.ahead = ExtHeader{0, 0, 0, 0};
}

void enterChainTail(ArchiveReader& reader) { reader.tail = true; }

RecordEvent nextRecord(ArchiveReader& r) {
    for (;;) {
        RecordEvent e;
        switch (r.chainState) {
        case chainReadAhead:
            if (readAhead(r, e)) return e;
            break;
        case chainExamine:
            if (examine(r, e)) return e;
            break;
        case chainSkipData:
            if (skipRecordData(r, r.skipFrom)) {
                r.chainState = chainReadAhead;
            } else {
                endChain(r);
            }
            break;
        case chainComment:
            return commentChunk(r);
        case chainFailed:
            ++r.fileNumber;
            ++r.filesDone;
            r.chainState = chainAhead;
            return eventOf(recordFileDone);
        case chainAhead:
            // Once the chain has ended nothing matches, even after 65,535
            // entries.
            if (r.ahead.fileNumber == chainEnd || (!r.tail && r.ahead.fileNumber != r.fileNumber)) {
                ++r.fileNumber;
                ++r.filesDone;
                return eventOf(recordFileDone);
            }
            if (r.tail || (r.passText && r.ahead.kind == extKindComment)) {
                if (!skipRecordData(r, r.chainAfterMarker + markerToData)) {
                    endChain(r);
                } else {
                    r.chainState = chainReadAhead;
                }
            } else if (r.ahead.kind == extKindComment) {
                r.chainState = chainComment;
            } else {
                return storedPath(r);
            }
            break;
        }
    }
}

RecordEvent nextChainRecord(ArchiveReader& r) {
    r.passText = true;
    for (;;) {
        RecordEvent e = nextRecord(r);
        if (e.kind == recordHost || e.kind == recordDamaged || e.kind == recordReadFailed) return e;
        if (e.kind != recordFileDone) continue;
        // In the tail a file ends only with the chain.
        if (r.tail || chainEnded(r)) return e;
        if (r.filesDone > r.entries) enterChainTail(r);
    }
}
