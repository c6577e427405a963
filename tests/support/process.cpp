/*
 * Runs a program, or a function of the test program, in a forked child and gathers its output,
 * status and peak memory under a deadline. startProcess forks and hands back a LiveProcess holding
 * the parent's descriptors; pump moves bytes through them, and reap collects the child. finish
 * joins these steps for runProcess, runInChild and finishProcess, while waitForOutput uses only
 * pump and waitForEnd only reap. Output gathers in the LiveProcess across calls, so a later finish
 * returns what an earlier wait has already read.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace wlxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Setting the descriptor to -1 makes a second close harmless and tells pump that the stream has
// ended.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

struct Pipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

bool makePipes(Pipes& p) {
    // The test program itself must survive a child that stops reading.
    signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps these ends out of other programs started later; a stray copy of a write
    // end would hold back the end of input or output. The copies dup2 makes for the child lose the
    // flag.
    return pipe2(p.in, O_CLOEXEC) == 0 && pipe2(p.out, O_CLOEXEC) == 0 && pipe2(p.err, O_CLOEXEC) == 0;
}

// In the child: the three standard descriptors onto the pipes (unless a
// terminal holds them already), and the signal dispositions and limits the
// launch asks for.
void becomeChild(Pipes* p, const ProcessLaunch& launch) {
    if (p != nullptr) {
        dup2(p->in[0], STDIN_FILENO);
        dup2(p->out[1], STDOUT_FILENO);
        dup2(p->err[1], STDERR_FILENO);
        // runInChild never calls exec, so close-on-exec does not help there. A child that kept the
        // write end of its own input would never see that input end.
        for (int* fd : {&p->in[0], &p->in[1], &p->out[0], &p->out[1], &p->err[0], &p->err[1]}) closeFd(*fd);
    }
    if (launch.discardOutput) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    // Ignored signals stay ignored across fork and exec, and makePipes ignores SIGPIPE in the
    // parent. The defaults come first so that the launch's own list has the last word.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    for (int sig : launch.ignoredSignals) signal(sig, SIG_IGN);
    // A signal that dumps core (SIGQUIT) leaves no core file behind.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.fileSizeLimit >= 0) {
        // Writes beyond the limit fail with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
}

// Reads what the child has written and writes what is left of `input`, until
// `awaited` shows in its output, its output has ended, or the deadline.
// False only at the deadline.
bool pump(LiveProcess& c, const std::string& input, size_t& written, const std::string* awaited,
          Clock::time_point deadline) {
    for (;;) {
        // Tested before any wait, so text gathered by an earlier call counts at once.
        if (awaited != nullptr && c.out.find(*awaited) != std::string::npos) return true;
        if (c.outputFd < 0 && c.errorFd < 0) return true;
        pollfd fds[3];
        int n = 0;
        int outAt = -1, errAt = -1, inAt = -1;
        if (c.outputFd >= 0) { fds[n] = {c.outputFd, POLLIN, 0}; outAt = n++; }
        if (c.errorFd >= 0) { fds[n] = {c.errorFd, POLLIN, 0}; errAt = n++; }
        // Input is polled only while some is left; an idle writable pipe would otherwise wake poll
        // again and again.
        if (c.inputFd >= 0 && written < input.size()) { fds[n] = {c.inputFd, POLLOUT, 0}; inAt = n++; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        char buffer[65536];
        for (auto [at, fd, sink] : {std::tuple{outAt, &c.outputFd, &c.out}, std::tuple{errAt, &c.errorFd, &c.err}}) {
            // Any event leads to a read, a hangup included, because the read is what finds the end
            // of the stream.
            if (at < 0 || fds[at].revents == 0) continue;
            ssize_t got = read(*fd, buffer, sizeof buffer);
            if (got > 0) sink->append(buffer, static_cast<size_t>(got));
            // The end, or EIO from a terminal whose child has gone.
            else if (got == 0 || errno != EINTR) closeFd(*fd);
        }
        if (inAt >= 0 && fds[inAt].revents != 0) {
            ssize_t put = write(c.inputFd, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A reader that went away takes no more input.
            if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written == input.size()) closeFd(c.inputFd);  // the end of input
        }
    }
}

// Waits for the child up to the deadline and kills it there; the status,
// the signal and the peak memory go into `r`.
void reap(LiveProcess& c, ProcessResult& r, Clock::time_point deadline) {
    int status = 0;
    struct rusage usage {};
    for (;;) {
        // Until the deadline the wait only looks and sleeps a millisecond between tries. Once the
        // child has been killed, here or by finish, it blocks until the child is collected, so no
        // zombie stays behind.
        pid_t done = wait4(c.pid, &status, r.timedOut ? 0 : WNOHANG, &usage);
        if (done == c.pid || done < 0) break;
        if (Clock::now() > deadline) {
            r.timedOut = true;
            kill(c.pid, SIGKILL);
            continue;
        }
        usleep(1000);
    }
    // The status of a child killed at the deadline is dropped, so exitStatus stays -1 and
    // termSignal 0, and timedOut alone tells what happened.
    if (r.timedOut) status = 0;
    if (WIFEXITED(status) && !r.timedOut) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status) && !r.timedOut) r.termSignal = WTERMSIG(status);
    r.peakKiB = usage.ru_maxrss;
}

ProcessResult finish(LiveProcess& c, const std::string& input, int signalToSend, int timeoutSeconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    ProcessResult r;
    r.started = true;
    if (signalToSend != 0) kill(c.pid, signalToSend);
    size_t written = 0;
    // pump closes the input only after writing its last byte, so with nothing to write it must be
    // closed here.
    if (input.empty()) closeFd(c.inputFd);
    // Output is drained before the child is reaped; a child blocked on a full pipe would never
    // exit.
    bool inTime = pump(c, input, written, nullptr, deadline);
    if (!inTime) {
        r.timedOut = true;
        kill(c.pid, SIGKILL);
    }
    closeFd(c.inputFd);
    reap(c, r, deadline);
    closeFd(c.outputFd);
    closeFd(c.errorFd);
    r.out = c.out;
    r.err = c.err;
    return r;
}

}  // namespace

LiveProcess startProcess(const ProcessLaunch& launch) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : launch.env) {
            // Names are compared with their equals sign, so an override of PATH leaves PATHEXT
            // alone.
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
        }
        if (!replaced) envStrings.push_back(entry);
    }
    for (const std::string& mine : launch.env) envStrings.push_back(mine);
    std::vector<char*> envp;
    // The pointers are taken only once the vector is complete, since a growing vector moves its
    // strings.
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{launch.program};
    for (const std::string& a : launch.args) argStrings.push_back(a);
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    LiveProcess c;
    if (launch.onTerminal) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) return c;
        if (pid == 0) {
            becomeChild(nullptr, launch);
            execve(launch.program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        c.pid = pid;
        c.outputFd = master;
        // A second descriptor lets the input be closed on its own while the output side stays
        // readable.
        c.inputFd = dup(master);
        return c;
    }
    Pipes p;
    if (!makePipes(p)) return c;
    if (launch.pipeCapacity > 0) fcntl(p.out[0], F_SETPIPE_SZ, launch.pipeCapacity);
    pid_t pid = fork();
    if (pid < 0) return c;
    if (pid == 0) {
        becomeChild(&p, launch);
        execve(launch.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent gives up the child's ends; while it held a write end itself, reading would never
    // reach the end of output.
    closeFd(p.in[0]);
    closeFd(p.out[1]);
    closeFd(p.err[1]);
    if (launch.closeOutput) closeFd(p.out[0]);
    // Without this, a large input to a child that is itself blocked on output would stall both
    // sides. The flag affects only the parent's end of the pipe.
    fcntl(p.in[1], F_SETFL, O_NONBLOCK);
    c.pid = pid;
    c.inputFd = p.in[1];
    c.outputFd = p.out[0];
    c.errorFd = p.err[0];
    return c;
}

bool waitForOutput(LiveProcess& child, const std::string& text, int timeoutSeconds) {
    size_t written = 0;
    pump(child, "", written, &text, Clock::now() + std::chrono::seconds(timeoutSeconds));
    // pump also returns true when the output ends, so the text is looked for once more.
    return child.out.find(text) != std::string::npos;
}

ProcessResult finishProcess(LiveProcess& child, int signalToSend, int timeoutSeconds) {
    return finish(child, "", signalToSend, timeoutSeconds);
}

ProcessResult waitForEnd(LiveProcess& child, int signalToSend, int timeoutSeconds) {
    ProcessResult r;
    r.started = true;
    if (signalToSend != 0) kill(child.pid, signalToSend);
    reap(child, r, Clock::now() + std::chrono::seconds(timeoutSeconds));
    return r;
}

ProcessResult runProcess(const ProcessLaunch& launch) {
    LiveProcess c = startProcess(launch);
    // Only a failed pipe, terminal or fork leaves started false; a program that cannot be executed
    // shows up as exit status 127.
    if (c.pid < 0) return ProcessResult{};
    return finish(c, launch.input, 0, launch.timeoutSeconds);
}

ProcessResult runInChild(const std::function<int()>& body, const std::string& input, int timeoutSeconds) {
    Pipes p;
    if (!makePipes(p)) return ProcessResult{};
    // Text still buffered at the fork would be copied into the child and come out again in its
    // captured output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return ProcessResult{};
    if (pid == 0) {
        becomeChild(&p, ProcessLaunch{});
        int rc = body();
        // _exit skips the flushing of stdio, so it is done here. Only the low 8 bits of the return
        // value survive: 256 arrives as 0.
        std::fflush(stdout);
        _exit(rc);
    }
    closeFd(p.in[0]);
    closeFd(p.out[1]);
    closeFd(p.err[1]);
    fcntl(p.in[1], F_SETFL, O_NONBLOCK);
    LiveProcess c;
    c.pid = pid;
    c.inputFd = p.in[1];
    c.outputFd = p.out[0];
    c.errorFd = p.err[0];
    return finish(c, input, 0, timeoutSeconds);
}

}  // namespace wlxtest
