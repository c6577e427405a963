// Running the self-extractor as a real process for the hardening tests:
// keys through a pipe, output captured, a time limit, optional resource
// limits, and signals sent while it runs.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildRun {
    std::string output;  // everything written to standard output
    int exitStatus;      // -1 when it did not exit normally
    int signal;          // the signal that ended it, or 0
    bool timedOut;       // killed at the time limit
};

struct ChildLaunch {
    std::string program;
    std::vector<std::string> args;
    std::string directory;                 // the working directory
    std::vector<std::string> environment;  // NAME=value, added to ours
    std::string keys;                      // written to standard input, which then ends
    int64_t fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    bool onTerminal = false;               // standard output (and input) on a pseudo-terminal
    int timeLimitSeconds = 30;
    int pipeCapacity = 0;                  // bytes the output pipe holds (0: the host's default)
    std::vector<int> ignoredSignals;       // ignored from the start, as under nohup
};

ChildRun runChild(const ChildLaunch& launch);

// A child that runs while the test watches its output: its standard input
// stays open (so a question waits) until closeKeys or the end.
struct LiveChild {
    pid_t pid;
    int outputFd;
    int inputFd;
    std::string output;
};
LiveChild startChild(const ChildLaunch& launch);
// Reads output until `text` has appeared; false at the end of output or after
// the time limit.
bool waitForOutput(LiveChild& child, const std::string& text, int timeLimitSeconds = 30);
// Sends the signal, then collects the rest of the output and the status.
ChildRun finishChild(LiveChild& child, int signalToSend, int timeLimitSeconds = 30);
