// Archives built byte by byte against what the readers make of them: the
// entry header reader, the extended-record chain read file by file beside
// it as the self-extractor's run reads it, and the review walk that both
// extractors and the listing take. Each row is an archive and the events in
// the order they come.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/review_walk.h"
#include "platform/dos.h"
#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"

namespace {

using namespace wlxtest;

// The one time stamp passed to the host records built below; no expected event string shows it, so
// its value does not matter to the comparisons.
constexpr int64_t when = 1600000001;

// The archive in a file of its own, opened twice as the run opens it.
struct OpenArchive {
    // Declared first, so it is destroyed last: the destructor's body has closed both handles by
    // the time this member goes.
    TempDir dir{"wlx-events"};
    uint16_t entryHandle = 0;
    uint16_t chainHandle = 0;
    // The 1,024 bytes lent to a reader as its buffer. Their number has to fit the reader's 16-bit
    // bufferSize.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1024);
    explicit OpenArchive(const Bytes& bytes) {
        std::string path = dir / "a.wlx";
        writeFile(path, bytes);
        entryHandle = dosOpenReadOnly(path.c_str()).value;
        chainHandle = dosOpenReadOnly(path.c_str()).value;
    }
    // Runs after the reader it was lent to is gone, since each caller declares its OpenArchive
    // ahead of the reader or walk.
    ~OpenArchive() {
        dosClose(entryHandle);
        dosClose(chainHandle);
    }
    // Hands over the handles and a raw pointer into buffer, no ownership. The reader may be used
    // only while this object lives, and buffer must not be resized meanwhile.
    void lend(ArchiveReader& r) {
        r.entryHandle = entryHandle;
        r.chainHandle = chainHandle;
        r.buffer = buffer.data();
        r.bufferSize = static_cast<uint16_t>(buffer.size());
    }
};

// Puts one space between words and none in front. An event with nothing after its colon keeps its
// place: an empty stored path followed by the end of file 1 reads "path: done1".
std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The name field may be full with no NUL behind it, so the length comes from entryNameLength
// rather than from a search for a terminator that could run into the next field.
std::string nameOf(const EntryHeader& h) {
    return std::string(reinterpret_cast<const char*>(h.name), entryNameLength(h));
}

const char* verdictName(HostRecordVerdict v) {
    switch (v) {
    case hostRecordOk: return "ok";
    case hostRecordForeign: return "foreign";
    case hostRecordNewer: return "newer";
    case hostRecordDamaged: return "damaged";
    case hostRecordUnsafe: return "unsafe";
    }
    // Reached by a value that none of the cases name, so it shows up as a mismatch in the trace.
    return "?";
}

// ---- The entry header reader

// One header read at the start of the file: the outcome, the damage and the
// skip, the entry's name and where the handle is left.
std::string headerRead(const Bytes& archive) {
    // The string is built in a fixed order: damage, then a DOS error, then the outcome. A plain
    // "damaged " means that the scan found nothing to go on with; "damaged+N " gives the bytes
    // passed over before the next header or end marker.
    OpenArchive a(archive);
    ArchiveReader r{};
    a.lend(r);
    HeaderRead h = readEntryHeader(r);
    std::string out = h.damaged ? (h.resynchronised ? "damaged+" + std::to_string(h.skipped) + " " : "damaged ") : "";
    if (h.dosError != 0) out += "error ";
    // The two outcomes without an entry return early, because the name and positions below mean
    // something only once a header has been taken.
    if (h.outcome == headerEnd) return out + "end";
    if (h.outcome == headerNone) return out + "none";
    // afterMarker is the position behind the marker byte, so one less is where the header starts.
    // For a header at 29 the result reads "@29 data@58": the handle is left 29 bytes on, at the
    // packed data.
    return out + nameOf(r.header) + "@" + std::to_string(r.afterMarker - 1) + " data@" +
           std::to_string(tellPosition(r.entryHandle));
}

// Starts from a valid header for A.TXT and lets the row spoil or stretch one field. Only the 29
// header bytes come back, no data, so in the rows that append entryB its header stands at 29. The
// parameter is a plain function pointer, so a row's lambda cannot capture anything.
Bytes headerWith(void (*change)(TestEntry&)) {
    TestEntry e = storedEntry("A.TXT", "abc");
    change(e);
    return headerBytes(e);
}

// Joins the parts in the order given with nothing between them, so a row's offsets are the sums of
// the lengths before.
Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) appendRaw(out, p);
    return out;
}

