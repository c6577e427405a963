#include "tests/support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace wlxtest {

namespace {

struct Pipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// In the child: the three standard descriptors onto the pipes, and the
// signal dispositions a fresh process expects.
void becomeChild(Pipes& p, const std::string& cwd) {
    dup2(p.in[0], STDIN_FILENO);
    dup2(p.out[1], STDOUT_FILENO);
    dup2(p.err[1], STDERR_FILENO);
    for (int* fd : {&p.in[0], &p.in[1], &p.out[0], &p.out[1], &p.err[0], &p.err[1]}) closeFd(*fd);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
}

// In the parent: feeds input, collects output, waits for the child, and kills
// it at the deadline.
ProcessResult collect(pid_t pid, Pipes& p, const std::string& input, bool closeOutput, int timeoutSeconds) {
    ProcessResult r;
    r.started = true;
    closeFd(p.in[0]);
    closeFd(p.out[1]);
    closeFd(p.err[1]);
    if (closeOutput) closeFd(p.out[0]);
    fcntl(p.in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) closeFd(p.in[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (p.out[0] >= 0 || p.err[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outAt = -1, errAt = -1, inAt = -1;
        if (p.out[0] >= 0) { fds[n] = {p.out[0], POLLIN, 0}; outAt = n++; }
        if (p.err[0] >= 0) { fds[n] = {p.err[0], POLLIN, 0}; errAt = n++; }
        if (p.in[1] >= 0) { fds[n] = {p.in[1], POLLOUT, 0}; inAt = n++; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            break;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        char buffer[65536];
        for (auto [at, fd, sink] : {std::tuple{outAt, &p.out[0], &r.out}, std::tuple{errAt, &p.err[0], &r.err}}) {
            if (at < 0 || fds[at].revents == 0) continue;
            ssize_t got = read(*fd, buffer, sizeof buffer);
            if (got > 0) sink->append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) closeFd(*fd);
        }
        if (inAt >= 0 && fds[inAt].revents != 0) {
            ssize_t put = write(p.in[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A reader that went away takes no more input.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(p.in[1]);
        }
    }
    closeFd(p.in[1]);
    int status = 0;
    if (r.timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        // Output has ended; the child is exiting. Wait for it up to the deadline.
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                r.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(1000);
        }
    }
    closeFd(p.out[0]);
    closeFd(p.err[0]);
    if (!r.timedOut) {
        if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.termSignal = WTERMSIG(status);
    }
    return r;
}

bool makePipes(Pipes& p) {
    // The test program itself must survive a child that stops reading.
    signal(SIGPIPE, SIG_IGN);
    return pipe2(p.in, O_CLOEXEC) == 0 && pipe2(p.out, O_CLOEXEC) == 0 && pipe2(p.err, O_CLOEXEC) == 0;
}

}  // namespace

ProcessResult runProcess(const ProcessLaunch& launch) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : launch.env) {
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
        }
        if (!replaced) envStrings.push_back(entry);
    }
    for (const std::string& mine : launch.env) envStrings.push_back(mine);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{launch.program};
    for (const std::string& a : launch.args) argStrings.push_back(a);
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Pipes p;
    if (!makePipes(p)) return ProcessResult{};
    pid_t pid = fork();
    if (pid < 0) return ProcessResult{};
    if (pid == 0) {
        becomeChild(p, launch.cwd);
        if (launch.fileSizeLimit >= 0) {
            // Writes beyond the limit fail with EFBIG instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(launch.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return collect(pid, p, launch.input, launch.closeOutput, launch.timeoutSeconds);
}

ProcessResult runInChild(const std::function<int()>& body, const std::string& input, int timeoutSeconds) {
    Pipes p;
    if (!makePipes(p)) return ProcessResult{};
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return ProcessResult{};
    if (pid == 0) {
        becomeChild(p, "");
        int rc = body();
        std::fflush(stdout);
        _exit(rc);
    }
    return collect(pid, p, input, false, timeoutSeconds);
}

}  // namespace wlxtest
