// The signals that end the process, on the host: one cleanup for the
// self-extractor and for every wlxpack verb. A signal that ends the run
// writes out the console's held output, removes the file being written,
// puts the terminal back and then ends the process as that signal would. A
// stop (Ctrl-Z) puts the terminal back first, and the run's mode returns
// when the process continues. A signal that was ignored when the process
// started (under nohup) stays ignored. A file-size limit is a failed write.
#pragma once
#include <csignal>

enum class ClosedPipe {
    failsTheWrite,  // the self-extractor: its console goes on, the write fails
    endsTheRun,     // wlxpack: the file being written goes first
};

void hostCatchSignals(ClosedPipe closedPipe);

// The file that a signal must remove, `name` in the directory `dir` (open
// while it is armed; AT_FDCWD for a path), or none (nullptr). Armed with the
// signals held, in the same step as the file is made.
void hostArmCleanup(int dir, const char* name);
// Removes the armed file now, for an ending that is not a signal's.
void hostCleanUpNow();

// Holds the signals that end or stop the process for as long as it lives,
// so that steps which must not be parted (a create and the arming of its
// cleanup, a link and a rename) are not.
struct HostSignalsHeld {
    sigset_t previous;
    HostSignalsHeld();
    ~HostSignalsHeld();
    HostSignalsHeld(const HostSignalsHeld&) = delete;
    HostSignalsHeld& operator=(const HostSignalsHeld&) = delete;
};