// Cuts the bytes to n. An n above the length would pad with zeros instead, so callers keep it
// below: the one row using it keeps 20 of a header's 29 bytes.
Bytes firstBytes(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// The sound entry placed behind damage: 29 header bytes and 2 of data. A scan that works must end
// on it, which shows as B.TXT with its offset.
const Bytes entryB = concat({headerBytes(storedEntry("B.TXT", "bb")), bytesOf("bb")});

struct HeaderCase {
    const char* what;
    Bytes bytes;
    const char* events;
};

// The limits are tested in pairs, the last accepted value and the first refused one: methods 11
// and 12, unpacked sizes 30081023 and 30081024, packed sizes 0x7FFFFFFF and 0x80000000. Accepted
// headers mostly have no data behind them, so a header is judged on its own fields, not on whether
// its packed bytes are there. Strings holding a zero byte are given with their length, as a plain
// literal would stop at it.
TEST(ArchiveEvents, TheHeaderReaderTakesValidHeadersAndScansPastBadOnes) {
    const HeaderCase cases[] = {
        {"a stored entry", concat({headerBytes(storedEntry("A.TXT", "abc")), bytesOf("abc")}), "A.TXT@0 data@29"},
        {"the end marker alone", bytesOf(std::string("\x1A\x00", 2)), "end"},
        {"the end marker whatever follows", concat({bytesOf(std::string("\x1A\x00", 2)), Bytes(27, 0xEE)}), "end"},
        {"method 1 is valid", headerWith([](TestEntry& e) { e.method = 1; }), "A.TXT@0 data@29"},
        {"method 11 is valid", headerWith([](TestEntry& e) { e.method = 11; }), "A.TXT@0 data@29"},
        {"a name without a NUL is valid", headerWith([](TestEntry& e) { setName(e, "ABCDEFGH.TXTX"); }),
         "ABCDEFGH.TXT@0 data@29"},
        {"unpacked size at its limit", headerWith([](TestEntry& e) { e.unpackedSize = 30081023; }), "A.TXT@0 data@29"},
        {"packed size just below 2 GB", headerWith([](TestEntry& e) { e.packedSize = 0x7FFFFFFF; }), "A.TXT@0 data@29"},
        // Invalid headers: the scan starts at the byte after their marker
        // and finds the entry behind them.
        {"method 12", concat({headerWith([](TestEntry& e) { e.method = 12; }), entryB}), "damaged+29 B.TXT@29 data@58"},
        {"a marker that is not 0x1A", concat({headerWith([](TestEntry& e) { e.marker = 0x1B; }), entryB}),
         "damaged+29 B.TXT@29 data@58"},
        {"unpacked size one above its limit",
         concat({headerWith([](TestEntry& e) { e.unpackedSize = 30081024; }), entryB}), "damaged+29 B.TXT@29 data@58"},
        {"packed size of 2 GB", concat({headerWith([](TestEntry& e) { e.packedSize = 0x80000000u; }), entryB}),
         "damaged+29 B.TXT@29 data@58"},
        {"100 bytes of damage", concat({Bytes(100, 'x'), entryB}), "damaged+100 B.TXT@100 data@129"},
        // The 0x1A at 2 starts a candidate (method 12) whose 28 bytes hold
        // the header at 7: the scan goes on right after that 0x1A.
        {"a rejected candidate inside the damage", concat({bytesOf(std::string("zz\x1A\x0Cxxx", 7)), entryB}),
         "damaged+7 B.TXT@7 data@36"},
        {"the end marker met by the scan", concat({Bytes(5, 'x'), bytesOf(std::string("\x1A\x00", 2)), entryB}),
         "damaged+5 end"},
        {"damage up to the end of the file", Bytes(40, 'x'), "damaged none"},
        {"a header cut short by the end of the file", firstBytes(headerBytes(storedEntry("A.TXT", "abc")), 20),
         "damaged none"},
        {"one byte", Bytes(1, 0x1A), "damaged none"},
        {"an empty file", Bytes{}, "damaged none"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the row's description
    // tells which one failed.
    for (const HeaderCase& c : cases) EXPECT_EQ(headerRead(c.bytes), c.events) << c.what;
}

// ---- The chain beside the entries, as the self-extractor's run reads it

// The records of the file at hand, up to its end.
void recordsOfFile(ArchiveReader& r, std::vector<std::string>& out) {
    // Comment text may come in several events, so it is gathered here until the comment's end
    // event and shown as one piece.
    std::string text;
    // The bound turns a reader that never reports the end of a file into a failed comparison
    // instead of a hanging test.
    for (int guard = 0; guard < 200; ++guard) {
        RecordEvent e = nextRecord(r);
        switch (e.kind) {
        // nextRecord has already moved fileNumber on when it reports the end, so the file just
        // finished is one less: the archive's own records, file 0, end as "done0".
        case recordFileDone: out.push_back("done" + std::to_string(r.fileNumber - 1)); return;
        case recordDamaged:
            out.push_back(e.resynchronised ? "bad-record+" + std::to_string(e.skipped) : "bad-record");
            break;
        case recordReadFailed: out.push_back("read-failed"); break;
        // The text is appended by its length, not as a NUL-terminated string.
        case recordCommentText: text.append(e.text, e.length); break;
        case recordCommentEnd:
            out.push_back("comment" + std::to_string(e.fileNumber) + ":" + text);
            text.clear();
            break;
        // The event only says that a path was read; the text itself is kept in the reader's
        // storedPath, and a later record for the same file replaces it.
        case recordStoredPath: out.push_back("path:" + std::string(r.storedPath)); break;
        case recordHost: out.push_back("host" + std::to_string(e.fileNumber) + ":" + verdictName(e.verdict)); break;
        }
    }
    out.push_back("<records without end>");
}

// The pre-scan's walk to the chain, the archive's own records, then every
// entry header with the records of its file.
std::string runTrace(const Bytes& archive) {
    // Declared before the reader, like the host record space below, because the reader holds
    // pointers into both.
    OpenArchive a(archive);
    std::unique_ptr<HostRecordSpace> space(new HostRecordSpace);
    ArchiveReader r{};
    a.lend(r);
    r.hostSpace = space.get();
    std::vector<std::string> out;
    // Must come before any record is read: it brings the chain handle to the chain, which lies
    // behind the entries and their end marker. The offset is 0 because the file holds nothing in
    // front of the archive.
    findChain(r, 0);
    recordsOfFile(r, out);
    uint32_t next = 0;
    for (int guard = 0; guard < 50; ++guard) {
        // Reading the chain goes through the other handle, yet each header is still sought from a
        // position kept here, just as the run does it.
        dosSeek(r.entryHandle, static_cast<int32_t>(next), dosSeekFromStart);
        HeaderRead h = readEntryHeader(r);
        if (h.damaged) out.push_back(h.resynchronised ? "damaged+" + std::to_string(h.skipped) : "damaged");
        if (h.outcome != headerEntry) {
            out.push_back(h.outcome == headerEnd ? "end" : "none");
            return join(out);
        }
        out.push_back("entry:" + nameOf(r.header));
        // The handle stands behind the header, so adding the packed size gives the next header.
        // For A at 0 that is 29 + 3 = 32; for B at 32 it is 61 + 5 = 66. It is taken before the
        // records are read.
        next = tellPosition(r.entryHandle) + r.header.packedSize;
        // Cleared for each entry, or an entry without a stored path would inherit the one of the
        // entry before it.
        r.storedPath[0] = 0;
        recordsOfFile(r, out);
    }
    out.push_back("<entries without end>");
    return join(out);
}

// Data of 3, 5 and 7 bytes gives the entries different lengths, so a wrong step from one header to
// the next would not land on a header by chance.
const TestEntry A = storedEntry("A.TXT", "abc");
const TestEntry B = storedEntry("B.TXT", "bravo");
const TestEntry C = storedEntry("C.TXT", "charlie");

struct ChainCase {
    const char* what;
    Bytes archive;
    std::string events;
};

// The chain is read forward only, in step with the entries: a record for a higher file number
// waits, and one for a lower number is never passed, so nothing behind it is reached. File numbers
// count the entries as they are read. In the row with damage between entries, the path written as
// file 1 for B therefore goes to A, the first entry read, and B gets none.
TEST(ArchiveEvents, TheChainIsReadFileByFileBesideTheEntries) {
    // The longest stored path that is kept whole. It is compared in full, so a cut one byte too
    // early would show.
    const std::string path79(79, 'P');
    const ChainCase cases[] = {
        {"the packer's chain: an empty stored path an entry", archiveOf({A, B}),
         "done0 entry:A.TXT path: done1 entry:B.TXT path: done2 end"},
        {"comments of the archive and of an entry, and a stored path",
         archiveWithChain({A}, [](Bytes& c) {
             // The arguments are the kind, the file number and the data. Kind 1 is a comment and
             // kind 2 a stored path; file number 0 stands for the archive itself. The empty
             // comment that follows still yields its end event.
             appendExt(c, 1, 0, "Hi");
             appendExt(c, 1, 0, "");
             appendExt(c, 1, 1, "note");
             appendExt(c, 2, 1, "SUB\\");
         }),
         "comment0:Hi comment0: done0 entry:A.TXT comment1:note path:SUB\\ done1 end"},
        {"records for the third entry only, the last stored path counting",
         archiveWithChain({A, B, C}, [](Bytes& c) {
             appendExt(c, 2, 3, "X\\");
             appendExt(c, 2, 3, "Y\\");
         }),
         "done0 entry:A.TXT done1 entry:B.TXT done2 entry:C.TXT path:X\\ path:Y\\ done3 end"},
        {"a record of another kind is passed by its length, whatever its file number",
         archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, 1, 0, "one");
             appendExt(c, 7, 9, "\xFE\x01\x00\x00");
             appendExt(c, 2, 1, "S\\");
         }),
         "comment0:one done0 entry:A.TXT path:S\\ done1 end"},
        {"a stored path of 79 bytes whole, a longer one cut to 79 and the chain going on",
         archiveWithChain({A, B}, [&](Bytes& c) {
             appendExt(c, 2, 1, path79);
             // 21 bytes more than are kept. The comment behind it proves that the reader also
             // passes the bytes it drops; otherwise it would take the rest of the path for a
             // record header.
             appendExt(c, 2, 2, std::string(100, 'Q'));
             appendExt(c, 1, 2, "after");
         }),
         "done0 entry:A.TXT path:" + path79 + " done1 entry:B.TXT path:" + std::string(79, 'Q') +
             " comment2:after done2 end"},
        {"a full header of kind 0 ends the chain",
         archiveWithChain({A}, [](Bytes& c) {
             appendExtHeader(c, 0, 0, 0);
             appendExt(c, 2, 1, "S\\");
         }),
         "done0 entry:A.TXT done1 end"},
        {"a record for a lower file number blocks every record behind it",
         archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 2, 2, "B\\");
             appendExt(c, 2, 1, "A\\");
             appendExt(c, 1, 2, "late");
         }),
         "done0 entry:A.TXT done1 entry:B.TXT path:B\\ done2 end"},
        {"the file ends inside a comment",
         [] {
             Bytes a;
             appendEntry(a, A);
             appendEndMarker(a);
             // The header promises 100 bytes and the file ends after 5. The comment still gets its
             // end event, with the text that was there, and no damage is reported.
             appendExtHeader(a, 1, 1, 100);
             appendRaw(a, "short");
             return a;
         }(),
         "done0 entry:A.TXT comment1:short done1 end"},
        {"a bad record header: the scan finds the next record",
         archiveWithChain({A}, [](Bytes& c) {
             appendRaw(c, "x");
             appendExt(c, 1, 0, "Hi");
         }),
         "bad-record+1 comment0:Hi done0 entry:A.TXT done1 end"},
        // A host record is met where the chain stands: file 1's, before any
        // stored path, while the archive's own records are read.
        {"host records where the chain stands",
         archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, extKindHost, 0, dirRecord("d", 0755, when));
             // Although it belongs to file 1, this record is reported before "done0": host records
             // do not wait for their file's turn.
             appendExt(c, extKindHost, 1, fileRecord("d/a", "abc", 0644, when));
         }),
         "host0:ok host1:ok done0 entry:A.TXT done1 end"},
        {"damage between the entries", concat({headerBytes(A), bytesOf("abc"), Bytes(10, 'x'), archiveOf({B})}),
         "done0 entry:A.TXT path: done1 damaged+10 entry:B.TXT done2 end"},
        {"the scan meets the end marker",
         concat({headerBytes(A), bytesOf("abc"), bytesOf("zz"), archiveWithChain({}, [](Bytes& c) {
                     appendExt(c, 1, 0, "Hi");
                     // The entry walk ends at the end marker after one entry, so the records of
                     // file 2 are never asked for.
                     appendExt(c, 1, 2, "never");
                 })}),
         "comment0:Hi done0 entry:A.TXT done1 damaged+2 end"},
    };
    for (const ChainCase& c : cases) EXPECT_EQ(runTrace(c.archive), c.events) << c.what;
}

