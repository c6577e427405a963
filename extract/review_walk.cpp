/*
 * The walk is a state machine that nextReview drives until it has one event to hand over. It reads
 * the archive's own records, then alternates between an entry header and that entry's records, and
 * plans the entry with planEntry once those records are done. After the last entry it restarts the
 * chain and goes through it again for directories and links. Events point into the walk's reader
 * and its single item, so their contents hold only until a later call overwrites them. startReview
 * must come first, and users may move the entry handle between calls but must leave the chain
 * handle where it was.
 */
#include "extract/review_walk.h"

#include <cstring>

#include "archive/path_rules.h"
#include "extract/decode_driver.h"
#include "platform/dos.h"
#if !defined(WLX_DOS)
#include "platform/host_tree.h"
#endif

namespace {

// Everything else starts as zero or null, so a caller sets just the fields its kind uses.
ReviewEvent eventOf(ReviewKind kind) {
    ReviewEvent e{};
    e.kind = kind;
    return e;
}

// The record's data copied into the walk's own place, so that the records
// met while the file's later entries are read cannot change it.
void takeRecordFields(ItemPlan& plan, const HostRecord& r) {
    const uint8_t* base = r.digests - hostRecordFixedSize;
    const char* text = reinterpret_cast<const char*>(base);
    uint32_t used = static_cast<uint32_t>(r.target - text) + r.targetLength;
    std::memcpy(plan.itemBytes, base, used);
    HostRecord& record = plan.item.record;
    // The whole record is copied first, with pointers still into the source; the three lines below
    // then turn them to this copy. In the other order the assignment would undo them.
    record = r;
    record.path = reinterpret_cast<const char*>(plan.itemBytes) + (r.path - text);
    record.target = reinterpret_cast<const char*>(plan.itemBytes) + (r.target - text);
    record.digests = plan.itemBytes + hostRecordFixedSize;
    plan.item.recorded = true;
}

// What an item without a sound record takes: the bits of a file the DOS
// program makes, and the header's time (local), where there is one.
HostAttributes plainAttributes(const EntryHeader* h) {
    // Without a header the time stays 0.
    HostAttributes a{0666, 0, 0};
#if !defined(WLX_DOS)
    if (h != nullptr) a.seconds = hostSecondsOfDosTime(h->date, h->time);
#else
    (void)h;
#endif
    return a;
}

// The entry's stored path and name, as the self-extractor with /P puts them
// together.
void notePlainPath(ItemPlan& plan, const ArchiveReader& reader) {
    const EntryHeader& h = reader.header;
    uint32_t n = static_cast<uint32_t>(std::strlen(reader.storedPath));
    std::memcpy(plan.plainPath, reader.storedPath, n);
    uint32_t name = entryNameLength(h);
    std::memcpy(plan.plainPath + n, h.name, name);
    // The buffer has 13 bytes beyond the stored path's size, room for an 8.3 name of 12 characters
    // and the NUL.
    plan.plainPath[n + name] = 0;
}

void takePlainPath(ItemPlan& plan) {
    // plainPath is rewritten for each entry, while the item must keep its first entry's path as
    // long as it lasts.
    std::memcpy(plan.itemPlainPath, plan.plainPath, sizeof plan.itemPlainPath);
    plan.item.record.path = plan.itemPlainPath;
    plan.item.record.pathLength = static_cast<uint32_t>(std::strlen(plan.itemPlainPath));
}

ReviewEvent entryEvent(ReviewWalk& w, uint32_t part, bool last, bool passedOver) {
    ReviewEvent e = eventOf(reviewEntry);
    e.item = &w.plan.item;
    e.header = &w.reader.header;
    e.dosPath = w.plan.plainPath;
    // The packed data begins where the entry handle stands after the header was read, so nothing
    // may move that handle before this event is made.
    e.dataPos = tellPosition(w.reader.entryHandle);
    e.part = part;
    e.last = last;
    e.passedOver = passedOver;
    return e;
}

ReviewEvent broken(ReviewWalk& w, ReviewRefusal refusal) {
    // Setting this makes planEntry pass over the item's remaining entries without another report.
    w.plan.broken = true;
    ReviewEvent e = eventOf(reviewItemBroken);
    e.item = &w.plan.item;
    e.refusal = refusal;
    return e;
}

// A recorded path the host cannot take is refused by both extractors,
// wherever they write, before any folder of it is made.
void refuseWhatTheHostCannotName(ReviewItem& item) {
#if !defined(WLX_DOS)
    // A refusal found earlier stands; this one is added only to an item that had none.
    if (item.refusal == refusalNone && item.recorded && !hostTreePathFits(item.record.path, item.record.pathLength)) {
        item.refusal = refusalNameTooLong;
    }
#else
    (void)item;
#endif
}

ReviewEvent plannedEntry(ReviewWalk& w) {
    PlannedEntry p = planEntry(w.plan, w.reader);
    // An entry that breaks its item gives this event alone, with no reviewEntry for it.
    if (p.broke != refusalNone) return broken(w, p.broke);
    return entryEvent(w, p.part, p.last, p.passedOver);
}

// A record that speaks for nothing, handed over: true.
bool ignoredRecord(const RecordEvent& r, ReviewEvent& out) {
    out = eventOf(reviewRecordIgnored);
    out.fileNumber = r.fileNumber;
    out.verdict = r.verdict;
    return true;
}

// A record met on the way: noted for the file it speaks for, or reported
// as speaking for nothing.
bool recordMet(ReviewWalk& w, const RecordEvent& r, ReviewEvent& out) {
    // During an entry's records the reader's file number is that entry's, so a record for it or
    // the one after is kept.
    if (noteRecordMet(w.plan.slots, w.reader.fileNumber, r)) return false;
    // Records on number 0 are not lost: the second pass over the chain hands them over as
    // directories and links.
    if (r.verdict == hostRecordForeign || r.fileNumber == 0) return false;
    return ignoredRecord(r, out);
}

// A directory or a link from a record on file number 0.
bool treeItem(ReviewWalk& w, const RecordEvent& r, ReviewEvent& out) {
    if (r.verdict == hostRecordForeign) return false;
    if (r.fileNumber != 0) {
        // Behind the entries a record for an entry the archive lacks; one
        // met among the entries' records was reported there.
        if (!w.reader.tail || r.fileNumber <= w.entriesMet || r.verdict == hostRecordNewer) return false;
        return ignoredRecord(r, out);
    }
    if (r.verdict == hostRecordNewer) {
        return ignoredRecord(r, out);
    }
    ReviewItem& item = w.plan.item;
    // The plan's one item serves the tree as well. By now no entries are outstanding, and the
    // reset keeps the last file's fields out of this one.
    item = ReviewItem{};
    if (r.verdict == hostRecordOk || r.verdict == hostRecordUnsafe) {
        takeRecordFields(w.plan, r.host);
        if (r.verdict == hostRecordUnsafe) item.refusal = refusalUnsafePath;
    } else {
        // What it was cannot be told.
        item.record.type = hostDirectory;
        item.record.attributes = plainAttributes(nullptr);
        item.recorded = true;
        item.refusal = r.oversized ? refusalOversizedRecord : refusalDamagedRecord;
    }
    item.record.entryCount = 0;
    refuseWhatTheHostCannotName(item);
    out = eventOf(reviewTreeItem);
    out.item = &item;
    return true;
}

}  // namespace

