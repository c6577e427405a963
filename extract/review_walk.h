// The walk that reviews an archive as the extractors take it, for listing,
// testing and extracting it from outside a self-extractor: one pass over the
// entries with the chain beside them, as the self-extractor's run makes it,
// the record rules applied (extract/record_rules.h), then the chain once
// more for the directories and links. It hands over one thing at a time, so
// that memory stays that of one file's records whatever the archive holds.
// It prints nothing; its user turns what it hands over into lines, checks
// and files.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "extract/record_rules.h"

enum ReviewRefusal : uint8_t {
    refusalNone,
    refusalUnsafePath,         // the path would leave the destination or holds what no name may
    refusalDamagedRecord,      // its host record does not hold together
    refusalOversizedRecord,    // its host record is larger than any of ours can be
    refusalSizeDisagrees,      // its entries' sizes are not its record's size
    refusalUnsupportedMethod,  // an entry of it has a method no extractor has
    refusalCutShort,           // the archive's entries end before its last one
    refusalNameTooLong,        // its record's path is deeper or longer than the host takes
};

// A file (one entry, or the entries a record joins), a directory or a link,
// as both extractors and the listing take it. `record` is its host record;
// for an item that no sound record describes it is made from its first
// entry: a file (a directory when even that is unknown, from a damaged
// record behind the entries) whose path is the entry's stored path and name
// (code page 437, '\' between components; empty behind the entries), with
// bits 0666, the header's time, the unpacked size, one entry (as many as a
// damaged record claims) and no digests.
struct ReviewItem {
    HostRecord record;
    bool recorded;        // a host record describes it, sound or not
    ReviewRefusal refusal;
    uint8_t method;       // the unsupported method, for refusalUnsupportedMethod
};

// Whether the item's record holds together: its path is then a host path
// (UTF-8, '/' between components).
inline bool reviewRecordSound(const ReviewItem& item) {
    return item.recorded && item.refusal != refusalDamagedRecord && item.refusal != refusalOversizedRecord;
}

// The planning of an archive's items from its entries, by the record rules:
// the item each entry belongs to, and whether that item is refused, or
// breaks at the entry. The review walk plans through it, and so does the
// self-extractor's run, which reads the archive itself. Large (two records
// and the one at hand).
struct ItemPlan {
    ReviewItem item;   // the item at hand
    uint32_t left;     // its entries still to come
    uint64_t sizes;    // its entries' unpacked sizes so far
    bool broken;       // it broke, or its user gave it up: its later entries are passed over
    RecordSlots slots;
    uint8_t itemBytes[hostRecordDataLimit];
    char plainPath[sizeof(ArchiveReader::storedPath) + 13];      // the entry at hand's stored path and name
    char itemPlainPath[sizeof(ArchiveReader::storedPath) + 13];  // the item's first entry's
};

// What the entry at hand is to its item.
struct PlannedEntry {
    uint32_t part;        // its index within the item
    bool last;            // the item's last
    bool passedOver;      // the item is refused or broken
    ReviewRefusal broke;  // the item breaks at this entry (refusalNone: it does not)
};

void clearItemPlan(ItemPlan& plan);
// The entry that `reader` has just read, once its records are handled (the
// host records among them noted in plan.slots): a part of the item at hand,
// or the first of a new one.
PlannedEntry planEntry(ItemPlan& plan, const ArchiveReader& reader);

enum ReviewKind : uint8_t {
    reviewCommentText,  // a chunk of a comment: fileNumber 0 the archive's, n entry n's
    reviewCommentEnd,
    reviewHeaderDamage, // damage among the entry headers: `skipped` bytes before the next header
    reviewEntry,        // an entry, as a part of `item`
    reviewItemBroken,   // the item at hand turned out unsound after its first entry (`refusal`)
    reviewTreeItem,     // a directory or a link
    reviewRecordIgnored,// a record of ours that speaks for nothing (newer, out of place, a second one)
    reviewEnd,
};

struct ReviewEvent {
    ReviewKind kind;
    const ReviewItem* item;  // reviewEntry, reviewItemBroken, reviewTreeItem
    // reviewEntry: the entry's header and the position of its packed data;
    // its index within the item and whether it is the item's last; whether
    // it belongs to an item that is refused or broken.
    const EntryHeader* header;
    const char* dosPath;  // its stored path and 8.3 name
    uint32_t dataPos;
    uint32_t part;
    bool last;
    bool passedOver;
    // reviewHeaderDamage: the bytes skipped, and whether an entry (not the
    // end marker) was found behind them.
    uint32_t skipped;
    bool beforeEntry;
    // reviewCommentText.
    const char* text;
    uint16_t length;
    uint16_t fileNumber;  // reviewCommentText, reviewCommentEnd, reviewRecordIgnored
    ReviewRefusal refusal;  // reviewItemBroken
    HostRecordVerdict verdict;  // reviewRecordIgnored
};

// Where the records of an entry begin in the chain: the reader as it stood
// there, for a second reading of the entry's comments, which come before it
// and are shown behind it.
struct RecordsMark {
    ArchiveReader reader;
    uint32_t at;  // the chain handle's position
    bool any;     // records of the entry may follow
};

enum ReviewPhase : uint8_t {
    reviewArchiveRecords,
    reviewEntries,
    reviewEntryRecords,
    reviewEntriesOver,
    reviewTree,
    reviewDone,
};

// Everything the walk holds; large (two records and the one at hand), so
// that its user keeps it where memory is plentiful.
struct ReviewWalk {
    // Lent by the user: two handles on the archive's file and a buffer of
    // at least 1,024 bytes for comment text.
    ArchiveReader reader;
    uint32_t archiveOffset;
    uint16_t dosError;  // a read that failed, which ended the walk

    ReviewPhase phase;
    bool carriesRecords;   // a host record of ours stands in the chain
    uint32_t nextHeader;
    bool lastEntry;        // no header can follow the one read last
    uint32_t entriesMet;
    bool endMarker;        // the entries ended at the end marker
    uint32_t trailing;     // bytes behind the last entry that hold no header (no end marker)
    bool chainDamaged;     // a bad record header was met
    bool chainBlocked;     // records were left unread: out of order, or for no entry

    // The item at hand.
    ItemPlan plan;
    HostRecordSpace space;
    RecordsMark entryMark;  // the records of the entry read last
};

// Sets the walk up on the archive at `archiveOffset`: the chain found, and
// whether it carries host records decided by walking it. False when a read
// failed (dosError).
bool startReview(ReviewWalk& walk, uint32_t archiveOffset);
ReviewEvent nextReview(ReviewWalk& walk);

// The comments among the records `mark` points at, read once more through
// the walk's buffer (host records passed over): each chunk handed to `take`,
// and each comment's end as a call without text (`end`). The chain handle is
// put back where it stood, so that the walk goes on as before.
void rereadComments(ReviewWalk& walk, const RecordsMark& mark,
                    void (*take)(void* context, const char* text, uint16_t length, bool end), void* context);
