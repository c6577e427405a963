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

PlatformConfig platformConfig = {40960, 5, -1, -1, nullptr, 0};

namespace {

uint8_t* commandTail = nullptr;
uint8_t* tailPartings = nullptr;  // 1 at each blank that joins two arguments
size_t tailLength = 0;
char programPath[PATH_MAX + 1];
const char* invokedAs = "";

}  // namespace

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
    commandTail = static_cast<uint8_t*>(std::malloc(length + 2));
    tailPartings = static_cast<uint8_t*>(std::calloc(length + 2, 1));
    if (commandTail == nullptr || tailPartings == nullptr) std::abort();
    size_t at = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tailPartings[at] = 1;
            commandTail[at++] = ' ';
        }
        size_t n = std::strlen(argv[i]);
        std::memcpy(commandTail + at, argv[i], n);
        at += n;
    }
    commandTail[at] = '\r';
    tailLength = at;

    ssize_t n = readlink("/proc/self/exe", programPath, PATH_MAX);
    programPath[n > 0 ? n : 0] = 0;
    if (argc > 0 && argv[0] != nullptr) invokedAs = argv[0];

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
    return commandTail != nullptr ? commandTail : empty;
}

bool dosTailBlankPartsWords(const uint8_t* at) {
    if (commandTail == nullptr || at < commandTail || at >= commandTail + tailLength) return true;
    return tailPartings[at - commandTail] != 0;
}

uint8_t dosGetVersion() { return platformConfig.dosMajorVersion; }

const char* dosProgramPath() { return programPath; }

const char* hostInvokedAs() { return invokedAs; }

void dosTerminate(uint8_t exitStatus) {
    dosFlushConsole();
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
    hostArmCleanup(-1, nullptr);
}
