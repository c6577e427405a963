/*
 * Lists and tests an archive by pulling events from a review walk and turning them into text for
 * the caller's sink. Both entry points build one output line at a time in a shared buffer, which
 * also serves for notes, so a line has to be ended before a note is begun. Listing goes over the
 * chain twice, first to measure column widths and then, after a restart, to print. Testing goes
 * over it once, decodes what the walk has not passed over and gives a file one verdict however
 * many entries hold it. Archives with host records are shown by recorded items, others by their
 * stored entries.
 */
#include "extract/inspection.h"

#if !defined(WLX_DOS)

#include <cstdio>
#include <cstring>

#include "archive/host_record.h"
#include "extract/listing_text.h"
#include "extract/review_check.h"
#include "platform/dos.h"
#include "platform/host.h"

// Takes the host form of the path, or the path itself cut to the buffer when it cannot be
// converted, and joins its parts with '/'. A "." part is dropped unless it is the last, so A\.\B
// becomes A/B. A '/' is written only for a separator already read, so the result is never longer
// than `host` and `out` needs at most hostPathSize bytes.
void hostPathOf(const char* dosPath, char* out) {
    char host[hostPathSize];
    if (!dosArchiveName(dosPath, host, sizeof host)) std::snprintf(host, sizeof host, "%s", dosPath);
    size_t n = 0;
    for (const char* part = host;;) {
        const char* end = part;
        while (*end != 0 && *end != '/' && *end != '\\') ++end;
        size_t length = static_cast<size_t>(end - part);
        // The last part is kept even when it is ".", so that a path of "." alone does not come out
        // empty.
        if (*end == 0 || length != 1 || part[0] != '.') {
            if (n != 0) out[n++] = '/';
            std::memcpy(out + n, part, length);
            n += length;
        }
        if (*end == 0) break;
        part = end + 1;
    }
    out[n] = 0;
}

// The name is not copied for a sound record: `path` then points at the record's text and is good
// only as long as that is, and `length` marks its end. Otherwise `path` may point into
// `name.host`, so an ItemName must be filled where it is used; a copy would still point into the
// first one.
void itemNameOf(const ReviewItem& item, ItemName& name) {
    name.host[0] = 0;
    const HostRecord& r = item.record;
    if (reviewRecordSound(item)) {
        name.path = r.path;
        name.length = r.pathLength;
        return;
    }
    char dosPath[sizeof(ArchiveReader::storedPath) + 16];
    // Cuts an overlong path to what fits with its NUL, since the record was not found sound and
    // its length cannot be relied on.
    uint32_t n = r.pathLength < sizeof dosPath - 1 ? r.pathLength : static_cast<uint32_t>(sizeof dosPath - 1);
    if (n != 0) std::memcpy(dosPath, r.path, n);  // a damaged record behind the entries has no path
    dosPath[n] = 0;
    if (n == 0) {
        name.path = "(a directory or link)";
    } else {
        hostPathOf(dosPath, name.host);
        name.path = name.host;
    }
    name.length = static_cast<uint32_t>(std::strlen(name.path));
}

namespace {

// ---- Lines

// The line being made; handed to the sink at its end, or in pieces when it
// outgrows the buffer. A note is made in the same place and cut at its end.
struct Line {
    const InspectSink* sink;
    // Goes to the sink with each piece of the line and is cleared only by endLine, so it has to be
    // set before the first text of a line.
    bool fault;
    size_t length;
    char text[1024];
};

void flush(Line& l) {
    if (l.length != 0) l.sink->text(l.sink->context, l.text, l.length, l.fault);
    l.length = 0;
}

// Flushes while one byte is still free, which leaves note() room for its NUL. The cut can fall
// anywhere, even inside a UTF-8 character, so a sink has to join the pieces of a line as bytes.
void put(Line& l, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (l.length + 1 >= sizeof l.text) flush(l);
        l.text[l.length++] = text[i];
    }
}

void put(Line& l, const char* text) { put(l, text, std::strlen(text)); }