void clearItemPlan(ItemPlan& plan) {
    clearRecordSlots(plan.slots);
    // With no entries left to come, the next one planned starts a new item, which sets the
    // remaining fields itself.
    plan.left = 0;
    plan.broken = false;
}

PlannedEntry planEntry(ItemPlan& plan, const ArchiveReader& reader) {
    const EntryHeader& h = reader.header;
    ReviewItem& item = plan.item;
    // Once an entry's records are handled the reader's number has moved one past it: for entry 5
    // it is 6. planEntry must therefore not run before those records are done.
    uint16_t number = static_cast<uint16_t>(reader.fileNumber - 1);
    // Taken now, or (on a later part of a file) meaningless.
    const PendingRecord* p = takeRecord(plan.slots, number);
    notePlainPath(plan, reader);
    if (plan.left > 0) {
        // Braced initialisers run from left to right, so the part is worked out before `left`
        // drops. With 3 entries and 2 left, this is part 1 and `left` becomes 1; the next call
        // gives part 2, `left` 0 and `last` true.
        PlannedEntry e{item.record.entryCount - plan.left, --plan.left == 0, true, refusalNone};
        // Passed-over entries still count down `left`, so that the entry after the item's last one
        // begins a new item.
        if (plan.broken || item.refusal != refusalNone) return e;
        plan.sizes += h.unpackedSize;
        if (!methodSupported(h.method)) {
            item.method = h.method;
            e.broke = refusalUnsupportedMethod;
        } else if (!recordSizeHolds(item.record.size, plan.sizes, e.last)) {
            e.broke = refusalSizeDisagrees;
        }
        // Only a part that passed both tests clears `passedOver`; the others break the item from
        // here on.
        plan.broken = e.broke != refusalNone;
        e.passedOver = plan.broken;
        return e;
    }

    item = ReviewItem{};
    plan.broken = false;
    // An unsafe path still leaves a readable record, so its fields and entry count are used
    // although the item is refused.
    if (p != nullptr && (p->verdict == hostRecordOk || p->verdict == hostRecordUnsafe)) {
        takeRecordFields(plan, p->record);
        if (p->verdict == hostRecordUnsafe) item.refusal = refusalUnsafePath;
    } else {
        item.record.type = hostFile;
        item.record.attributes = plainAttributes(&h);
        item.record.entryCount = 1;
        takePlainPath(plan);
        item.recorded = p != nullptr;
        item.record.size = h.unpackedSize;
        if (p != nullptr) {
            // The claimed count makes the entries that follow part of the refused item, so they
            // are not taken for files of their own.
            item.record.entryCount = p->claimed;
            item.refusal = p->oversized ? refusalOversizedRecord : refusalDamagedRecord;
        } else if (!plainPathSafe(plan.plainPath)) {
            item.refusal = refusalUnsafePath;
        }
    }
    plan.sizes = h.unpackedSize;
    bool last = item.record.entryCount == 1;
    // A record whose size its first entry already belies is damaged, whatever
    // that entry's method.
    if (item.refusal == refusalNone && item.recorded && !recordSizeHolds(item.record.size, plan.sizes, last)) {
        item.refusal = refusalSizeDisagrees;
    }
    if (item.refusal == refusalNone && !methodSupported(h.method)) {
        item.refusal = refusalUnsupportedMethod;
        item.method = h.method;
    }
    refuseWhatTheHostCannotName(item);
    // The first entry is already dealt with here, so only the others remain to be counted down.
    plan.left = item.record.entryCount - 1;
    return PlannedEntry{0, last, item.refusal != refusalNone, refusalNone};
}