// ---- The review walk

const char* refusalName(ReviewRefusal r) {
    // Each text begins with a space because it is appended straight to an item; no refusal adds
    // nothing.
    switch (r) {
    case refusalNone: return "";
    case refusalUnsafePath: return " refused:unsafe";
    case refusalDamagedRecord: return " refused:damaged";
    case refusalOversizedRecord: return " refused:oversized";
    case refusalSizeDisagrees: return " refused:size";
    case refusalUnsupportedMethod: return " refused:method";
    case refusalCutShort: return " refused:cut-short";
    case refusalNameTooLong: return " refused:too-long";
    }
    return " refused:?";
}

std::string itemOf(const ReviewItem& item) {
    // Path and target are taken with their lengths, so the trace does not rely on a terminator.
    // Any type other than a directory or a link is shown as a file.
    const HostRecord& r = item.record;
    std::string path(r.path, r.pathLength);
    std::string out = r.type == hostDirectory ? "dir:" + path
                      : r.type == hostSymlink ? "link:" + path + "->" + std::string(r.target, r.targetLength)
                                              : "file:" + path;
    return out + refusalName(item.refusal);
}

std::string reviewTrace(const Bytes& archive) {
    OpenArchive a(archive);
    // Kept on the heap and zeroed, as the walk is large; its reader must be lent its handles and
    // buffer before startReview.
    std::unique_ptr<ReviewWalk> walk(new ReviewWalk{});
    a.lend(walk->reader);
    if (!startReview(*walk, 0)) return "no start";
    std::vector<std::string> out;
    std::string text;
    ReviewEvent e = nextReview(*walk);
    // The event is declared outside the loop so that its kind can be tested afterwards: anything
    // but the end event means that the guard of 200 stopped the walk.
    for (int guard = 0; e.kind != reviewEnd && guard < 200; ++guard, e = nextReview(*walk)) {
        switch (e.kind) {
        case reviewCommentText: text.append(e.text, e.length); break;
        case reviewCommentEnd:
            out.push_back("comment" + std::to_string(e.fileNumber) + ":" + text);
            text.clear();
            break;
        case reviewHeaderDamage:
            // "at-end" marks damage that led to no further entry.
            out.push_back("damage+" + std::to_string(e.skipped) + (e.beforeEntry ? "" : " at-end"));
            break;
        case reviewEntry:
            // The item is printed only with a file's first part; later parts show their number
            // instead. "more" says that the file goes on in another entry, "passed" that the walk
            // passed this one over.
            out.push_back(std::string("entry:") + e.dosPath + (e.part == 0 ? " " + itemOf(*e.item) : "") +
                          (e.part != 0 ? " part" + std::to_string(e.part) : "") + (e.last ? "" : " more") +
                          (e.passedOver ? " passed" : ""));
            break;
        case reviewItemBroken: out.push_back(std::string("broken") + refusalName(e.refusal)); break;
        case reviewTreeItem: out.push_back(itemOf(*e.item)); break;
        case reviewRecordIgnored:
            out.push_back("ignored" + std::to_string(e.fileNumber) + ":" + verdictName(e.verdict));
            break;
        case reviewEnd: break;
        }
    }
    if (e.kind != reviewEnd) out.push_back("<walk without end>");
    // Faults in the chain are kept as flags on the walk, not handed over as events, so they are
    // read once it is over. The bar sets them apart from events that have a place in the order.
    if (walk->chainDamaged) out.push_back("| chain damaged");
    if (walk->chainBlocked) out.push_back("| chain blocked");
    return join(out);
}