void blanks(Line& l, size_t count) {
    for (size_t i = 0; i < count; ++i) put(l, " ", 1);
}

void endLine(Line& l) {
    put(l, "\n", 1);
    flush(l);
    l.fault = false;
}

// Right-aligns the number in `width`. A longer number is written whole and pushes the rest of the
// line to the right; width 0 means no padding. The 20 digits of the largest 64-bit value fit the
// buffer.
void putNumber(Line& l, uint64_t value, size_t width) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    if (static_cast<size_t>(n) < width) blanks(l, width - static_cast<size_t>(n));
    put(l, digits, static_cast<size_t>(n));
}

// Text of the archive's own (code page 437): every byte as the character it
// is on DOS, control bytes as their symbols, so that it cannot drive a
// terminal.
void putDos(Line& l, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            put(l, text + i, 1);
        } else {
            // NUL gets a symbol of its own here; the other bytes outside printable ASCII go
            // through the code page table.
            put(l, ch == 0 ? "\xe2\x90\x80" : hostCp437Utf8(ch));
        }
    }
}

void putDos(Line& l, const char* text) { putDos(l, text, std::strlen(text)); }

// DOS text padded with blanks to `width` characters.
void putDosPadded(Line& l, const char* text, size_t width) {
    // Counting bytes is right here although the output is UTF-8: a code page 437 byte shows as one
    // character, however many bytes that takes. Text wider than the column is not cut.
    size_t length = std::strlen(text);
    putDos(l, text, length);
    if (length < width) blanks(l, width - length);
}

// A name that is UTF-8: its control characters (of ASCII and U+0080 to
// U+009F), which could drive a terminal, as '?'.
void putShown(Line& l, const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // The length covers the whole control character, so one of two bytes gives a single '?'.
        // The loop's own step accounts for the first byte, hence the skip of one less.
        size_t control = listingControlLength(name + i, length - i);
        put(l, control != 0 ? "?" : name + i, 1);
        if (control > 1) i += control - 1;
    }
}

// Hands over the buffer as a NUL-terminated note instead of a line, without a line end. Setting
// the length to 0 keeps the same text from being flushed as a line later. A sink without a note
// function drops it.
void note(Line& l) {
    l.text[l.length] = 0;
    l.length = 0;
    if (l.sink->note != nullptr) l.sink->note(l.sink->context, l.text);
}

void putRefusal(Line& l, const ReviewItem& item, ReviewRefusal refusal) {
    if (refusal == refusalNone) return;
    char why[96];
    reviewRefusalText(item, refusal, why, sizeof why);
    put(l, "  (");
    put(l, why);
    put(l, ")");
}

// ---- Comments

// A comment's text as it comes: its lines behind `indent`, a CR LF as one
// line end, nothing from its first NUL on; the label's line in front.
struct CommentOut {
    Line* line;
    const char* label;
    const char* indent;
    // Set once the label is out. While it is set the comment still lacks its end, which
    // showComments uses to close one that was cut off.
    bool open;
    // A CR held back until the next byte shows whether it belongs to a CR LF. It is kept here, not
    // in a local, because the LF may come in the next piece of text.
    bool carriageReturn;
    bool stopped;
};

void openComment(CommentOut& c) {
    if (c.open) return;
    c.open = true;
    put(*c.line, c.label);
    endLine(*c.line);
    put(*c.line, c.indent);
}

// May be called many times for one comment. For "A", CR, LF, "B" the CR is held, the LF ends the
// line and puts the indent, and B follows it. A CR before anything but LF is shown as its symbol.
// After a NUL the rest is ignored, in later pieces too, until commentEnd resets the state.
void commentText(CommentOut& c, const char* text, size_t length) {
    openComment(c);
    for (size_t i = 0; i < length && !c.stopped; ++i) {
        char ch = text[i];
        if (c.carriageReturn && ch != '\n') putDos(*c.line, "\r", 1);
        c.carriageReturn = false;
        if (ch == 0) {
            c.stopped = true;
        } else if (ch == '\r') {
            c.carriageReturn = true;
        } else if (ch == '\n') {
            endLine(*c.line);
            put(*c.line, c.indent);
        } else {
            putDos(*c.line, &ch, 1);
        }
    }
}