void rereadComments(ReviewWalk& w, const RecordsMark& mark,
                    void (*take)(void* context, const char* text, uint16_t length, bool end), void* context) {
    if (!mark.any) return;
    // Reading goes through a copy, so the mark itself does not change and can be used again.
    ArchiveReader r = mark.reader;
    r.hostSpace = nullptr;
    // The copy and the walk share one chain handle, and the walk's next read depends on its
    // position.
    uint32_t back = tellPosition(w.reader.chainHandle);
    dosSeek(r.chainHandle, static_cast<int32_t>(mark.at), dosSeekFromStart);
    for (RecordEvent e = nextRecord(r); e.kind != recordFileDone; e = nextRecord(r)) {
        if (e.kind == recordCommentText) take(context, e.text, e.length, false);
        if (e.kind == recordCommentEnd) take(context, nullptr, 0, true);
    }
    dosSeek(w.reader.chainHandle, static_cast<int32_t>(back), dosSeekFromStart);
}

bool startReview(ReviewWalk& w, uint32_t archiveOffset) {
    // The user fills in the handles and the text buffer before this call; the rest of the walk's
    // state is set here.
    w.reader.hostSpace = &w.space;
    w.archiveOffset = archiveOffset;
    w.dosError = 0;
    w.phase = reviewArchiveRecords;
    w.nextHeader = archiveOffset;
    w.entriesMet = 0;
    w.endMarker = false;
    w.trailing = 0;
    w.chainDamaged = false;
    w.chainBlocked = false;
    w.lastEntry = false;
    w.entryMark.any = false;
    clearItemPlan(w.plan);
    ChainFound found = findChain(w.reader, archiveOffset);
    if (found.dosError != 0) {
        w.dosError = found.dosError;
        // nextReview then answers with reviewEnd at once, so a user that loops until the end still
        // stops.
        w.phase = reviewDone;
        return false;
    }
    // This needs the chain already found, and it leaves the chain handle in place for the first
    // nextRecord.
    w.carriesRecords = chainCarriesHostRecords(w.reader);
    return true;
}

