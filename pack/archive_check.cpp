/*
 * Tests an archive in memory and reports the verdicts line by line. checkArchive opens the review,
 * hands its walk to inspectTest, and receives the text through takeText, which finds its Lines
 * state behind the sink's context pointer. The counts then go into an ArchiveCheck, from which
 * checkPassed and checkSummary work without the archive.
 */
#include "pack/archive_check.h"

#include <exception>
#include <vector>

#include "decode/methods.h"
#include "extract/inspection.h"
#include "pack/unix_items.h"

namespace {

// The test's lines whole, without their line ends: a long one comes in
// pieces. Nothing is thrown back into the walk, which has no unwind tables:
// what is met is kept and thrown again behind it.
struct Lines {
    const CheckLine* line;
    std::string pending;
    std::exception_ptr thrown;
};

void takeText(void* context, const char* text, size_t length, bool fault) {
    Lines& lines = *static_cast<Lines*>(context);
    // After a throw the walk still runs on, so later text is dropped and the first exception is
    // the one kept.
    if (lines.thrown) return;
    try {
        lines.pending.append(text, length);
        // "OK      " followed by "NAME\n" becomes one call with "OK      NAME", carrying the fault
        // flag of the last piece.
        if (lines.pending.empty() || lines.pending.back() != '\n') return;
        lines.pending.pop_back();
        (*lines.line)(lines.pending, fault);
        lines.pending.clear();
    } catch (...) {
        lines.thrown = std::current_exception();
    }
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
    std::vector<uint8_t> packed(decodeBufferLimit), decoded(decodeBufferLimit), work(decoderWorkAreaSize);
    // The options hold raw pointers, so the three vectors must outlive inspectTest.
    TestOptions options{false, {packed.data(), decodeBufferLimit, decoded.data(), decodeBufferLimit, work.data()}};
    Lines lines{&line, {}, nullptr};
    TestResult r = inspectTest(*review.walk, options, InspectSink{&lines, takeText, nullptr});
    if (lines.thrown) std::rethrow_exception(lines.thrown);
    check.records = r.records;
    check.total = r.total;
    check.failed = r.failed;
    check.damaged = r.damaged;
    return check;
}

// A file that could not be opened has zero failures and no damage, so the error must be tested
// too.
bool checkPassed(const ArchiveCheck& check) { return check.error.empty() && check.failed == 0 && !check.damaged; }

std::string checkSummary(const ArchiveCheck& check) {
    TestResult r{check.records, static_cast<uint32_t>(check.total), static_cast<uint32_t>(check.failed), check.damaged};
    char text[96];
    testSummary(r, text, sizeof text);
    return text;
}