void commentEnd(CommentOut& c) {
    // Opens a comment that had no text, so that an empty one still shows its label.
    openComment(c);
    if (c.carriageReturn && !c.stopped) putDos(*c.line, "\r", 1);
    endLine(*c.line);
    c.open = c.carriageReturn = c.stopped = false;
}

void takeEntryComment(void* context, const char* text, uint16_t length, bool end) {
    CommentOut& c = *static_cast<CommentOut*>(context);
    if (end) {
        commentEnd(c);
    } else {
        commentText(c, text, length);
    }
}

// ---- The listing

struct Lister {
    const ListOptions* o;
    ReviewWalk* walk;
    Line line;
    bool records;
    size_t pathWidth, dosWidth;
    // `titled`: the column headings are out. `failed`: a note was given, which becomes the
    // listing's result. `shown`: the recorded file at hand has had its turn, so its later entries
    // or a break add no second line.
    bool titled, failed, shown;
    uint64_t count, packedTotal, unpackedTotal, bytes, faulty;
    // Bytes skipped ahead of the next entry, held until that entry comes because the note names
    // it.
    uint32_t skipped;
    RecordsMark firstMark;  // its first entry's records
    char entries[sizeof(ArchiveReader::storedPath) + 32];  // the 8.3 entries that hold it
};

void listNote(Lister& l) {
    note(l.line);
    l.failed = true;
}

void noteEndNote(void* lister, const char* text) {
    Lister& l = *static_cast<Lister*>(lister);
    put(l.line, text);
    listNote(l);
}

// The 8.3 entries of a file: its first, and "..LAST" when there are more.
void noteEntries(char* entries, size_t size, const ReviewEvent& e) {
    // Builds the text over several events: DIR\A.001 is stored at part 0, and a last part named
    // A.003 makes it DIR\A.001..A.003. A file of one entry gets no suffix, and a file that breaks
    // off keeps its first name alone. The entry's name field is printed by length, not up to a
    // NUL.
    if (e.part == 0) std::snprintf(entries, size, "%s", e.dosPath);
    if (e.part > 0 && e.last) {
        size_t n = std::strlen(entries);
        std::snprintf(entries + n, size - n, "..%.*s", static_cast<int>(entryNameLength(*e.header)),
                      reinterpret_cast<const char*>(e.header->name));
    }
}

// The columns of an archive without host records: an 8.3 name and a
// blank, the stored path (as wide as the longest), the method, then the
// packed and unpacked sizes (11 each) and the ratio (8), all right-aligned.
constexpr size_t nameColumn = entryNameLimit + 1;
constexpr size_t methodColumn = 6;

void putSizes(Line& line, uint64_t packed, uint64_t unpacked) {
    char ratio[24];
    putNumber(line, packed, 11);
    putNumber(line, unpacked, 11);
    listingRatio(packed, unpacked, ratio);
    blanks(line, std::strlen(ratio) < 8 ? 8 - std::strlen(ratio) : 0);
    put(line, ratio);
}

void header(Lister& l) {
    Line& line = l.line;
    if (l.records) {
        // Each heading ends over the end of its column (the mode is 10 wide, the
        // size right-aligned in 15).
        put(line, "Mode                 Size  Modified             ");
        if (l.o->verbose) {
            put(line, "8.3");
            // The 3 characters of "8.3" and these blanks make dosWidth + 2, the width showItem
            // gives the column: with a dosWidth of 12, 3 + 11 = 14. measure starts dosWidth at 3,
            // so the count cannot wrap below zero.
            blanks(line, l.dosWidth - 1);
        }
        put(line, "Name");
    } else {
        putDosPadded(line, "Name", nameColumn);
        putDosPadded(line, "Path", l.pathWidth + 1);
        // With their leading blanks, Packed and Unpacked take 11 characters and Ratio takes 8,
        // matching putSizes; change them together.
        put(line, "Method     Packed   Unpacked   Ratio  Date        Time      CRC");
    }
    endLine(line);
}

