// wlxpack test FILE
#include <cstdio>
#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/cp437.h"
#include "extract/review_check.h"
#include "pack/entry_decode.h"
#include "pack/unix_items.h"

namespace {

// An entry that no host record speaks for, checked as the self-extractor
// checks it: empty when it would be written, else why not.
std::string checkEntry(const ReviewWalk& walk, const ReviewEvent& e) {
    char fault[256];
    reviewCutShortFault(walk, e, fault, sizeof fault);
    if (fault[0] != 0) return fault;
    DecodeOutcome r = decodeAt(walk.reader.entryHandle, e.dataPos, *e.header, nullptr, {});
    reviewDecodeFault(e, r, nullptr, true, fault, sizeof fault);
    return fault;
}

}  // namespace

int testVerb(int argc, char** argv) {
    std::string path;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText("test").c_str(), stdout);
            return exitOk;
        }
        if (a.size() > 1 && a[0] == '-') return usageError("test", "unknown option " + a);
        if (!path.empty()) return usageError("test", "test takes one FILE");
        path = a;
    }
    if (path.empty()) return usageError("test", "test needs a FILE");

    ArchiveReview review;
    openReview(path, review);
    if (!review.error.empty()) {
        reportError(path, review.error);
        return exitUsage;
    }
    ReviewWalk& walk = *review.walk;
    // An archive with host records is tested by its items, one without by
    // its entries; either fails where an extraction would refuse or report
    // damage.
    bool records = walk.carriesRecords;
    size_t failed = 0, total = 0;
    bool damaged = false;
    std::vector<std::string> notes;
    uint32_t skipped = 0;
    std::string fault;     // of the item at hand
    bool reported = true;  // the item at hand has its verdict
    auto verdict = [&](const std::string& name) {
        reported = true;
        ++total;
        if (fault.empty()) {
            emit("OK      " + name + "\n");
        } else {
            emit("FAILED  " + name + ": " + fault + "\n");
            ++failed;
        }
    };
    std::string name;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewHeaderDamage:
            damaged = true;
            if (!e.beforeEntry) {
                notes.push_back("damaged entry header: " + std::to_string(e.skipped) + " bytes skipped before the end marker");
            } else {
                skipped = e.skipped;
            }
            break;
        case reviewEntry:
            if (e.part == 0) {
                UnixItem item = unixItemOf(*e.item, e.header);
                name = records ? shownName(item.path) : dosTextAsUtf8(e.dosPath);
                fault = item.refusal;
                reported = false;
            }
            if (skipped != 0 && !records) emit("DAMAGED " + std::to_string(skipped) + " bytes skipped before " + dosTextAsUtf8(e.dosPath) + "\n");
            skipped = 0;
            if (reported) break;
            if (!e.passedOver && fault.empty()) fault = e.item->recorded ? unpackEntry(walk, e, {}) : checkEntry(walk, e);
            if (e.last || !fault.empty()) verdict(name);
            break;
        case reviewItemBroken:
            if (!reported) {
                if (fault.empty()) fault = refusalText(*e.item, e.refusal);
                verdict(name);
            }
            break;
        case reviewTreeItem: {
            UnixItem item = unixItemOf(*e.item, nullptr);
            fault = item.refusal;
            verdict(shownName(item.path));
            break;
        }
        default:
            break;
        }
    }
    for (const std::string& note : endNotes(walk)) notes.push_back(note);
    for (const std::string& note : notes) emit("DAMAGED " + note + "\n");
    damaged = damaged || !notes.empty();
    std::string one = records ? " item" : " entry", many = records ? " items" : " entries";
    if (failed == 0 && !damaged) {
        emit("All " + std::to_string(total) + (total == 1 ? one : many) + " OK.\n");
    } else if (failed == 0) {
        emit("All " + std::to_string(total) + (total == 1 ? one : many) + " OK, but the archive is damaged.\n");
    } else {
        emit(std::to_string(failed) + " of " + std::to_string(total) + (total == 1 ? one : many) + " failed.\n");
    }
    return failed == 0 && !damaged ? exitOk : exitFailed;
}
