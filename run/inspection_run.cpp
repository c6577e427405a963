#include "run/inspection_run.h"

#if !defined(WLX_DOS)

#include <cstdio>
#include <cstring>
#include <ctime>

#include "archive/host_record.h"
#include "archive/self_locator.h"
#include "console/console.h"
#include "extract/decode_driver.h"
#include "extract/decoder.h"
#include "extract/listing_text.h"
#include "extract/review_check.h"
#include "extract/review_walk.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "run/extraction_run.h"

namespace {

// Large (two host records and the one at hand): kept where no stack is.
ReviewWalk walk;
uint8_t commentChunk[16384];
uint8_t packedBuffer[32768];
uint8_t decodedBuffer[32768];
uint8_t workArea[decoderWorkAreaSize];

// ---- Text as wlxpack shows it

// Bytes of the archive's own text (code page 437) as their DOS characters,
// control bytes as the symbols DOS shows for them.
void printDos(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch < 0x20 || ch == 0x7F) {
            hostPrintName(text + i, 1);
        } else {
            dosPutChar(ch);
        }
    }
}

void printDos(const char* text) { printDos(text, static_cast<uint32_t>(std::strlen(text))); }

// A host record's name: its control characters (of ASCII and U+0080 to
// U+009F) as '?', which could drive a terminal.
void printName(const char* name, uint32_t length) {
    uint32_t from = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(name[i]);
        bool upper = ch == 0xC2 && i + 1 < length && (static_cast<uint8_t>(name[i + 1]) & 0xE0) == 0x80;
        if (ch >= 0x20 && ch != 0x7F && !upper) continue;
        hostPrintName(name + from, i - from);
        printText("?");
        if (upper) ++i;
        from = i + 1;
    }
    hostPrintName(name + from, length - from);
}

// An 8.3 path as the self-extractor names it on this host: code page 437 as
// UTF-8, '/' between the parts.
void printHostPathOf(const char* dosPath) {
    char host[3 * 96 + 1];
    if (!dosArchiveName(dosPath, host, sizeof host)) {
        printDos(dosPath);
        return;
    }
    for (char* c = host; *c != 0; ++c) {
        if (*c == '\\') *c = '/';
    }
    printName(host, static_cast<uint32_t>(std::strlen(host)));
}

void printNumber(uint64_t value, size_t width) {
    char digits[24], line[32] = "";
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    appendPadLeft(line, sizeof line, digits, width);
    printText(line);
}

void printPadded(const char* text, size_t width, bool dos) {
    size_t length = std::strlen(text);
    if (dos) {
        printDos(text);
    } else {
        printText(text);
    }
    for (; length < width; ++length) printText(" ");
}

// Notes on damage go to standard error, as wlxpack's do.
void note(void*, const char* text) {
    dosErrorText("wlx: ");
    dosErrorText(selfLocator.ownName);
    dosErrorText(": ");
    dosErrorText(text);
    dosErrorLineEnd();
}

// ---- Comments

// A comment's text, printed as it comes: its lines behind `indent`, a CR LF
// as one line end, nothing from its first NUL on.
struct CommentPrinter {
    const char* indent;
    bool carriageReturn;
    bool stopped;
};

void printComment(CommentPrinter& p, const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length && !p.stopped; ++i) {
        char ch = text[i];
        if (p.carriageReturn && ch != '\n') printDos("\r", 1);
        p.carriageReturn = false;
        if (ch == 0) {
            p.stopped = true;
        } else if (ch == '\r') {
            p.carriageReturn = true;
        } else if (ch == '\n') {
            printText("\n");
            printText(p.indent);
        } else {
            printDos(&ch, 1);
        }
    }
}

void endComment(CommentPrinter& p) {
    if (p.carriageReturn && !p.stopped) printDos("\r", 1);
    printText("\n");
}

// An entry's comments come before it in the chain and are shown behind its
// line: held until then, each ended by a NUL, as far as the room goes.
struct HeldComments {
    char text[16384];
    uint32_t length;
};
HeldComments entryComments, fileComments;

void holdCommentText(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length && entryComments.length + 2 < sizeof entryComments.text; ++i) {
        entryComments.text[entryComments.length++] = text[i];
    }
}

void endHeldComment() {
    // Its first NUL ends it when it is shown.
    entryComments.text[entryComments.length++] = 0;
}

void showHeld(HeldComments& held) {
    for (uint32_t at = 0; at < held.length;) {
        uint32_t n = static_cast<uint32_t>(std::strlen(held.text + at));
        printText("  comment:\n    ");
        CommentPrinter p{"    ", false, false};
        printComment(p, held.text + at, n);
        endComment(p);
        at += n + 1;
    }
    held.length = 0;
}

