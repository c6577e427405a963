// Running a program as a real process for tests: arguments, extra
// environment variables, a working directory, standard input fed from a byte
// string through a pipe (which then ends), standard output and standard error
// captured exactly, the exit status, and a time limit after which the process
// is killed, so that a hang fails a test instead of blocking it.
//
//     wlxtest::ProcessLaunch launch;
//     launch.program = path; launch.args = {"/W"}; launch.cwd = dir; launch.input = "y";
//     wlxtest::ProcessResult r = wlxtest::runProcess(launch);
//     EXPECT_EQ(r.exitStatus, 0); EXPECT_EQ(r.out, "...");
//
// runInChild runs a function of this test program in a forked child with its
// standard output (and input) redirected, for code that works on process-wide
// state (the memory arena, the command tail) or prints through the console.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace wlxtest {

struct ProcessLaunch {
    std::string program;
    std::vector<std::string> args;      // argv[1] on; argv[0] is `program`
    std::string cwd;                    // empty: the test's own
    std::vector<std::string> env;       // NAME=value, set on top of ours
    std::string input;                  // standard input, then end of input
    bool closeOutput = false;           // close the read end of stdout at once (a closed pipe)
    long long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes (SIGXFSZ ignored): a full disk
    int timeoutSeconds = 20;
};

struct ProcessResult {
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error
    int exitStatus = -1;   // -1 unless it exited normally
    int termSignal = 0;    // the signal that ended it
    bool timedOut = false; // killed at the time limit
    bool started = false;  // fork and exec succeeded
};

ProcessResult runProcess(const ProcessLaunch& launch);

// Forks; in the child, standard input reads `input`, standard output goes to
// the result, `body` runs and its return value becomes the exit status.
ProcessResult runInChild(const std::function<int()>& body, const std::string& input = "",
                         int timeoutSeconds = 20);

}  // namespace wlxtest
