// wlxpack test [-q] FILE
#include <string>

#include "pack/archive_check.h"
#include "pack/cli.h"

int testVerb(int argc, char** argv) {
    std::string path;
    bool quiet = false;
    CommandLine line;
    line.verb = "test";
    line.options = {{'q', "quiet", false, setTo(quiet, true)}};
    line.positional = [&path](const std::string& a) {
        // A second word ends in a usage error instead of replacing the FILE already taken.
        if (!path.empty()) return usageError("test", "test takes one FILE");
        path = a;
        return goOn;
    };
    int status = parseCommandLine(line, argc, argv);
    if (status != goOn) return status;
    if (path.empty()) return usageError("test", "test needs a FILE");

    // With -q only the failures and the summary.
    ArchiveCheck check = checkArchive(path, [quiet](const std::string& line, bool fault) {
        if (fault || !quiet) emit(line + "\n");
    });
    // An error here gives exitUsage and no summary. Faults that the check itself counts against
    // the archive come out below, as the summary and exitFailed.
    if (!check.error.empty()) {
        reportError(path, check.error);
        return exitUsage;
    }
    emit(checkSummary(check) + "\n");
    return checkPassed(check) ? exitOk : exitFailed;
}