// ---- The listing

struct Listing {
    bool records;
    size_t pathWidth;
    bool titled;
    bool failed;
    uint64_t count, packedTotal, unpackedTotal, bytes;
    uint32_t skipped;
    bool shown;
    uint64_t faulty;  // items shown with why they cannot be extracted
    EntryHeader first;
};

// What an item shows: a host record's fields where it holds together, an
// 8.3 entry's (bits 0666, its DOS time as the host's local time) else.
bool soundRecord(const ReviewItem& item) {
    return item.recorded && item.refusal != refusalDamagedRecord && item.refusal != refusalOversizedRecord;
}

int64_t stampTime(const EntryHeader& h) {
    struct tm local {};
    local.tm_year = 1980 + (h.date >> 9) - 1900;
    local.tm_mon = ((h.date >> 5) & 15) - 1;
    local.tm_mday = h.date & 31;
    local.tm_hour = h.time >> 11;
    local.tm_min = (h.time >> 5) & 63;
    local.tm_sec = (h.time & 31) * 2;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

void printRefusal(const ReviewItem& item, ReviewRefusal refusal) {
    if (refusal == refusalNone) return;
    char why[96];
    reviewRefusalText(item, refusal, why, sizeof why);
    printText("  (");
    printText(why);
    printText(")");
}

void showItem(Listing& l, const ReviewItem& item, ReviewRefusal refusal, const EntryHeader* first) {
    bool sound = soundRecord(item);
    char mode[11], when[32];
    listingModeText(item.type, sound ? item.mode : 0666, mode);
    listingLocalTime(sound ? item.seconds : (first != nullptr ? stampTime(*first) : 0), when);
    printText(mode);
    if (item.type == hostFile) {
        printNumber(item.size, 15);
    } else {
        printText("              -");
    }
    printText("  ");
    printText(when);
    printText("  ");
    if (sound) {
        printName(item.path, item.pathLength);
    } else if (item.pathLength == 0) {
        printText("(a directory or link)");
    } else {
        char dosPath[96];
        uint32_t n = item.pathLength < sizeof dosPath - 1 ? item.pathLength : sizeof dosPath - 1;
        std::memcpy(dosPath, item.path, n);
        dosPath[n] = 0;
        printHostPathOf(dosPath);
    }
    if (item.type == hostDirectory) printText("/");
    if (item.type == hostSymlink) {
        printText(" -> ");
        if (sound) printName(item.target, item.targetLength);
    }
    printRefusal(item, refusal);
    printText("\n");
    // A damaged or refused item is a failure of the listing too.
    if (refusal != refusalNone) ++l.faulty;
    ++l.count;
    if (item.type == hostFile) l.bytes += item.size;
}

void title(Listing& l) {
    if (l.titled) return;
    l.titled = true;
    if (l.records) {
        printText("Mode               Size  Modified             Name\n");
        return;
    }
    printPadded("Name", 13, false);
    printPadded("Path", l.pathWidth + 1, false);
    printText("Method     Packed   Unpacked   Ratio  Date        Time      CRC\n");
}

void noteSkipped(Listing& l, uint32_t skipped, const char* before) {
    char name[3 * 96 + 1];
    char text[sizeof name + 64];
    if (before == nullptr) {
        std::snprintf(text, sizeof text, "damaged entry header: %u bytes skipped before the end marker", skipped);
    } else {
        if (!dosArchiveName(before, name, sizeof name)) name[0] = 0;
        std::snprintf(text, sizeof text, "damaged entry header: %u bytes skipped before %s", skipped, name);
    }
    dosFlushConsole();
    note(nullptr, text);
    l.failed = true;
}

void showPlainEntry(Listing& l, const ReviewItem& item, const EntryHeader& h) {
    char name[13];
    std::memcpy(name, h.name, 12);
    name[entryNameLength(h)] = 0;
    printPadded(name, 13, true);
    printPadded(walk.reader.storedPath, l.pathWidth + 1, true);
    char method[8], ratio[24], stamp[32];
    std::snprintf(method, sizeof method, "%u", static_cast<unsigned>(h.method));
    printPadded(h.method == 2 ? "stored" : method, 6, false);
    printNumber(h.packedSize, 11);
    printNumber(h.unpackedSize, 11);
    listingRatio(h.packedSize, h.unpackedSize, ratio);
    char padded[32] = "";
    appendPadLeft(padded, sizeof padded, ratio, 8);
    printText(padded);
    listingDosStamp(h.date, h.time, h.crc, stamp);
    printText("  ");
    printText(stamp);
    printRefusal(item, item.refusal);
    printText("\n");
    showHeld(entryComments);
    if (item.refusal != refusalNone) ++l.faulty;
    ++l.count;
    l.packedTotal += h.packedSize;
    l.unpackedTotal += h.unpackedSize;
}

void showRecordedEntry(Listing& l, const ReviewEvent& e) {
    if (e.part == 0) {
        l.first = *e.header;
        l.shown = false;
        // A file's comments are its first entry's, shown behind its line.
        fileComments = entryComments;
    }
    entryComments.length = 0;
    if (!l.shown && (e.last || (e.part == 0 && e.item->refusal != refusalNone))) {
        l.shown = true;
        showItem(l, *e.item, e.item->refusal, &l.first);
        showHeld(fileComments);
    }
}

void listWalk(Listing& l) {
    CommentPrinter archiveComment{"  ", false, false};
    bool archiveCommentOpen = false;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewCommentText:
            if (e.fileNumber != 0) {
                holdCommentText(e.text, e.length);
                break;
            }
            if (!archiveCommentOpen) printText("Archive comment:\n  ");
            archiveCommentOpen = true;
            printComment(archiveComment, e.text, e.length);
            break;
        case reviewCommentEnd:
            if (e.fileNumber != 0) {
                endHeldComment();
                break;
            }
            if (!archiveCommentOpen) printText("Archive comment:\n  ");
            endComment(archiveComment);
            archiveComment = CommentPrinter{"  ", false, false};
            archiveCommentOpen = false;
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
            if (l.records) {
                showRecordedEntry(l, e);
            } else {
                showPlainEntry(l, *e.item, *e.header);
            }
            break;
        case reviewItemBroken:
            if (!l.shown) {
                l.shown = true;
                showItem(l, *e.item, e.refusal, &l.first);
                showHeld(fileComments);
            }
            break;
        case reviewTreeItem:
            title(l);
            showItem(l, *e.item, e.item->refusal, nullptr);
            break;
        default:
            break;
        }
    }
    title(l);
    if (l.records) {
        printNumber(l.count, 0);
        printText(l.count == 1 ? " item, " : " items, ");
        printNumber(l.bytes, 0);
        printText(" bytes\n");
    } else {
        char count[32], ratio[24], padded[32] = "";
        std::snprintf(count, sizeof count, "%llu %s", static_cast<unsigned long long>(l.count),
                      l.count == 1 ? "entry" : "entries");
        printPadded(count, 13 + l.pathWidth + 1 + 6, false);
        printNumber(l.packedTotal, 11);
        printNumber(l.unpackedTotal, 11);
        listingRatio(l.packedTotal, l.unpackedTotal, ratio);
        appendPadLeft(padded, sizeof padded, ratio, 8);
        printText(padded);
        printText("\n");
    }
    dosFlushConsole();
    reviewEndNotes(walk, [](void* failed, const char* text) {
        note(nullptr, text);
        *static_cast<bool*>(failed) = true;
    }, &l.failed);
    if (l.faulty != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%llu %s damaged or refused (as shown)", static_cast<unsigned long long>(l.faulty),
                      l.faulty == 1 ? "item is" : "items are");
        note(nullptr, text);
        l.failed = true;
    }
}

