// wlxpack: makes DOS self-extracting archives, lists and tests them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/cli.h"
#include "platform/host_signals.h"

namespace {

int runVerb(int argc, char** argv) {
    if (argc < 2) return usageError("", "no verb given");
    std::string verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(helpText("").c_str(), stdout);
        return exitOk;
    }
    if (verb == "--version") {
        std::printf("wlxpack " WLX_VERSION "\n");
        return exitOk;
    }
    if (verb == "create") return createVerb(argc - 2, argv + 2);
    if (verb == "list") return listVerb(argc - 2, argv + 2);
    if (verb == "test") return testVerb(argc - 2, argv + 2);
    if (verb == "extract") return extractVerb(argc - 2, argv + 2);
    if (verb == "bind") return bindVerb(argc - 2, argv + 2);
    return usageError("", "unknown verb '" + verb + "'");
}

}  // namespace

int main(int argc, char** argv) {
    hostCatchSignals(ClosedPipe::endsTheRun);
    int status = runVerb(argc, argv);
    // Output that could not be written is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportError("standard output", std::strerror(errno != 0 ? errno : EIO));
        if (status < exitUsage) status = exitUsage;
    }
    return status;
}
