// The process: start-up of the host layer, the command tail, the DOS version,
// the program's own path, signals and termination.
//
// Every signal that would end the process writes out the console, removes
// a temporary output, puts the terminal back and then ends the process as
// that signal would. A stop (Ctrl-Z) puts the terminal back first, and
// the run's mode returns when the process continues. A closed output pipe
// and a file-size limit are failures of a write, not the end of the run.
#include "platform/dos.h"
#include "platform/host.h"

#include <cerrno>
#include <climits>
#include <csignal>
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
char cleanupName[256];
int cleanupDir = -1;
volatile sig_atomic_t cleanupArmed = 0;

const int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

void handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int other : endingSignals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
}

// Ends the process as `sig` does by default, from within its handler.
void raiseAgain(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void onEndingSignal(int sig) {
    int saved = errno;
    hostFlushConsoleAtSignal();
    if (cleanupArmed) unlinkat(cleanupDir, cleanupName, 0);
    cleanupArmed = 0;
    dosRestoreTerminal();
    raiseAgain(sig);
    errno = saved;
}

void onStop(int sig) {
    int saved = errno;
    hostFlushConsoleAtSignal();
    dosRestoreTerminal();
    raiseAgain(sig);  // stops here until continued
    handle(sig, onStop);
    hostEnterRunMode();
    errno = saved;
}

void onContinue(int) {
    int saved = errno;
    hostEnterRunMode();
    errno = saved;
}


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

    // A console write to a closed pipe must not end the run, and a write
    // beyond a file-size limit is a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : endingSignals) {
        // A signal ignored from the start (nohup) stays ignored.
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        handle(sig, onEndingSignal);
    }
    struct sigaction was {};
    if (sigaction(SIGTSTP, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    // Keys typed while the bar is on the terminal must not land in it. With
    // the output elsewhere (a pager, a file) the terminal is left alone
    // until a question needs one key, so that its mode is not taken from
    // under the program that shows the output.
    if (isatty(STDOUT_FILENO)) hostPrepareTerminal();
}

HostSignalsHeld::HostSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : endingSignals) sigaddset(&held, sig);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, &previous);
}

HostSignalsHeld::~HostSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void hostArmCleanup(int dir, const char* name) {
    cleanupArmed = 0;
    if (name == nullptr) return;
    std::strncpy(cleanupName, name, sizeof cleanupName - 1);
    cleanupName[sizeof cleanupName - 1] = 0;
    cleanupDir = dir;
    cleanupArmed = 1;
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
    cleanupArmed = 0;
}