int listArchive() {
    // Two walks: the first for the width of the path column.
    Listing l{};
    l.records = walk.carriesRecords;
    l.pathWidth = 4;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        size_t stored = std::strlen(walk.reader.storedPath);
        if (e.kind == reviewEntry && stored > l.pathWidth) l.pathWidth = stored;
    }
    entryComments.length = 0;
    if (!startReview(walk, selfLocator.archiveOffset)) return 7;
    printText(selfLocator.ownName);
    printText(": self-extractor, archive at offset ");
    printNumber(selfLocator.archiveOffset, 0);
    printText("\n");
    listWalk(l);
    return l.failed ? 1 : 0;
}

// ---- The test

struct Test {
    bool records;
    uint32_t total, failed;
    bool damaged;
    uint32_t skipped;
    bool reported;      // the item at hand has its verdict
    char fault[256];    // of the item at hand
    char name[3 * 96 + 1];
    const char* recordName;  // the item's name, when a host record gives it
    uint32_t recordNameLength;
};

void printTestName(const Test& t) {
    if (t.recordName != nullptr) {
        printName(t.recordName, t.recordNameLength);
    } else {
        printText(t.name);
    }
}

// Only a failure is a line of its own.
void verdict(Test& t) {
    t.reported = true;
    ++t.total;
    if (t.fault[0] == 0) return;
    printText("FAILED  ");
    printTestName(t);
    printText(": ");
    printText(t.fault);
    printText("\n");
    ++t.failed;
}

