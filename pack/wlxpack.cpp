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

// Memory that cannot be had, on any thread and at any step, ends the run
// with the temporary output removed. Nothing here may allocate.
[[noreturn]] void outOfMemory() {
    // One thread says so and ends the process; any other waits for that.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) pause();
    }
    hostCleanUpNow();
    static const char text[] = "wlxpack: not enough memory\n";
    ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    (void)n;
    _exit(exitUsage);
}

std::terminate_handler otherwise = nullptr;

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
    otherwise();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    hostCatchSignals(ClosedPipe::endsTheRun);
    std::set_new_handler(outOfMemory);
    otherwise = std::set_terminate(onTerminate);
    int status = runVerb(argc, argv);
    // Output that could not be written is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportError("standard output", std::strerror(errno != 0 ? errno : EIO));
        if (status < exitUsage) status = exitUsage;
    }
    return status;
}
