/*
 * Opens an archive for a walk over its items and puts what the walk reports into strings for the
 * verbs. Callers check `error` after openReview, since on failure `walk` may be null or only
 * partly set up. The walk's reader uses the buffer and the two handles that ArchiveReview holds,
 * so the review must outlive the walk's use. unpackEntry decodes through the entry handle and
 * hands the bytes to the caller's `take`.
 */
#include "pack/unix_items.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "extract/listing_text.h"
#include "extract/review_check.h"
#include "extract/sha256.h"
#include "pack/archive_locator.h"
#include "platform/dos.h"

ArchiveReview::~ArchiveReview() {
    if (walk == nullptr) return;
    if (walk->reader.entryHandle != noHandle) dosClose(walk->reader.entryHandle);
    if (walk->reader.chainHandle != noHandle) dosClose(walk->reader.chainHandle);
}

void openReview(const std::string& path, ArchiveReview& review) {
    review.error = locateArchive(path, review.archiveOffset, review.selfExtractor);
    if (!review.error.empty()) return;
    // The host layer takes DOS paths; an absolute host path has no drive
    // prefix to be mistaken for one.
    char full[PATH_MAX];
    if (realpath(path.c_str(), full) == nullptr) {
        review.error = std::strerror(errno);
        return;
    }
    review.walk.reset(new ReviewWalk);
    ReviewWalk& w = *review.walk;
    w.reader = ArchiveReader{};
    // Both are marked before the first open: if the second open fails, the destructor closes just
    // the one that succeeded.
    w.reader.entryHandle = w.reader.chainHandle = noHandle;
    // One handle walks the entries, the other the chain, as in a run.
    for (uint16_t* handle : {&w.reader.chainHandle, &w.reader.entryHandle}) {
        DosResult opened = dosOpenReadOnly(full);
        if (!opened.ok) {
            review.error = "cannot open (DOS error " + std::to_string(opened.value) + ")";
            return;
        }
        *handle = opened.value;
    }
    if (review.archiveOffset > dosFileSize(w.reader.entryHandle)) {
        review.error = "the bound archive offset lies beyond the end of the file";
        return;
    }
    review.buffer.resize(decodeBufferLimit);  // comments come in chunks of it, as in the largest run
    w.reader.buffer = review.buffer.data();
    // The size must fit 16 bits: a `decodeBufferLimit` of 65536 would become 0 here.
    w.reader.bufferSize = static_cast<uint16_t>(review.buffer.size());
    if (!startReview(w, review.archiveOffset)) review.error = readErrorText(w.dosError);
}

std::string readErrorText(uint16_t dosError) {
    char text[40];
    std::snprintf(text, sizeof text, reviewReadErrorFormat, dosError);
    return text;
}

std::string refusalText(const ReviewItem& item, ReviewRefusal refusal) {
    char text[96];
    reviewRefusalText(item, refusal, text, sizeof text);
    return text;
}

std::string ignoredNote(const ReviewEvent& e) {
    if (e.verdict == hostRecordNewer) return "a host record of a later version was ignored";
    if (e.fileNumber == 0) return "a host record that speaks for nothing was ignored";
    return "a host record for entry " + std::to_string(e.fileNumber) + " that speaks for no entry of its own was ignored";
}

std::vector<std::string> endNotes(const ReviewWalk& w) {
    std::vector<std::string> notes;
    // The lambda captures nothing and gets the vector through `to`; each text is copied into a
    // string of its own, so it need not outlive the call.
    reviewEndNotes(w, [](void* to, const char* text) { static_cast<std::vector<std::string>*>(to)->push_back(text); },
                   &notes);
    return notes;
}

std::string unpackEntry(const ReviewWalk& w, const ReviewEvent& e, const TakeBytes& take) {
    Sha256 hash;
    sha256Start(hash);
    DecodeOutcome r = decodeAt(w.reader.entryHandle, e.dataPos, *e.header, &hash, take);
    // The hash covers only part of the entry here, so no checks are made; the caller knows why its
    // `take` refused and puts that reason in place of "stopped".
    if (r.end == DecodeEnd::writeFailed) return "stopped";
    uint8_t digest[hostDigestSize];
    sha256Finish(hash, digest);
    char fault[256];
    reviewDecodeFault(e, r, e.item->recorded ? digest : nullptr, false, fault, sizeof fault);
    return fault;
}

std::string shownName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        size_t control = listingControlLength(name.data() + i, name.size() - i);
        out += control != 0 ? '?' : name[i];
        // A control character of several bytes gives one '?': U+0085 is C2 85, length 2, so one
        // byte is skipped here and the loop's own step passes the other.
        if (control > 1) i += control - 1;
    }
    return out;
}