// Records in the order given, each on its file number: host records, and
// the empty stored path that opens an entry's records as the packer writes
// it (pathOf).
struct Placed {
    uint16_t fileNumber;
    std::string data;
    // Host records are the usual case in the rows, so only pathOf names another kind.
    uint8_t kind = extKindHost;
};
// Where this record stands matters: host records ahead of it are met while the archive's own
// records are read, those behind it only at that entry's turn or later.
Placed pathOf(uint16_t fileNumber) { return {fileNumber, "", 2}; }
Bytes withRecords(const std::vector<TestEntry>& entries, const std::vector<Placed>& records) {
    // The records go into the chain exactly as listed, unsorted, since their order is what the
    // rows vary.
    return archiveWithChain(entries, [&](Bytes& c) {
        for (const Placed& p : records) appendExt(c, p.kind, p.fileNumber, p.data);
    });
}

struct ReviewCase {
    const char* what;
    Bytes archive;
    const char* events;
};

TEST(ArchiveEvents, TheReviewWalkHandsOverEntriesThenTheTreeInTheChainsOrder) {
    const TestEntry F = storedEntry("F", "f");
    // The records give paths unlike the entries' own names: entry F is written as d/e/f. The trace
    // shows both, which tells whether the record was matched to its entry.
    const std::string f = fileRecord("d/e/f", "f", 0644, when), fb = fileRecord("d/b", "bravo", 0600, when);
    // Mode 0555 has no write permission, so on Unix an ordinary user could not create files in d
    // once it was applied. This is the kind of tree that needs its directories handed over after
    // the files.
    const std::string d = dirRecord("d", 0555, when), de = dirRecord("d/e", 0700, when);
    const std::string dl = linkRecord("d/l", "e", when);
    std::string newer = dirRecord("n", 0755, when);
    // Byte 4 of a record holds its version. One above the known version makes an otherwise good
    // record "newer", and the walk then reports it as ignored instead of handing over the
    // directory.
    newer[4] = static_cast<char>(hostRecordVersion + 1);
    const ReviewCase cases[] = {
        {"8.3 entries: comments before their entry, the stored path in the item's",
         archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 1, 0, "Hi");
             appendExt(c, 1, 1, "note");
             // The path comes last in the chain and still shows in the entry's event, so an
             // entry's records are read before the entry is handed over.
             appendExt(c, 2, 1, "SUB\\");
         }),
         "comment0:Hi comment1:note entry:SUB\\A.TXT file:SUB\\A.TXT entry:B.TXT file:B.TXT"},
        // Directories in any order come after the entries, in the chain's order.
        {"parents first, behind the files' records", withRecords({F}, {pathOf(1), {1, f}, {0, d}, {0, de}}),
         "entry:F file:d/e/f dir:d dir:d/e"},
        {"children first, behind the files' records", withRecords({F}, {pathOf(1), {1, f}, {0, de}, {0, d}}),
         "entry:F file:d/e/f dir:d/e dir:d"},
        {"children first, ahead of the files' records", withRecords({F}, {{0, de}, {0, d}, pathOf(1), {1, f}}),
         "entry:F file:d/e/f dir:d/e dir:d"},
        {"interleaved with the files' records, and a link",
         withRecords({F, B}, {{0, de}, pathOf(1), {1, f}, {0, dl}, pathOf(2), {2, fb}, {0, d}}),
         "entry:F file:d/e/f entry:B.TXT file:d/b dir:d/e link:d/l->e dir:d"},
        {"all of them met before the first stored path", withRecords({F}, {{0, de}, {1, f}, {0, dl}, {0, d}}),
         "entry:F file:d/e/f dir:d/e link:d/l->e dir:d"},
        // Records out of place.
        {"a second record for a file speaks for nothing",
         withRecords({F}, {{1, f}, {1, fileRecord("g", "f", 0644, when)}}), "ignored1:ok entry:F file:d/e/f"},
        // Reported once, where it is met: among the entries' records, or
        // behind them (after a stored path for that entry).
        {"a record for an entry the archive lacks, among the entries' records",
         withRecords({F}, {{1, f}, {5, fileRecord("x", "x", 0644, when)}}), "ignored5:ok entry:F file:d/e/f"},
        {"a record for an entry the archive lacks, behind them",
         withRecords({F}, {pathOf(1), {1, f}, pathOf(5), {5, fileRecord("x", "x", 0644, when)}}),
         "entry:F file:d/e/f ignored5:ok | chain blocked"},
        {"a record of a newer version", withRecords({F}, {{1, f}, {0, newer}}), "entry:F file:d/e/f ignored0:newer"},
        {"a directory that would leave the destination", withRecords({F}, {{1, f}, {0, dirRecord("../x", 0755, when)}}),
         "entry:F file:d/e/f dir:../x refused:unsafe"},
        {"a file whose second entry the archive lacks",
         withRecords({storedEntry("P1", "ab")}, {{1, fileRecord("p", "abcd", 0644, when, 0, 2)}}),
         "entry:P1 file:p more broken refused:cut-short"},
        {"a file whose record's size its entries belie", withRecords({F}, {{1, fileRecord("g", "ff", 0644, when)}}),
         "entry:F file:g refused:size passed"},
        // Damage.
        {"a damaged entry header between entries",
         concat({headerBytes(A), bytesOf("abc"), Bytes(10, 'x'), archiveWithChain({B})}),
         "entry:A.TXT file:A.TXT damage+10 entry:B.TXT file:B.TXT"},
        {"damage up to the end marker", concat({headerBytes(A), bytesOf("abc"), Bytes(4, 'x'), archiveWithChain({})}),
         "entry:A.TXT file:A.TXT damage+4 at-end"},
        {"a bad record header in the chain",
         archiveWithChain({A}, [](Bytes& c) {
             // The stray byte costs no record: the scan finds the path behind it and A.TXT still
             // gets SUB\. Only the flag at the end tells of the damage.
             appendRaw(c, "x");
             appendExt(c, 2, 1, "SUB\\");
         }),
         "entry:SUB\\A.TXT file:SUB\\A.TXT | chain damaged"},
        {"records out of order: the earlier file's record is left unread",
         archiveWithChain({A, B}, [](Bytes& c) {
             // The record for file 2 stands first, so A.TXT is handed over without a path. B.TXT
             // takes B\, and the record for file 1 behind it then blocks the chain.
             appendExt(c, 2, 2, "B\\");
             appendExt(c, 2, 1, "A\\");
         }),
         "entry:A.TXT file:A.TXT entry:B\\B.TXT file:B\\B.TXT | chain blocked"},
    };
    for (const ReviewCase& c : cases) EXPECT_EQ(reviewTrace(c.archive), c.events) << c.what;
}

}  // namespace