ReviewEvent nextReview(ReviewWalk& w) {
    // A `break` out of the switch means there is nothing to hand over yet, and the loop goes on in
    // whatever phase is now set.
    for (;;) {
        switch (w.phase) {
        case reviewArchiveRecords:
        case reviewEntryRecords: {
            RecordEvent r = nextRecord(w.reader);
            ReviewEvent out;
            switch (r.kind) {
            case recordFileDone:
                if (w.phase == reviewEntryRecords) {
                    w.phase = reviewEntries;
                    // The entry can be planned only now, because its host record and stored path
                    // may come anywhere among its records.
                    return plannedEntry(w);
                }
                w.phase = reviewEntries;
                break;
            case recordDamaged:
                w.chainDamaged = true;
                // A code of 0 must not wipe out a read error noted before.
                if (r.dosError != 0) w.dosError = r.dosError;
                break;
            case recordReadFailed:
                w.dosError = r.dosError;
                break;
            case recordCommentText:
                out = eventOf(reviewCommentText);
                out.text = r.text;
                out.length = r.length;
                out.fileNumber = w.reader.ahead.fileNumber;
                return out;
            case recordCommentEnd:
                out = eventOf(reviewCommentEnd);
                out.fileNumber = r.fileNumber;
                return out;
            case recordStoredPath:
                break;
            case recordHost:
                if (recordMet(w, r, out)) return out;
                break;
            }
            break;
        }
        case reviewEntries: {
            // The position of the next header did not fit in 32 bits, so nextHeader holds a
            // wrapped value and must not be used.
            if (w.lastEntry) {
                w.phase = reviewEntriesOver;
                break;
            }
            // The user may have read the entry's packed data since the last header, so the handle
            // can stand anywhere.
            dosSeek(w.reader.entryHandle, static_cast<int32_t>(w.nextHeader), dosSeekFromStart);
            uint32_t at = w.nextHeader;
            HeaderRead read = readEntryHeader(w.reader);
            if (read.dosError != 0) w.dosError = read.dosError;
            if (read.outcome == headerEntry) {
                ++w.entriesMet;
                // The sum is taken in 64 bits to catch an overflow: 0xFFFFFF00 plus 0x200 gives
                // 0x100000100, which would be cut to 0x100, a place near the file's start.
                uint64_t next = static_cast<uint64_t>(tellPosition(w.reader.entryHandle)) + w.reader.header.packedSize;
                // A next header beyond any position ends the walk after this entry.
                w.nextHeader = static_cast<uint32_t>(next);
                w.lastEntry = next > 0xFFFFFFFFu;
                // An entry without a path record would otherwise inherit the path of the one
                // before it.
                w.reader.storedPath[0] = 0;
                w.phase = reviewEntryRecords;
                // Past a file's records the reader holds the next record ahead:
                // when it is another file's, this entry has none.
                RecordsMark& m = w.entryMark;
                m.any = w.reader.chainState != chainAhead || w.reader.ahead.fileNumber == w.reader.fileNumber;
                if (m.any) {
                    // Reader and position are saved together before any of the entry's records is
                    // read; either alone would not bring back the same place in the chain.
                    m.reader = w.reader;
                    m.at = tellPosition(w.reader.chainHandle);
                }
            } else {
                w.endMarker = read.outcome == headerEnd;
                if (!w.endMarker) {
                    uint32_t size = dosFileSize(w.reader.entryHandle);
                    // The count starts where the header was expected, not where the search for one
                    // ended. With 900 expected in a file of 1,000 bytes it is 100; a position past
                    // the end gives 0.
                    w.trailing = at < size ? size - at : 0;
                }
                w.phase = reviewEntriesOver;
            }
            // The phase has already moved on, so the damage is reported first and the next call
            // continues with the entry's records or the end.
            if (read.resynchronised) {
                ReviewEvent out = eventOf(reviewHeaderDamage);
                out.skipped = read.skipped;
                out.beforeEntry = read.outcome == headerEntry;
                return out;
            }
            break;
        }
        case reviewEntriesOver:
            // What the chain still held for the entries was out of order or
            // for no entry.
            w.chainBlocked = !chainEnded(w.reader);
            restartChain(w.reader);
            w.phase = reviewTree;
            // A record that claims 3 entries when the archive ends after 2 leaves 1 here. The item
            // is reported as cut short unless it was refused or broken already. The phase is set
            // above, so the walk goes on with the tree after that event.
            if (w.plan.left > 0) {
                w.plan.left = 0;
                if (!w.plan.broken && w.plan.item.refusal == refusalNone) return broken(w, refusalCutShort);
            }
            break;
        case reviewTree: {
            RecordEvent r = nextChainRecord(w.reader);
            if (r.kind == recordFileDone) {
                w.phase = reviewDone;
                break;
            }
            ReviewEvent out;
            // Other kinds of record are passed over in this pass, since it looks for directories,
            // links and leftover host records.
            if (r.kind == recordHost && treeItem(w, r, out)) return out;
            break;
        }
        case reviewDone:
            // The phase stays as it is, so further calls keep returning reviewEnd.
            return eventOf(reviewEnd);
        }
    }
}
