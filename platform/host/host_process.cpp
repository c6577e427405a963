// The process: start-up of the host layer, the command tail, the DOS version,
// the program's own path, the signals it catches and termination.
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_names.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The settings of the host layer (small, and not all zeros: apart from the
// rest, which would otherwise take its room in the program's file).
PlatformConfig config = {40960, 5, -1, -1, nullptr, 0};

// The process as the host started it: the arguments as DOS would hand them
// over, the program's path and the name it was started by (none: empty).
struct HostProcess {
    uint8_t* commandTail;
    uint8_t* tailPartings;  // 1 at each blank that joins two arguments
    size_t tailLength;
    const char* invokedAs;
    char programPath[PATH_MAX + 1];
} process;

}  // namespace

PlatformConfig& platformConfig() { return config; }

void platformStart(int argc, char** argv) {
    // A closed standard stream would be the first file opened: the answers
    // read from the program's own file, the console written into an output.
    // As careful tools do, it is the null device instead: closed input is
    // ended input, closed output goes nowhere.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);  // not the lowest free one: leave it
    }
    // The tail as DOS hands it over: the arguments joined by single blanks,
    // ended by a carriage return; the joining blanks are noted, so that a
    // blank inside an argument does not part it.
    size_t length = 0;
    for (int i = 1; i < argc; ++i) length += std::strlen(argv[i]) + 1;
    HostProcess& p = process;
    p.commandTail = static_cast<uint8_t*>(std::malloc(length + 2));
    p.tailPartings = static_cast<uint8_t*>(std::calloc(length + 2, 1));
    if (p.commandTail == nullptr || p.tailPartings == nullptr) std::abort();
    size_t at = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            p.tailPartings[at] = 1;
            p.commandTail[at++] = ' ';
        }
        size_t n = std::strlen(argv[i]);
        std::memcpy(p.commandTail + at, argv[i], n);
        at += n;
    }
    p.commandTail[at] = '\r';
    p.tailLength = at;

    ssize_t n = readlink("/proc/self/exe", p.programPath, PATH_MAX);
    p.programPath[n > 0 ? n : 0] = 0;
    if (argc > 0 && argv[0] != nullptr) p.invokedAs = argv[0];

    // A console write to a closed pipe must not end the run.
    hostCatchSignals(ClosedPipe::failsTheWrite);
    // Keys typed while the bar is on the terminal must not land in it. With
    // the output elsewhere (a pager, a file) the terminal is left alone
    // until a question needs one key, so that its mode is not taken from
    // under the program that shows the output.
    if (isatty(STDOUT_FILENO)) hostPrepareTerminal();
}

const uint8_t* dosCommandTail() {
    static const uint8_t empty[] = {'\r'};
    return process.commandTail != nullptr ? process.commandTail : empty;
}

bool dosTailBlankPartsWords(const uint8_t* at) {
    const HostProcess& p = process;
    if (p.commandTail == nullptr || at < p.commandTail || at >= p.commandTail + p.tailLength) return true;
    return p.tailPartings[at - p.commandTail] != 0;
}

uint8_t dosGetVersion() { return config.dosMajorVersion; }

const char* dosProgramPath() { return process.programPath; }

const char* hostInvokedAs() { return process.invokedAs != nullptr ? process.invokedAs : ""; }

void dosTerminate(uint8_t exitStatus) {
    dosFlushConsole();
    dosRestoreTerminal();
    std::_Exit(exitStatus);
}

void platformSetProgramPath(const char* path) {
    std::strncpy(process.programPath, path, PATH_MAX);
    process.programPath[PATH_MAX] = 0;
}

void platformResetForTests() {
    platformResetMemoryForTests();
    platformResetFilesForTests();
    hostArmCleanup(-1, nullptr);
}
