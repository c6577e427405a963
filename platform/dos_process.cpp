// The process: start-up of the host layer, the command tail, the DOS version,
// the program's own path, interrupts and termination.
#include "platform/dos.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

PlatformConfig platformConfig = {40960, 5, -1};

namespace {

uint8_t* commandTail = nullptr;
char programPath[PATH_MAX + 1];
char cleanupPath[4096];
volatile sig_atomic_t cleanupArmed = 0;

void onInterrupt(int sig) {
    dosRestoreTerminal();
    if (cleanupArmed) unlink(cleanupPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void platformStart(int argc, char** argv) {
    // The tail as DOS hands it over: the arguments joined by single blanks,
    // ended by a carriage return.
    size_t length = 0;
    for (int i = 1; i < argc; ++i) length += std::strlen(argv[i]) + 1;
    commandTail = static_cast<uint8_t*>(std::malloc(length + 2));
    if (commandTail == nullptr) std::abort();
    size_t at = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandTail[at++] = ' ';
        size_t n = std::strlen(argv[i]);
        std::memcpy(commandTail + at, argv[i], n);
        at += n;
    }
    commandTail[at] = '\r';

    ssize_t n = readlink("/proc/self/exe", programPath, PATH_MAX);
    programPath[n > 0 ? n : 0] = 0;

    // A console write to a closed pipe must not end the run.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

const uint8_t* dosCommandTail() {
    static const uint8_t empty[] = {'\r'};
    return commandTail != nullptr ? commandTail : empty;
}

uint8_t dosGetVersion() { return platformConfig.dosMajorVersion; }

const char* dosProgramPath() { return programPath; }

void dosSetInterruptCleanup(const char* path) {
    cleanupArmed = 0;
    if (path == nullptr) return;
    char host[sizeof cleanupPath];
    if (!dosHostPath(path, host, sizeof host)) return;
    std::memcpy(cleanupPath, host, sizeof cleanupPath);
    cleanupArmed = 1;
}

void dosTerminate(uint8_t exitStatus) {
    dosRestoreTerminal();
    std::_Exit(exitStatus);
}

void platformSetProgramPath(const char* path) {
    std::strncpy(programPath, path, PATH_MAX);
    programPath[PATH_MAX] = 0;
}

void platformResetForTests() {
    platformResetMemoryForTests();
    platformResetFilesForTests();
    cleanupArmed = 0;
}
