#include "pack/archive_check.h"

#include <vector>

#include "extract/review_check.h"
#include "pack/cp437.h"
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

ArchiveCheck checkArchive(const std::string& path, const CheckLine& line) {
    ArchiveCheck check;
    ArchiveReview review;
    openReview(path, review);
    if (!review.error.empty()) {
        check.error = review.error;
        return check;
    }
    ReviewWalk& walk = *review.walk;
    // An archive with host records is tested by its items, one without by
    // its entries; either fails where an extraction would refuse or report
    // damage.
    check.records = walk.carriesRecords;
    const bool records = check.records;
    std::vector<std::string> notes;
    uint32_t skipped = 0;
    std::string fault;     // of the item at hand
    bool reported = true;  // the item at hand has its verdict
    auto verdict = [&](const std::string& name) {
        reported = true;
        ++check.total;
        if (fault.empty()) {
            line("OK      " + name, false);
        } else {
            line("FAILED  " + name + ": " + fault, true);
            ++check.failed;
        }
    };
    std::string name;
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewHeaderDamage:
            check.damaged = true;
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
            if (skipped != 0 && !records) {
                line("DAMAGED " + std::to_string(skipped) + " bytes skipped before " + dosTextAsUtf8(e.dosPath), true);
            }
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
    for (const std::string& note : notes) line("DAMAGED " + note, true);
    check.damaged = check.damaged || !notes.empty();
    return check;
}

bool checkPassed(const ArchiveCheck& check) { return check.error.empty() && check.failed == 0 && !check.damaged; }

std::string checkSummary(const ArchiveCheck& check) {
    const size_t total = check.total;
    std::string one = check.records ? " item" : " entry", many = check.records ? " items" : " entries";
    if (check.failed == 0 && !check.damaged) return "All " + std::to_string(total) + (total == 1 ? one : many) + " OK.";
    if (check.failed == 0) return "All " + std::to_string(total) + (total == 1 ? one : many) + " OK, but the archive is damaged.";
    return std::to_string(check.failed) + " of " + std::to_string(total) + (total == 1 ? one : many) + " failed.";
}
