// wlxpack: makes DOS self-extracting archives, lists and tests them.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>

#include "pack/cli.h"
#include "platform/host_signals.h"

namespace {

struct Verb {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Verb verbs[] = {
    {"create", createVerb}, {"list", listVerb}, {"test", testVerb}, {"extract", extractVerb}, {"bind", bindVerb},
};

// The verb named first and its arguments; "help" is the tool's help.
int runNamedVerb(int argc, char** argv) {
    const std::string name = argv[0];
    if (name == "help") {
        std::fputs(helpText("").c_str(), stdout);
        return exitOk;
    }
    for (const Verb& verb : verbs) {
        if (name == verb.name) return verb.run(argc - 1, argv + 1);
    }
    return usageError("", "unknown verb '" + name + "'");
}

int runVerb(int argc, char** argv) {
    CommandLine line;
    line.options = {{0, "version", false, [](const OptionUse&) {
                         std::printf("wlxpack " WLX_VERSION "\n");
                         return exitOk;
                     }}};
    line.rest = runNamedVerb;
    line.unknown = [](const std::string& option) { return "unknown verb '" + option + "'"; };
    int status = parseCommandLine(line, argc - 1, argv + 1);
    return status != goOn ? status : usageError("", "no verb given");
}

// How the process ends when the run cannot: the terminate handler the tool
// replaced, and whether an ending for want of memory is under way (one
// thread says so and ends the process; any other waits for that).
struct Ending {
    std::terminate_handler otherwise;
    std::atomic_flag underWay;
} ending = {nullptr, ATOMIC_FLAG_INIT};

// Memory that cannot be had, on any thread and at any step, ends the run
// with the temporary output removed. Nothing here may allocate.
[[noreturn]] void outOfMemory() {
    if (ending.underWay.test_and_set()) {
        for (;;) pause();
    }
    hostCleanUpNow();
    static const char text[] = "wlxpack: not enough memory\n";
    ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    (void)n;
    _exit(exitUsage);
}

// A thread that cannot be started for want of memory is the same failure;
// anything else keeps the usual ending, less the temporary output.
[[noreturn]] void onTerminate() {
    try {
        if (std::exception_ptr thrown = std::current_exception()) std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::not_enough_memory || e.code() == std::errc::resource_unavailable_try_again)
            outOfMemory();
    } catch (...) {
    }
    hostCleanUpNow();
    ending.otherwise();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    hostCatchSignals(ClosedPipe::endsTheRun);
    std::set_new_handler(outOfMemory);
    ending.otherwise = std::set_terminate(onTerminate);
    int status = runVerb(argc, argv);
    // Output that could not be written is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportError("standard output", std::strerror(errno != 0 ? errno : EIO));
        if (status < exitUsage) status = exitUsage;
    }
    return status;
}
