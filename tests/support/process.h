// Running a program as a real process for tests: arguments, extra
// environment variables, a working directory, standard input fed from a byte
// string through a pipe (which then ends) or typed on a pseudo-terminal,
// standard output and standard error captured exactly, the exit status or
// the signal, the peak memory, and a time limit after which the process is
// killed, so that a hang fails a test instead of blocking it. No process
// started here reads the terminal the tests run on.
//
//     wlxtest::ProcessLaunch launch;
//     launch.program = path; launch.args = {"/W"}; launch.cwd = dir; launch.input = "y";
//     wlxtest::ProcessResult r = wlxtest::runProcess(launch);
//     EXPECT_EQ(r.exitStatus, 0); EXPECT_EQ(r.out, "...");
//
// A run the test watches while it goes on: startProcess, then waitForOutput
// for a text to appear, then finishProcess with a signal to send (or 0).
//
// runInChild runs a function of this test program in a forked child with its
// standard output (and input) redirected, for code that works on process-wide
// state (the memory arena, the command tail) or prints through the console.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wlxtest {

struct ProcessLaunch {
    std::string program;
    std::vector<std::string> args;      // argv[1] on; argv[0] is `program`
    std::string cwd;                    // empty: the test's own
    std::vector<std::string> env;       // NAME=value, set on top of ours
    std::string input;                  // standard input, then end of input; on a terminal, typed
    bool onTerminal = false;            // all three standard streams on a pseudo-terminal; `out` is what it shows
    bool closeOutput = false;           // close the read end of stdout at once (a closed pipe)
    bool discardOutput = false;         // stdout and stderr to /dev/null, not collected
    int pipeCapacity = 0;               // bytes the output pipe holds (0: the host's default)
    long long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes (SIGXFSZ ignored): a full disk
    std::vector<int> ignoredSignals;    // ignored from the start, as under nohup
    int timeoutSeconds = 30;
};

struct ProcessResult {
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error
    int exitStatus = -1;   // -1 unless it exited normally
    int termSignal = 0;    // the signal that ended it
    bool timedOut = false; // killed at the time limit
    bool started = false;  // fork and exec succeeded
    long peakKiB = 0;      // its largest resident set
};

ProcessResult runProcess(const ProcessLaunch& launch);

// A process that runs while the test watches it: its input stays open (so
// that a question waits) until finishProcess; on a terminal, inputFd and
// outputFd are the terminal's master side.
struct LiveProcess {
    pid_t pid = -1;
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    std::string out;
    std::string err;
};
LiveProcess startProcess(const ProcessLaunch& launch);
// Reads output until `text` has appeared in `out`; false at the end of
// output or after the time limit.
bool waitForOutput(LiveProcess& child, const std::string& text, int timeoutSeconds = 30);
// Sends the signal (0: none), ends the input, collects the rest of the output
// and the status.
ProcessResult finishProcess(LiveProcess& child, int signalToSend = 0, int timeoutSeconds = 30);
// Sends the signal (0: none) and waits for the end, killing the process at
// the time limit; nothing is read or closed, so that a full pipe stays full
// and a terminal can still be looked at. The status, signal and timedOut.
ProcessResult waitForEnd(LiveProcess& child, int signalToSend = 0, int timeoutSeconds = 30);

// Forks; in the child, standard input reads `input`, standard output goes to
// the result, `body` runs and its return value becomes the exit status.
ProcessResult runInChild(const std::function<int()>& body, const std::string& input = "",
                         int timeoutSeconds = 20);

}  // namespace wlxtest