void heading(Lister& l) {
    if (l.titled) return;
    l.titled = true;
    header(l);
}

// Quiet titles only the items it shows.
void title(Lister& l) {
    // Under quiet the headings wait until a line is really shown, and showItem and showPlainEntry
    // then ask for them themselves.
    if (!l.o->quiet) heading(l);
}

void showComments(Lister& l, const RecordsMark& mark) {
    CommentOut c{&l.line, "  comment:", "    ", false, false, false};
    // Reads the comments again from the marked records, so nothing has to be stored while the walk
    // goes on. Without a comment the callback never opens `c` and nothing is printed.
    rereadComments(*l.walk, mark, takeEntryComment, &c);
    if (c.open) commentEnd(c);
}

// A file, directory or link of an archive with host records; false when it
// is not among those asked for.
bool showItem(Lister& l, const ReviewItem& item, ReviewRefusal refusal) {
    ItemName name;
    itemNameOf(item, name);
    // Selection comes before the counting, so an item not asked for adds nothing to the totals and
    // cannot fail the listing, even when it is refused.
    if (l.o->selects != nullptr && !l.o->selects(l.o->selectsContext, name.path, name.length)) return false;
    // A damaged or refused item is a failure of the listing too; quiet shows
    // such items alone.
    if (refusal != refusalNone) ++l.faulty;
    if (!l.o->quiet || refusal != refusalNone) {
        heading(l);
        Line& line = l.line;
        const HostRecord& r = item.record;
        char mode[11], when[32];
        listingModeText(r.type, r.attributes.mode, mode);
        listingLocalTime(r.attributes.seconds, when);
        put(line, mode);
        if (r.type == hostFile) {
            putNumber(line, r.size, 15);
        } else {
            // 14 blanks and the "-" fill the 15 characters that a file's size takes.
            blanks(line, 14);
            put(line, "-");
        }
        put(line, "  ");
        put(line, when);
        put(line, "  ");
        if (l.o->verbose) {
            const char* dos = r.type == hostFile ? l.entries : "-";
            size_t width = std::strlen(dos);
            putDos(line, dos);
            blanks(line, l.dosWidth + 2 > width ? l.dosWidth + 2 - width : 1);
        }
        putShown(line, name.path, name.length);
        if (r.type == hostDirectory) put(line, "/");
        if (r.type == hostSymlink) {
            put(line, " -> ");
            putShown(line, r.target, r.targetLength);
        }
        putRefusal(line, item, refusal);
        endLine(line);
    }
    // Items that quiet hides are still counted, and their bytes with them, so the closing totals
    // cover all that was selected.
    ++l.count;
    if (item.record.type == hostFile) l.bytes += item.record.size;
    return true;
}

// An entry of an archive without host records, and its comments.
void showPlainEntry(Lister& l, const ReviewEvent& e) {
    const EntryHeader& h = *e.header;
    char host[hostPathSize];
    hostPathOf(e.dosPath, host);
    // The selection sees the path in host form, with '/', while the line below prints the stored
    // DOS path.
    if (l.o->selects != nullptr && !l.o->selects(l.o->selectsContext, host, static_cast<uint32_t>(std::strlen(host)))) {
        return;
    }
    ++l.count;
    l.packedTotal += h.packedSize;
    l.unpackedTotal += h.unpackedSize;
    // A refused entry fails the listing, and quiet shows it alone.
    bool refused = e.item->refusal != refusalNone;
    if (refused) ++l.faulty;
    if (l.o->quiet && !refused) return;
    heading(l);
    Line& line = l.line;
    char name[entryNameLimit + 1], method[8], stamp[32];
    std::memcpy(name, h.name, entryNameLimit);
    // The name field need not hold a NUL, so the copy is one byte longer and is ended at the
    // name's real length.
    name[entryNameLength(h)] = 0;
    putDosPadded(line, name, nameColumn);
    putDosPadded(line, l.walk->reader.storedPath, l.pathWidth + 1);
    listingMethodText(h.method, method);
    putDosPadded(line, method, methodColumn);
    putSizes(line, h.packedSize, h.unpackedSize);
    listingDosStamp(h.date, h.time, h.crc, stamp);
    put(line, "  ");
    put(line, stamp);
    putRefusal(line, *e.item, e.item->refusal);
    endLine(line);
    showComments(l, l.walk->entryMark);
}

