// The entry header reader, with resynchronisation after a bad header, and
// the quiet walk over every header that finds where the chain begins.
#include <cstring>

#include "archive/archive_reader.h"
#include "platform/dos.h"

uint32_t tellPosition(uint16_t handle) { return dosSeek(handle, 0, dosSeekFromCurrent); }

namespace {

HeaderOutcome outcomeOf(const EntryHeader& header) { return header.method == methodEnd ? headerEnd : headerEntry; }

HeaderRead readHeaderOn(ArchiveReader& reader, uint16_t handle) {
    HeaderRead result{headerNone, false, false, 0, 0};
    EntryHeader& header = reader.header;
    // Positions are 32-bit: a header at the very last one is cut short, and a
    // scan behind it would begin beyond every position, so the file ends
    // there (rather than the position wrapping round to the start).
    uint32_t here = tellPosition(handle);
    reader.afterMarker = here == 0xFFFFFFFFu ? here : here + 1;
    prefillEntryHeader(header);
    DosResult got = dosRead(handle, &header, sizeof header);
    if (!got.ok) {
        result.dosError = got.value;
        return result;
    }
    if (validateEntryHeader(header)) {
        result.outcome = outcomeOf(header);
        return result;
    }

    result.damaged = true;
    if (here == 0xFFFFFFFFu) return result;
    uint32_t start = reader.afterMarker;
    dosSeek(handle, static_cast<int32_t>(start), dosSeekFromStart);
    for (;;) {
        uint8_t byte;
        got = dosRead(handle, &byte, 1);
        if (!got.ok) {
            result.dosError = got.value;
            return result;
        }
        if (got.value == 0) return result;
        if (byte != entryMarker) continue;

        reader.afterMarker = tellPosition(handle);
        prefillEntryHeader(header);
        header.marker = entryMarker;
        got = dosRead(handle, reinterpret_cast<uint8_t*>(&header) + 1, sizeof header - 1);
        if (!got.ok) {
            result.dosError = got.value;
            return result;
        }
        if (validateEntryHeader(header)) break;
        // Go on right after the rejected marker: a header may start inside
        // the bytes just read.
        dosSeek(handle, static_cast<int32_t>(reader.afterMarker), dosSeekFromStart);
    }
    result.resynchronised = true;
    result.skipped = reader.afterMarker - start;
    result.outcome = outcomeOf(header);
    return result;
}

}  // namespace

HeaderRead readEntryHeader(ArchiveReader& reader) { return readHeaderOn(reader, reader.entryHandle); }

ChainFound findChain(ArchiveReader& reader, uint32_t archiveOffset) {
    ChainFound found{0, 0};
    uint16_t handle = reader.chainHandle;
    dosSeek(handle, static_cast<int32_t>(archiveOffset), dosSeekFromStart);
    for (;;) {
        HeaderRead read = readHeaderOn(reader, handle);
        found.dosError = read.dosError;
        if (read.outcome != headerEntry) break;
        ++found.entries;
        // A next header beyond the last 32-bit position ends the walk, as in
        // the main walk, rather than wrapping round to an earlier header.
        uint64_t next = static_cast<uint64_t>(reader.afterMarker) + reader.header.packedSize + sizeof(EntryHeader) - 1;
        if (next > 0xFFFFFFFFu) break;
        dosSeek(handle, static_cast<int32_t>(static_cast<uint32_t>(next)), dosSeekFromStart);
    }
    // Behind an end marker this is the byte right after its two bytes; a walk
    // that ended otherwise starts the chain there all the same.
    reader.chainStart = reader.afterMarker == 0xFFFFFFFFu ? reader.afterMarker : reader.afterMarker + 1;
    reader.entries = found.entries;
    reader.fileSize = dosFileSize(handle);
    restartChain(reader);
    return found;
}
