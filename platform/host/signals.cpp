// The signals that end or stop the process, and the cleanup they run.
#include "platform/host_signals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host.h"

namespace {

// The file an ending signal removes, for its handler, which has no context
// to find it in: `dir` and `name` are set whenever it is armed, and all
// zeros it is not (so that the name takes no room in the program's file).
// `armed` is atomic, so that a handler on another thread sees the name it
// guards.
struct Cleanup {
    std::atomic<bool> armed;
    int dir;
    char name[4096 + 64];
} cleanup;

// Every signal whose default action ends the process, a closed pipe's last.
const int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};

sigset_t heldSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : endingSignals) sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    return set;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    action.sa_mask = heldSet();
    sigaction(sig, &action, nullptr);
}

bool ignoredFromTheStart(int sig) {
    struct sigaction was {};
    return sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN;
}

// Ends the process as `sig` does by default, from within its handler.
void raiseAgain(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void removeArmed() {
    if (cleanup.armed.exchange(false)) unlinkat(cleanup.dir, cleanup.name, 0);
}

void onEndingSignal(int sig) {
    int saved = errno;
    hostFlushConsoleAtSignal();
    removeArmed();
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

void hostCatchSignals(ClosedPipe closedPipe) {
    // A write beyond a file-size limit is a full disk.
    signal(SIGXFSZ, SIG_IGN);
    if (closedPipe == ClosedPipe::failsTheWrite) signal(SIGPIPE, SIG_IGN);
    for (int sig : endingSignals) {
        if (!ignoredFromTheStart(sig)) handle(sig, onEndingSignal);
    }
    if (!ignoredFromTheStart(SIGTSTP)) handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
}

void hostArmCleanup(int dir, const char* name) {
    cleanup.armed.store(false);
    if (name == nullptr) return;
    size_t length = strnlen(name, sizeof cleanup.name);
    if (length == sizeof cleanup.name) return;  // no such name to remove
    std::memcpy(cleanup.name, name, length + 1);
    cleanup.dir = dir;
    cleanup.armed.store(true);
}

void hostCleanUpNow() { removeArmed(); }

HostSignalsHeld::HostSignalsHeld() {
    sigset_t held = heldSet();
    pthread_sigmask(SIG_BLOCK, &held, &previous);
}

HostSignalsHeld::~HostSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