void noteSkipped(Lister& l, uint32_t skipped, const char* before) {
    char text[64];
    std::snprintf(text, sizeof text, "damaged entry header: %u bytes skipped before ", skipped);
    put(l.line, text);
    if (before == nullptr) {
        put(l.line, "the end marker");
    } else {
        putDos(l.line, before);
    }
    listNote(l);
}

// Runs through the whole walk and prints nothing; the caller has to restart the walk before
// listing. The widths start at those of the headings, 4 for "Path" and 3 for "8.3". Unselected
// entries are measured too, so a column can be wider than the lines shown need.
void measure(Lister& l) {
    ReviewWalk& walk = *l.walk;
    l.pathWidth = 4;
    l.dosWidth = 3;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        if (e.kind == reviewEntry) {
            size_t stored = std::strlen(walk.reader.storedPath);
            if (stored > l.pathWidth) l.pathWidth = stored;
            noteEntries(l.entries, sizeof l.entries, e);
        }
        // Follows the conditions under which listWalk shows a file, because only then is the text
        // in `entries` the one that is printed. If those change, these must change too, or long
        // names will push their lines out of column.
        bool shows = e.kind == reviewItemBroken ||
                     (e.kind == reviewEntry && (e.last || (e.part == 0 && e.item->refusal != refusalNone)));
        if (shows && std::strlen(l.entries) > l.dosWidth) l.dosWidth = std::strlen(l.entries);
    }
}

void listWalk(Lister& l) {
    ReviewWalk& walk = *l.walk;
    const bool quiet = l.o->quiet;
    CommentOut archiveComment{&l.line, "Archive comment:", "  ", false, false, false};
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewCommentText:
            // An entry's comments are read again behind its line.
            if (e.fileNumber == 0 && !quiet) commentText(archiveComment, e.text, e.length);
            break;
        case reviewCommentEnd:
            if (e.fileNumber == 0 && !quiet) commentEnd(archiveComment);
            break;
        case reviewHeaderDamage:
            if (e.beforeEntry) {
                l.skipped = e.skipped;
            } else {
                noteSkipped(l, e.skipped, nullptr);
            }
            break;
        case reviewEntry:
            title(l);
            if (l.skipped != 0) {
                noteSkipped(l, l.skipped, e.dosPath);
                l.skipped = 0;
            }
            if (!l.records) {
                showPlainEntry(l, e);
                break;
            }
            if (e.part == 0) {
                l.shown = false;
                // A file's comments are its first entry's, shown behind its line.
                l.firstMark = walk.entryMark;
            }
            noteEntries(l.entries, sizeof l.entries, e);
            // A sound file waits for its last entry, when its "..LAST" text is complete; one
            // refused from the start is shown at its first. For a refused file of three parts the
            // line comes at part 0, and `shown` keeps part 2 from repeating it.
            if (!l.shown && (e.last || (e.part == 0 && e.item->refusal != refusalNone))) {
                l.shown = true;
                if (showItem(l, *e.item, e.item->refusal) && !quiet) showComments(l, l.firstMark);
            }
            break;
        case reviewItemBroken:
            // A file that breaks midway never reached its last entry's line, so it is shown here
            // with the event's refusal as the reason.
            if (!l.shown) {
                l.shown = true;
                if (showItem(l, *e.item, e.refusal) && !quiet) showComments(l, l.firstMark);
            }
            break;
        case reviewTreeItem:
            title(l);
            showItem(l, *e.item, e.item->refusal);
            break;
        default:
            break;
        }
    }
    // Titles an archive that had no items, so that its totals still stand under headings.
    title(l);
    Line& line = l.line;
    if (l.records) {
        putNumber(line, l.count, 0);
        put(line, l.count == 1 ? " item, " : " items, ");
        putNumber(line, l.bytes, 0);
        put(line, " bytes");
    } else {
        char count[32];
        std::snprintf(count, sizeof count, "%llu %s", static_cast<unsigned long long>(l.count),
                      l.count == 1 ? "entry" : "entries");
        // Under the name, path and method columns.
        putDosPadded(line, count, nameColumn + l.pathWidth + 1 + methodColumn);
        putSizes(line, l.packedTotal, l.unpackedTotal);
    }
    endLine(line);
    // Comes after the totals. Notes given here set `failed` through noteEndNote, so the result may
    // be read only after this call.
    reviewEndNotes(walk, noteEndNote, &l);
    if (l.faulty != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%llu %s damaged or refused (as shown)", static_cast<unsigned long long>(l.faulty),
                      l.faulty == 1 ? "item is" : "items are");
        put(line, text);
        listNote(l);
    }
}