// The name an item is tested under: its record's, or its 8.3 path as the
// host names it.
void nameItem(Test& t, const ReviewItem& item, const char* dosPath) {
    t.recordName = nullptr;
    if (soundRecord(item)) {
        t.recordName = item.path;
        t.recordNameLength = item.pathLength;
        return;
    }
    const char* source = dosPath;
    char held[96];
    if (source == nullptr) {
        uint32_t n = item.pathLength < sizeof held - 1 ? item.pathLength : sizeof held - 1;
        std::memcpy(held, item.path, n);
        held[n] = 0;
        source = held;
    }
    if (source[0] == 0) {
        std::strcpy(t.name, "(a directory or link)");
    } else if (!dosArchiveName(source, t.name, sizeof t.name)) {
        std::snprintf(t.name, sizeof t.name, "%s", source);
    }
    if (t.records) {
        for (char* c = t.name; *c != 0; ++c) {
            if (*c == '\\') *c = '/';
        }
    }
}

void damageLine(void* context, const char* text) {
    printText("DAMAGED ");
    printText(text);
    printText("\n");
    static_cast<Test*>(context)->damaged = true;
}

int testArchive() {
    Test t{};
    t.records = walk.carriesRecords;
    t.reported = true;
    DecodeBuffers buffers{packedBuffer, sizeof packedBuffer, decodedBuffer, sizeof decodedBuffer, workArea};
    bool endMarkerDamage = false;
    uint32_t endSkipped = 0;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewHeaderDamage:
            t.damaged = true;
            if (e.beforeEntry) {
                t.skipped = e.skipped;
            } else {
                endMarkerDamage = true;
                endSkipped = e.skipped;
            }
            break;
        case reviewEntry:
            if (e.part == 0) {
                nameItem(t, *e.item, e.dosPath);
                t.fault[0] = 0;
                if (e.item->refusal != refusalNone) reviewRefusalText(*e.item, e.item->refusal, t.fault, sizeof t.fault);
                t.reported = false;
            }
            if (t.skipped != 0 && !t.records) {
                char text[3 * 96 + 64];
                char name[3 * 96 + 1];
                if (!dosArchiveName(e.dosPath, name, sizeof name)) name[0] = 0;
                std::snprintf(text, sizeof text, "%u bytes skipped before %s", t.skipped, name);
                damageLine(&t, text);
            }
            t.skipped = 0;
            if (t.reported) break;
            if (!e.passedOver && t.fault[0] == 0) reviewCheckEntry(walk, e, buffers, t.fault, sizeof t.fault);
            if (e.last || t.fault[0] != 0) verdict(t);
            break;
        case reviewItemBroken:
            if (!t.reported) {
                if (t.fault[0] == 0) reviewRefusalText(*e.item, e.refusal, t.fault, sizeof t.fault);
                verdict(t);
            }
            break;
        case reviewTreeItem:
            nameItem(t, *e.item, nullptr);
            t.fault[0] = 0;
            if (e.item->refusal != refusalNone) reviewRefusalText(*e.item, e.item->refusal, t.fault, sizeof t.fault);
            verdict(t);
            break;
        default:
            break;
        }
    }
    if (endMarkerDamage) {
        char text[96];
        std::snprintf(text, sizeof text, "damaged entry header: %u bytes skipped before the end marker", endSkipped);
        damageLine(&t, text);
    }
    reviewEndNotes(walk, damageLine, &t);
    const char* unit = t.records ? (t.total == 1 ? " item" : " items") : (t.total == 1 ? " entry" : " entries");
    if (t.failed == 0) {
        printText("All ");
        printNumber(t.total, 0);
        printText(unit);
        printText(t.damaged ? " OK, but the archive is damaged.\n" : " OK.\n");
    } else {
        printNumber(t.failed, 0);
        printText(" of ");
        printNumber(t.total, 0);
        printText(unit);
        printText(" failed.\n");
    }
    return t.failed == 0 && !t.damaged ? 0 : 1;
}

uint16_t openOwnFile(const char* path) { return checkOpenResult(dosOpenReadOnly(path), path); }

}  // namespace

int inspectArchive(bool list) {
    // Text as Unix tools read it, wherever it goes.
    hostConsoleAsText();
    const char* ownPath = findOwnPath();
    walk.reader.chainHandle = openOwnFile(ownPath);
    if (walk.reader.chainHandle == noHandle) return exitCode;
    walk.reader.entryHandle = openOwnFile(ownPath);
    if (walk.reader.entryHandle == noHandle) return exitCode;
    walk.reader.buffer = commentChunk;
    walk.reader.bufferSize = sizeof commentChunk;
    if (!startReview(walk, selfLocator.archiveOffset)) {
        reportDosError(walk.dosError);
        return exitCode;
    }
    int status = list ? listArchive() : testArchive();
    dosFlushConsole();
    return status;
}

#endif
