#include "tests/support/pack_tools.h"

#include <malloc.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

#include "tests/support/bound_archive.h"

namespace packtest {

namespace {

wlxtest::ProcessLaunch launchOf(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd = "", const std::string& input = "") {
    wlxtest::ProcessLaunch launch;
    launch.program = program;
    launch.args = args;
    launch.cwd = cwd;
    launch.input = input;
    launch.timeoutSeconds = 120;
    return launch;
}

}  // namespace

wlxtest::ProcessResult wlxpack(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
    return wlxtest::runProcess(launchOf(WLXPACK_BIN, args, cwd, input));
}

wlxtest::ProcessResult measuredRun(const std::vector<std::string>& args) {
    // A forked child starts with the resident pages of its parent, and the
    // figure keeps them: this process's freed heap goes back first.
    malloc_trim(0);
    wlxtest::ProcessLaunch launch = launchOf(WLXPACK_BIN, args);
    launch.discardOutput = true;
    return wlxtest::runProcess(launch);
}

wlxtest::ProcessResult wlxpackOnTerminal(const std::vector<std::string>& args) {
    wlxtest::ProcessLaunch launch = launchOf(WLXPACK_BIN, args);
    launch.onTerminal = true;
    return wlxtest::runProcess(launch);
}

wlxtest::ProcessResult runExe(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& keys) {
    return wlxtest::runProcess(launchOf(exe, args, cwd, keys));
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
