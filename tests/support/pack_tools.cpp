#include "tests/support/pack_tools.h"

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "tests/support/bound_archive.h"

namespace packtest {

wlxtest::ProcessResult wlxpack(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    launch.args = args;
    launch.cwd = cwd;
    launch.input = input;
    launch.timeoutSeconds = 120;
    return wlxtest::runProcess(launch);
}

Measured measuredRun(const std::vector<std::string>& args) {
    // A forked child starts with the resident pages of its parent, and the
    // figure keeps them: this process's freed heap goes back first.
    malloc_trim(0);
    std::vector<std::string> argv = {WLXPACK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TerminalRun wlxpackOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {WLXPACK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {"<forkpty failed>", -1};
    if (pid == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    TerminalRun run{"", -1};
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) break;  // a hang ends the read, and the test fails on the output
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has gone
        run.shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

wlxtest::ProcessResult runExe(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& keys) {
    wlxtest::ProcessLaunch launch;
    launch.program = exe;
    launch.args = args;
    launch.cwd = cwd;
    launch.input = keys;
    launch.timeoutSeconds = 120;
    return wlxtest::runProcess(launch);
}

void putFile(const std::string& path, const std::string& contents, time_t mtime) {
    wlxtest::makeDirectories(path.substr(0, path.find_last_of('/')));
    wlxtest::writeFile(path, contents);
    struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
    utimes(path.c_str(), times);
}

std::string buildRoot() {
    std::string pack = WLXPACK_BIN;
    pack = pack.substr(0, pack.find_last_of('/'));
    return pack.substr(0, pack.find_last_of('/'));
}

std::vector<std::vector<std::string>> listedEntries(const std::string& listOutput) {
    // The lines between the column heads and the totals; a row's path may be
    // empty, which the fixed name column shows as blanks.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(listOutput);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Name ", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.empty() || line[0] == ' ') continue;
        if (line.find(" entr") != std::string::npos && line.find(':') == std::string::npos) break;
        std::string name = line.substr(0, 12);
        name = name.substr(0, name.find(' '));
        std::istringstream rest(line.substr(13));
        std::vector<std::string> fields;
        std::string field;
        while (rest >> field) fields.push_back(field);
        // PATH is missing when empty: METHOD PACKED UNPACKED RATIO DATE TIME CRC is 7 fields.
        if (fields.size() == 7) fields.insert(fields.begin(), "");
        if (fields.size() != 8) continue;
        fields.erase(fields.begin() + 4);  // the ratio
        fields.insert(fields.begin(), name);
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace packtest
