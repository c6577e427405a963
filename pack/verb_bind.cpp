// wlxpack bind ARCHIVE OUTPUT [--stub EXTRACTOR | --dos]
#include <string>
#include <vector>

#include "pack/bind.h"
#include "pack/cli.h"

int bindVerb(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string stubPath = defaultStubPath();
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText("bind").c_str(), stdout);
            return exitOk;
        }
        if (a == "--stub") {
            if (++i == argc) return usageError("bind", "--stub needs a file");
            stubPath = argv[i];
        } else if (a == "--dos") {
            stubPath = defaultDosStubPath();
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("bind", "unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usageError("bind", "bind needs ARCHIVE and OUTPUT");
    std::vector<uint8_t> stub, archive;
    std::string error, warning;
    if (!readWholeFile(positional[0], archive, error)) {
        reportError(positional[0], error);
        return exitFailed;
    }
    if (!readWholeFile(stubPath, stub, error)) {
        reportError(stubPath, error);
        return exitFailed;
    }
    error = bindArchive(stub, archive, positional[1], warning);
    if (!warning.empty()) reportNote("warning: " + warning);
    if (!error.empty()) {
        reportError(error.rfind("cannot write", 0) == 0 ? positional[1] : stubPath, error);
        return exitFailed;
    }
    return exitOk;
}
