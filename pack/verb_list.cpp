// wlxpack list FILE
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "extract/inspection.h"
#include "pack/cli.h"
#include "pack/name_pattern.h"
#include "pack/unix_items.h"

namespace {

// What the listing hands over. Nothing is thrown back into the walk, which
// has no unwind tables: what is met is kept and thrown again behind it.
struct ListOutput {
    const std::string* path;
    NamesAsked* names;  // the NAMEs asked for
    bool failed;
    std::exception_ptr thrown;
};

// The path is taken by its length, not up to a NUL. An exception answers false for this path, and
// one already kept is not replaced, so the first is the one thrown again.
bool selects(void* context, const char* path, uint32_t pathLength) {
    ListOutput& out = *static_cast<ListOutput*>(context);
    bool any = false;
    try {
        any = namesSelect(*out.names, std::string(path, pathLength));
    } catch (...) {
        if (!out.thrown) out.thrown = std::current_exception();
    }
    return any;
}

void toStdout(void*, const char* text, size_t length, bool) { std::fwrite(text, 1, length, stdout); }

void toErrors(void* context, const char* text) {
    ListOutput& out = *static_cast<ListOutput*>(context);
    // Listing text still held in stdout goes out first, so the message does not overtake it.
    std::fflush(stdout);
    // Set ahead of the report, so the run counts as failed even if reportError throws.
    out.failed = true;
    try {
        reportError(*out.path, text);
    } catch (...) {
        if (!out.thrown) out.thrown = std::current_exception();
    }
}

}  // namespace

int listVerb(int argc, char** argv) {
    std::string path;
    std::vector<std::string> names;  // only these, by path or pattern
    bool verbose = false, quiet = false;
    CommandLine line;
    line.verb = "list";
    line.options = {{'v', "verbose", false, setTo(verbose, true)}, {'q', "quiet", false, setTo(quiet, true)}};
    line.positional = [&path, &names](std::string a) {
        // The first word is FILE and later ones are NAMEs: a.exe b.txt c.txt gives path a.exe and
        // two names.
        if (path.empty()) {
            path = a;
        } else {
            names.push_back(a);
        }
        return goOn;
    };
    int status = parseCommandLine(line, argc, argv);
    if (status != goOn) return status;
    if (path.empty()) return usageError("list", "list needs a FILE");
    ArchiveReview review;
    openReview(path, review);
    if (!review.error.empty()) {
        reportError(path, review.error);
        return exitUsage;
    }
    NamesAsked asked = namesAsked(names);
    ListOutput out{&path, &asked, false, nullptr};
    ListOptions options{};
    options.shownAs = path.c_str();
    options.selfExtractor = review.selfExtractor;
    options.verbose = verbose;
    options.quiet = quiet;
    if (!names.empty()) {
        options.selects = selects;
        options.selectsContext = &out;
    }
    ListResult listed = inspectList(*review.walk, options, InspectSink{&out, toStdout, toErrors});
    // inspectList has returned, so unwinding from here no longer crosses the walk.
    if (out.thrown) std::rethrow_exception(out.thrown);
    // A read failure returns before the NAMEs are checked, since one that lies past the failure
    // would be reported as absent.
    if (listed.readFailed) {
        reportError(path, readErrorText(review.walk->dosError));
        return exitUsage;
    }
    std::fflush(stdout);
    // A NAME that matched nothing sets out.failed through toErrors, so the status is exitFailed
    // even when the other NAMEs were listed.
    for (size_t i = 0; i < asked.given.size(); ++i) {
        if (!asked.matched[i]) toErrors(&out, (asked.given[i] + ": not in the archive").c_str());
    }
    return out.failed || listed.failed ? exitFailed : exitOk;
}