// ---- The test

struct Tester {
    const TestOptions* o;
    Line line;
    TestResult r;
    // Starts true in inspectTest, so that nothing gets a verdict before a first part or a tree
    // item has named it.
    bool reported;    // the item at hand has its verdict
    // Empty means that no fault was found so far; verdict decides between OK and FAILED by this
    // alone, so a failing check has to leave text here.
    char fault[256];  // of the item at hand
    // The item at hand by its record's name, or, in an archive without host
    // records, by its entry's stored path and name.
    bool byEntry;
    ItemName name;
    char dosPath[sizeof(ArchiveReader::storedPath) + 16];
};

void putName(Tester& t) {
    if (!t.byEntry) {
        putShown(t.line, t.name.path, t.name.length);
    } else {
        putDos(t.line, t.dosPath);
    }
}

// Starts a new item and clears the last one's fault. A refusal is written in as the fault at once,
// which makes inspectTest skip the decoding and give the verdict at the first entry.
void nameItem(Tester& t, const ReviewItem& item, const char* dosPath) {
    itemNameOf(item, t.name);
    t.byEntry = !t.r.records && dosPath != nullptr;
    if (t.byEntry) std::snprintf(t.dosPath, sizeof t.dosPath, "%s", dosPath);
    t.fault[0] = 0;
    if (item.refusal != refusalNone) reviewRefusalText(item, item.refusal, t.fault, sizeof t.fault);
}

void verdict(Tester& t) {
    t.reported = true;
    // Counted before quiet returns, so the summary's total includes the OK items that were not
    // printed.
    ++t.r.total;
    if (t.fault[0] == 0) {
        if (t.o->quiet) return;
        put(t.line, "OK      ");
        putName(t);
    } else {
        t.line.fault = true;
        // "OK", "FAILED" and "DAMAGED" are all padded to 8 characters so that the names line up.
        put(t.line, "FAILED  ");
        putName(t);
        put(t.line, ": ");
        put(t.line, t.fault);
        ++t.r.failed;
    }
    endLine(t.line);
}

// Reports damage to the archive itself: it sets `damaged` but leaves the counts of items alone, so
// all items can be OK in a damaged archive. It also serves as the callback for the end notes,
// hence the untyped pointer.
void damageLine(void* tester, const char* text) {
    Tester& t = *static_cast<Tester*>(tester);
    t.line.fault = true;
    put(t.line, "DAMAGED ");
    put(t.line, text);
    endLine(t.line);
    t.r.damaged = true;
}

}  // namespace

