// An archive as the extractors take it, walked once for a verb: the files
// (joined from their entries where a host record says so, else an entry's
// 8.3 path below its stored path), then the directories and links that host
// records describe, one at a time (extract/review_walk.h), so that a verb's
// memory is that of one file whatever the archive holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/host_record.h"
#include "extract/review_walk.h"
#include "pack/entry_decode.h"

// The walk over one archive file, with its two handles open on it.
struct ArchiveReview {
    std::string error;  // the file could not be read as an archive
    bool selfExtractor = false;
    uint32_t archiveOffset = 0;
    std::vector<uint8_t> buffer;
    std::unique_ptr<ReviewWalk> walk;
    ArchiveReview() = default;
    ArchiveReview(const ArchiveReview&) = delete;
    ArchiveReview& operator=(const ArchiveReview&) = delete;
    ~ArchiveReview();
};
// Finds the archive in `path` and starts the walk over it; `error` tells why
// when it cannot.
void openReview(const std::string& path, ArchiveReview& review);

// A read of the archive that failed, in the verbs' words.
std::string readErrorText(uint16_t dosError);
// Why an item is refused or broken, in the verbs' words.
std::string refusalText(const ReviewItem& item, ReviewRefusal refusal);
// A record that speaks for nothing, as a note.
std::string ignoredNote(const ReviewEvent& event);
// What the walk met beside the items once it has ended: a missing end
// marker, damaged or blocked records.
std::vector<std::string> endNotes(const ReviewWalk& walk);

// The entry of a reviewEntry event unpacked, every byte fed to `take`, and
// checked by its CRC-16 and, for a recorded file, its SHA-256. Empty when all
// is well, else why not; "stopped" when `take` refused a piece.
std::string unpackEntry(const ReviewWalk& walk, const ReviewEvent& entry, const TakeBytes& take);

// A name from the archive as it may be shown: control characters (those of
// ASCII and U+0080 to U+009F), which could drive a terminal, become '?';
// everything else (UTF-8 too) passes.
std::string shownName(const std::string& name);
