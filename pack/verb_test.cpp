// wlxpack test [-q] FILE
#include <cstdio>
#include <string>

#include "pack/archive_check.h"
#include "pack/cli.h"

int testVerb(int argc, char** argv) {
    std::string path;
    bool quiet = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText("test").c_str(), stdout);
            return exitOk;
        }
        if (a == "-q" || a == "--quiet") {
            quiet = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return usageError("test", "unknown option " + a);
        if (!path.empty()) return usageError("test", "test takes one FILE");
        path = a;
    }
    if (path.empty()) return usageError("test", "test needs a FILE");

    // With -q only the failures and the summary.
    ArchiveCheck check = checkArchive(path, [quiet](const std::string& line, bool fault) {
        if (fault || !quiet) emit(line + "\n");
    });
    if (!check.error.empty()) {
        reportError(path, check.error);
        return exitUsage;
    }
    emit(checkSummary(check) + "\n");
    return checkPassed(check) ? exitOk : exitFailed;
}
