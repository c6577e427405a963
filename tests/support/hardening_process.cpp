/*
 * Starts a child program on pipes or a pseudo-terminal, gathers its output and reports how it
 * ended. startChild gives a live handle that waitForOutput can watch until a prompt appears;
 * finishChild then signals, drains, reaps and closes it. runChild does the whole sequence for a
 * child that needs no interaction. Output collects in the handle, so nothing read while waiting is
 * lost from the final result.
 */
#include "tests/support/hardening_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child and never returns. Failures leave through _exit, so the parent's exit
// handlers and buffered output aren't run a second time: 126 for a bad directory, 127 when the
// program can't be executed.
[[noreturn]] void becomeChild(const ChildLaunch& launch) {
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
    for (const std::string& e : launch.environment) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // A signal that dumps core (SIGQUIT) leaves no core file behind.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.fileSizeLimit >= 0) {
        // A write past the limit then fails with EFBIG instead of killing.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Ignored signals stay ignored across execv, whereas handlers would be reset.
    for (int sig : launch.ignoredSignals) signal(sig, SIG_IGN);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(launch.program.c_str(), argv.data());
    _exit(127);
}

// Reads what is there within the time left; false at the end of output.
bool readSome(LiveChild& child, Clock::time_point deadline) {
    // Measured afresh against a fixed deadline, so many small reads can't stretch the total time.
    // False covers timeout and failure as well as the end; true after EINTR may bring no new
    // bytes.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p = {child.outputFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(child.outputFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // the end, or EIO from a terminal whose child has gone
    child.output.append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

LiveChild startChild(const ChildLaunch& launch) {
    LiveChild child{-1, -1, -1, ""};
    if (launch.onTerminal) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) becomeChild(launch);
        child.pid = pid;
        child.outputFd = master;
        // A second descriptor for the same terminal, so that input and output can be closed
        // separately.
        child.inputFd = dup(master);
        return child;
    }
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return child;
    // A smaller pipe fills sooner, which makes a child block on output that nobody is reading.
    if (launch.pipeCapacity > 0) fcntl(out[0], F_SETPIPE_SZ, launch.pipeCapacity);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        // If the child kept this end, its own standard input would never come to an end.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        becomeChild(launch);
    }
    close(in[0]);
    // The parent must drop its copy of the write end, or reading would never see the end of the
    // output.
    close(out[1]);
    child.pid = pid;
    child.outputFd = out[0];
    child.inputFd = in[1];
    // A child that exits before reading its keys must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    return child;
}

bool waitForOutput(LiveChild& child, const std::string& text, int timeLimitSeconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    // Searches everything gathered so far, so text split between two reads is found, and text that
    // has already arrived returns at once.
    while (child.output.find(text) == std::string::npos) {
        if (!readSome(child, deadline)) return false;
    }
    return true;
}

ChildRun finishChild(LiveChild& child, int signalToSend, int timeLimitSeconds) {
    ChildRun run{"", -1, 0, false};
    // The signal goes out before the input is closed, so the child can't first see the end of its
    // input and leave normally.
    if (signalToSend != 0) kill(child.pid, signalToSend);
    if (child.inputFd >= 0) {
        close(child.inputFd);
        child.inputFd = -1;
    }
    auto deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    // Draining comes before waiting: a child blocked on a full pipe would never exit.
    while (readSome(child, deadline)) {
    }
    int status = 0;
    pid_t done = 0;
    while (done == 0) {
        done = waitpid(child.pid, &status, WNOHANG);
        // Past the deadline the child is killed, and the blocking wait then reaps it so that no
        // zombie remains.
        if (done == 0 && Clock::now() >= deadline) {
            kill(child.pid, SIGKILL);
            run.timedOut = true;
            waitpid(child.pid, &status, 0);
            break;
        }
        if (done == 0) usleep(10000);
    }
    close(child.outputFd);
    run.output = child.output;
    // Only one of the two applies: a child ended by a signal keeps exitStatus -1, and a normal
    // exit keeps signal 0.
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

ChildRun runChild(const ChildLaunch& launch) {
    LiveChild child = startChild(launch);
    if (!launch.keys.empty()) {
        ssize_t n = write(child.inputFd, launch.keys.data(), launch.keys.size());
        (void)n;
    }
    // On a pipe, closing tells the child that no more keys will come. A terminal's input stays
    // open until finishChild.
    if (!launch.onTerminal) {
        close(child.inputFd);
        child.inputFd = -1;
    }
    return finishChild(child, 0, launch.timeLimitSeconds);
}
