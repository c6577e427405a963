/*
 * An entry is checked by decoding it without keeping its bytes and turning the outcome into a line
 * of text. reviewCheckEntry leads: an entry without a host record is first measured against the
 * file's length, then the data is decoded with its SHA-256 taken where a record exists, and
 * reviewDecodeFault words the first fault found. An empty text is the sign of success, so each
 * function that fills a fault buffer starts by emptying it. The refusal texts and end notes need
 * no decoding and work from the walk's results alone.
 */
#include "extract/review_check.h"

#if !defined(WLX_DOS)

#include <cstdio>
#include <cstring>

#include "extract/sha256.h"
#include "platform/dos.h"

void reviewRefusalText(const ReviewItem& item, ReviewRefusal refusal, char* out, size_t size) {
    const char* text = "";
    switch (refusal) {
    case refusalNone: break;
    case refusalUnsafePath: text = item.recorded ? "unsafe path in its host record" : "unsafe path"; break;
    case refusalDamagedRecord: text = "damaged host record"; break;
    case refusalOversizedRecord: text = "oversized host record"; break;
    case refusalSizeDisagrees: text = "its entries do not add up to the size in its host record"; break;
    case refusalUnsupportedMethod:
        // This text carries a number, so it is written here and skips the common print at the end.
        std::snprintf(out, size, "compression type %u not supported", static_cast<unsigned>(item.method));
        return;
    case refusalCutShort: text = "host record for entries the archive does not hold"; break;
    case refusalNameTooLong: text = "File name too long"; break;
    }
    std::snprintf(out, size, "%s", text);
}

namespace {

struct EntryRead {
    uint16_t handle;
};

DosResult readPacked(void* context, uint8_t* into, uint16_t count) {
    return dosRead(static_cast<EntryRead*>(context)->handle, into, count);
}

// The check needs only the CRC and the hash, both taken during decoding, so the unpacked bytes can
// go.
uint16_t dropBytes(void*, const uint8_t*, uint16_t) { return 0; }

void hexOf(const uint8_t* bytes, size_t count, char* out) {
    // Each step writes two digits and a NUL that the next step overwrites, so `out` needs 2 *
    // count + 1 bytes.
    for (size_t i = 0; i < count; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

}  // namespace

void reviewCutShortFault(const ReviewWalk& walk, const ReviewEvent& e, char* fault, size_t size) {
    fault[0] = 0;
    uint32_t fileSize = dosFileSize(walk.reader.entryHandle);
    // A data position at or past the file's end counts as 0 bytes present instead of wrapping
    // round. With a file of 1,000 bytes, data at 900 and a packed size of 300, the text says 100
    // of 300.
    uint32_t present = fileSize > e.dataPos ? fileSize - e.dataPos : 0;
    if (present < e.header->packedSize) {
        std::snprintf(fault, size, "packed data cut short (%u of %u bytes)", present, e.header->packedSize);
    }
}

void reviewDecodeFault(const ReviewEvent& e, const DecodeOutcome& r, const uint8_t* digest, bool plain, char* fault,
                       size_t size) {
    const ReviewItem& item = *e.item;
    const EntryHeader& h = *e.header;
    fault[0] = 0;
    if (plain) {
        // The cause is tested before its effect: data that was not read whole or ran over would
        // usually fail the CRC too, and a mismatch would then hide the real reason.
        if (r.end == DecodeEnd::readFailed) {
            std::snprintf(fault, size, "read error in the archive");
        } else if (r.end == DecodeEnd::overran) {
            std::snprintf(fault, size, "unpacks to more than the %u bytes its header gives", h.unpackedSize);
        } else if (r.crc != h.crc) {
            std::snprintf(fault, size, "CRC mismatch (header %04X, data %04X)", h.crc, r.crc);
        }
        return;
    }
    // A part of a file that several entries hold is named.
    char part[32] = "";
    // The name is printed by its length, so it needs no NUL behind it. A file of one entry gets no
    // such addition, as the item's own name already tells which it is.
    if (item.record.entryCount > 1) std::snprintf(part, sizeof part, " (in %.*s)", static_cast<int>(entryNameLength(h)), h.name);
    if (r.end == DecodeEnd::readFailed) {
        std::snprintf(fault, size, "read error in the archive%s", part);
    } else if (r.cutShort) {
        std::snprintf(fault, size, "the archive ends inside its data%s", part);
    } else if (r.end == DecodeEnd::overran || r.crc != h.crc) {
        std::snprintf(fault, size, "CRC mismatch, file damaged%s", part);
    } else if (digest != nullptr) {
        // Digests stand one after another, 32 bytes for each entry in order, so part 2 has its
        // digest at byte 64.
        const uint8_t* recorded = item.record.digests + e.part * 32;
        if (std::memcmp(digest, recorded, 32) != 0) {
            char want[65], got[65];
            hexOf(recorded, 32, want);
            hexOf(digest, 32, got);
            std::snprintf(fault, size, "SHA-256 mismatch, file damaged%s (recorded %s, data %s)", part, want, got);
        }
    }
}

void reviewCheckEntry(const ReviewWalk& walk, const ReviewEvent& e, const DecodeBuffers& buffers, char* fault,
                      size_t size) {
    const ReviewItem& item = *e.item;
    const EntryHeader& h = *e.header;
    if (!item.recorded) {
        // An entry with a record skips this test; its missing data shows up as `cutShort` after
        // decoding.
        reviewCutShortFault(walk, e, fault, size);
        if (fault[0] != 0) return;
    }
    Sha256 hash;
    sha256Start(hash);
    uint16_t handle = walk.reader.entryHandle;
    // The handle is the walk's own. Moving it does no harm, since the walk seeks to the next
    // header by itself before reading on.
    dosSeek(handle, static_cast<int32_t>(e.dataPos), dosSeekFromStart);
    EntryRead from{handle};
    // A large entry's SHA-256 on a thread of the driver's own, as a run takes it.
    DecodeJob job{h.method, h.packedSize, h.unpackedSize, item.recorded ? &hash : nullptr, true};
    DecodeOutcome r = decodeEntry(job, buffers, DecodeIo{&from, readPacked, dropBytes, nullptr});
    uint8_t digest[32];
    // The hash is finished even after a failed decode, but the digest is compared only once the
    // read, the length and the CRC have passed.
    if (item.recorded) sha256Finish(hash, digest);
    reviewDecodeFault(e, r, item.recorded ? digest : nullptr, !item.recorded, fault, size);
}

// The notes are independent, so one walk can give several. They share a local buffer: `note` must
// use or copy its text before it returns.
void reviewEndNotes(const ReviewWalk& w, void (*note)(void* context, const char* text), void* context) {
    char text[96];
    if (!w.endMarker) {
        std::snprintf(text, sizeof text, "no end marker: %u bytes at the end hold no valid entry header", w.trailing);
        note(context, text);
    }
    if (w.chainDamaged) note(context, "damaged extended record header skipped");
    if (w.chainBlocked) note(context, "extended records out of order or for no entry were not read");
    if (w.dosError != 0) {
        std::snprintf(text, sizeof text, reviewReadErrorFormat, w.dosError);
        note(context, text);
    }
}

#endif
