// wlxpack list FILE
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/listing_text.h"
#include "pack/cli.h"
#include "pack/cp437.h"
#include "pack/name_pattern.h"
#include "pack/unix_items.h"
#include "pack/unix_listing.h"

namespace {

std::string methodLabel(uint8_t method) {
    if (method == 2) return "stored";
    return std::to_string(method);
}

std::string ratioText(uint64_t packed, uint64_t unpacked) {
    char text[24];
    listingRatio(packed, unpacked, text);
    return text;
}

std::string entryName(const EntryHeader& header) {
    return std::string(reinterpret_cast<const char*>(header.name), entryNameLength(header));
}

// Behind an entry that extraction refuses, why.
std::string refusedText(const ReviewItem& item) {
    return item.refusal == refusalNone ? "" : "  (" + refusalText(item, item.refusal) + ")";
}

std::string padRight(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string padLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

void emitComment(const std::string& label, const std::string& indent, const std::string& text) {
    emit(label + "\n");
    std::string lines = hostLines(text.substr(0, text.find('\0')));
    size_t start = 0;
    for (;;) {
        size_t end = lines.find('\n', start);
        emit(indent + dosTextAsUtf8(lines.substr(start, end == std::string::npos ? std::string::npos : end - start)) + "\n");
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

int listVerb(int argc, char** argv) {
    std::string path;
    std::vector<std::string> names;  // only these, by path or pattern
    bool verbose = false, quiet = false, optionsEnd = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsEnd && (a == "--help" || a == "-h")) {
            std::fputs(helpText("list").c_str(), stdout);
            return exitOk;
        }
        if (!optionsEnd && (a == "-v" || a == "--verbose")) {
            verbose = true;
            continue;
        }
        if (!optionsEnd && (a == "-q" || a == "--quiet")) {
            quiet = true;
            continue;
        }
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && a.size() > 1 && a[0] == '-') return usageError("list", "unknown option " + a);
        if (path.empty()) {
            path = a;
        } else {
            while (a.size() > 1 && a.back() == '/') a.pop_back();
            names.push_back(a);
        }
    }
    if (path.empty()) return usageError("list", "list needs a FILE");
    std::vector<bool> matched(names.size(), false);
    auto selected = [&](const std::string& itemPath, const std::string& dosPath) {
        bool any = names.empty();
        for (size_t i = 0; i < names.size(); ++i) {
            if (nameSelects(names[i], itemPath) || (!dosPath.empty() && nameSelects(names[i], dosPath))) {
                matched[i] = true;
                any = true;
            }
        }
        return any;
    };

    // Two walks: the first for the columns' widths, the second for the
    // lines; neither holds more than the file at hand.
    ArchiveReview measure;
    openReview(path, measure);
    if (!measure.error.empty()) {
        reportError(path, measure.error);
        return exitUsage;
    }
    bool records = measure.walk->carriesRecords;
    size_t pathWidth = 4, dosWidth = 3;
    std::string entries;
    for (ReviewEvent e = nextReview(*measure.walk); e.kind != reviewEnd; e = nextReview(*measure.walk)) {
        if (e.kind == reviewEntry) {
            std::string stored = measure.walk->reader.storedPath;
            pathWidth = std::max(pathWidth, stored.size());
            if (e.part == 0) entries = dosTextAsUtf8(e.dosPath);
            if (e.part > 0 && e.last) entries += ".." + dosTextAsUtf8(entryName(*e.header));
            if (e.last || (e.part == 0 && e.item->refusal != refusalNone)) dosWidth = std::max(dosWidth, textWidth(entries));
        }
        if (e.kind == reviewItemBroken) dosWidth = std::max(dosWidth, textWidth(entries));
    }

    ArchiveReview review;
    openReview(path, review);
    if (!review.error.empty()) {
        reportError(path, review.error);
        return exitUsage;
    }
    ReviewWalk& walk = *review.walk;
    if (review.selfExtractor) {
        emit(shownName(path) + ": self-extractor, archive at offset " + std::to_string(review.archiveOffset) + "\n");
    } else {
        emit(shownName(path) + ": archive\n");
    }
    bool failed = false;
    auto note = [&](const std::string& text) {
        std::fflush(stdout);
        reportError(path, text);
        failed = true;
    };
    bool titled = false;
    auto heading = [&] {
        if (titled) return;
        titled = true;
        if (records) {
            emit(unixListingHeader(verbose, dosWidth));
        } else {
            emit(padRight("Name", 13) + padRight("Path", pathWidth + 1) +
                 "Method     Packed   Unpacked   Ratio  Date        Time      CRC\n");
        }
    };
    // -q titles only the items it shows.
    auto title = [&] {
        if (!quiet) heading();
    };
    std::string comment;               // the one being read
    std::vector<std::string> pendingComments;  // of a file whose line comes with its last entry
    std::vector<std::string> comments; // of the entry at hand, shown after its line
    uint64_t count = 0, packedTotal = 0, unpackedTotal = 0, bytes = 0;
    uint32_t skipped = 0;
    bool shown = false;  // the item at hand has its line
    size_t faulty = 0;   // items shown with why they cannot be extracted
    bool wantsItem = true;  // the item at hand is among the NAMEs
    auto showItem = [&](const ReviewItem& item, const EntryHeader* first) {
        UnixItem u = unixItemOf(item, first);
        if (!selected(u.path, hostPathOf(u.dosPath))) return false;
        // A damaged or refused item is a failure of the listing too; -q
        // shows such items alone.
        if (!u.refusal.empty()) ++faulty;
        if (!quiet || !u.refusal.empty()) {
            heading();
            emit(unixListingLine(u, verbose, item.type == hostFile ? entries : "-", dosWidth));
        }
        ++count;
        if (item.type == hostFile) bytes += u.size;
        return true;
    };
    EntryHeader first{};
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewCommentText:
            comment.append(e.text, e.length);
            break;
        case reviewCommentEnd:
            if (e.fileNumber == 0) {
                if (!quiet) emitComment("Archive comment:", "  ", comment);
            } else {
                comments.push_back(comment);
            }
            comment.clear();
            break;
        case reviewHeaderDamage:
            if (e.beforeEntry) {
                skipped = e.skipped;
            } else {
                note("damaged entry header: " + std::to_string(e.skipped) + " bytes skipped before the end marker");
            }
            break;
        case reviewEntry: {
            title();
            const EntryHeader& h = *e.header;
            if (skipped != 0) {
                note("damaged entry header: " + std::to_string(skipped) + " bytes skipped before " + dosTextAsUtf8(e.dosPath));
                skipped = 0;
            }
            if (!records) {
                if (!selected(hostPathOf(e.dosPath), "")) {
                    comments.clear();
                    break;
                }
                ++count;
                packedTotal += h.packedSize;
                unpackedTotal += h.unpackedSize;
                // A refused entry fails the listing, and -q shows it alone.
                bool refused = e.item->refusal != refusalNone;
                if (refused) ++faulty;
                if (quiet && !refused) {
                    comments.clear();
                    break;
                }
                heading();
                char stamp[32];
                listingDosStamp(h.date, h.time, h.crc, stamp);
                emit(dosTextAsUtf8(padRight(entryName(h), 13) + padRight(walk.reader.storedPath, pathWidth + 1)) +
                     padRight(methodLabel(h.method), 6) + padLeft(std::to_string(h.packedSize), 11) +
                     padLeft(std::to_string(h.unpackedSize), 11) + padLeft(ratioText(h.packedSize, h.unpackedSize), 8) +
                     "  " + stamp + refusedText(*e.item) + "\n");
                for (const std::string& text : comments) emitComment("  comment:", "    ", text);
                comments.clear();
                break;
            }
            if (e.part == 0) {
                first = h;
                shown = false;
                entries = dosTextAsUtf8(e.dosPath);
                // A file's comments are its first entry's, shown after its line.
                pendingComments = std::move(comments);
            }
            comments.clear();
            if (e.part > 0 && e.last) entries += ".." + dosTextAsUtf8(entryName(h));
            if (!shown && (e.last || (e.part == 0 && e.item->refusal != refusalNone))) {
                shown = true;
                wantsItem = showItem(*e.item, &first);
                if (wantsItem && !quiet) {
                    for (const std::string& text : pendingComments) emitComment("  comment:", "    ", text);
                }
                pendingComments.clear();
            }
            break;
        }
        case reviewItemBroken:
            if (!shown) {
                shown = true;
                ReviewItem item = *e.item;
                item.refusal = e.refusal;
                wantsItem = showItem(item, &first);
                if (wantsItem && !quiet) {
                    for (const std::string& text : pendingComments) emitComment("  comment:", "    ", text);
                }
                pendingComments.clear();
            }
            break;
        case reviewTreeItem:
            title();
            showItem(*e.item, nullptr);
            break;
        case reviewRecordIgnored:
        case reviewEnd:
            break;
        }
    }
    title();
    if (records) {
        emit(unixListingTotal(count, bytes));
    } else {
        std::string total = std::to_string(count) + (count == 1 ? " entry" : " entries");
        emit(padRight(total, 13 + pathWidth + 1 + 6) + padLeft(std::to_string(packedTotal), 11) +
             padLeft(std::to_string(unpackedTotal), 11) + padLeft(ratioText(packedTotal, unpackedTotal), 8) + "\n");
    }
    std::fflush(stdout);
    for (const std::string& text : endNotes(walk)) note(text);
    if (faulty != 0) {
        note(std::to_string(faulty) + (faulty == 1 ? " item is" : " items are") + " damaged or refused (as shown)");
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!matched[i]) note(names[i] + ": not in the archive");
    }
    return failed ? exitFailed : exitOk;
}