ListResult inspectList(ReviewWalk& walk, const ListOptions& options, const InspectSink& sink) {
    Lister l{};
    l.o = &options;
    l.walk = &walk;
    l.line.sink = &sink;
    l.records = walk.carriesRecords;
    measure(l);
    // The measuring walk has run to the end, so the chain is started anew from its offset. If that
    // fails, nothing has been written to the sink yet.
    if (!startReview(walk, walk.archiveOffset)) return {true, false};
    putShown(l.line, options.shownAs, std::strlen(options.shownAs));
    if (options.selfExtractor) {
        put(l.line, ": self-extractor, archive at offset ");
        putNumber(l.line, walk.archiveOffset, 0);
    } else {
        put(l.line, ": archive");
    }
    endLine(l.line);
    listWalk(l);
    return {false, l.failed};
}

TestResult inspectTest(ReviewWalk& walk, const TestOptions& options, const InspectSink& sink) {
    Tester t{};
    t.o = &options;
    t.line.sink = &sink;
    t.r.records = walk.carriesRecords;
    t.reported = true;
    bool endMarkerDamage = false;
    uint32_t skipped = 0, endSkipped = 0;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewHeaderDamage:
            t.r.damaged = true;
            if (e.beforeEntry) {
                skipped = e.skipped;
            } else {
                endMarkerDamage = true;
                endSkipped = e.skipped;
            }
            break;
        case reviewEntry:
            if (e.part == 0) {
                nameItem(t, *e.item, e.dosPath);
                t.reported = false;
            }
            // With host records no line is written for the skipped bytes, but `damaged` is already
            // set. The count is cleared either way, so it is not laid to a later entry.
            if (skipped != 0 && !t.r.records) {
                char text[64];
                std::snprintf(text, sizeof text, "DAMAGED %u bytes skipped before ", skipped);
                t.line.fault = true;
                put(t.line, text);
                putDos(t.line, e.dosPath);
                endLine(t.line);
            }
            skipped = 0;
            // After a part has failed, the file's remaining parts are not decoded and add no
            // further verdict. If part 1 of three fails, the file counts once in `total` and once
            // in `failed`, and part 2 stops here.
            if (t.reported) break;
            if (!e.passedOver && t.fault[0] == 0) reviewCheckEntry(walk, e, options.buffers, t.fault, sizeof t.fault);
            // A file passes only at its last part, with no fault from any part before it; a fault
            // brings the verdict forward.
            if (e.last || t.fault[0] != 0) verdict(t);
            break;
        case reviewItemBroken:
            if (!t.reported) {
                if (t.fault[0] == 0) reviewRefusalText(*e.item, e.refusal, t.fault, sizeof t.fault);
                verdict(t);
            }
            break;
        case reviewTreeItem:
            // Directories and links have no data to decode, so the verdict rests on the record's
            // refusal alone. Without a DOS path the item is named by its record.
            nameItem(t, *e.item, nullptr);
            verdict(t);
            break;
        default:
            break;
        }
    }
    // Held back until the walk is over, so that this line follows the verdicts on the items.
    if (endMarkerDamage) {
        char text[96];
        std::snprintf(text, sizeof text, "damaged entry header: %u bytes skipped before the end marker", endSkipped);
        damageLine(&t, text);
    }
    reviewEndNotes(walk, damageLine, &t);
    return t.r;
}

void testSummary(const TestResult& r, char* out, size_t size) {
    // The unit follows the total, not the number failed: one failure among three gives "1 of 3
    // items failed.", and an empty archive gives "All 0 entries OK.". Damage is worded only when
    // no item failed, so a caller that needs it in both cases has to look at `damaged`.
    const char* unit = r.records ? (r.total == 1 ? "item" : "items") : (r.total == 1 ? "entry" : "entries");
    if (r.failed == 0) {
        std::snprintf(out, size, "All %u %s OK%s", r.total, unit, r.damaged ? ", but the archive is damaged." : ".");
    } else {
        std::snprintf(out, size, "%u of %u %s failed.", r.failed, r.total, unit);
    }
}

#endif
