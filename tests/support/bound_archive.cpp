/*
 * Gives tests a scratch directory, turns archive bytes into a runnable program, and reads, writes
 * and dates files. bindArchive leaves its input in the caller's directory just long enough for the
 * external packer to read it, then answers with either a program path or an error text. Failures
 * come back as values such as an empty path, false or -1, so callers have to look at them.
 */
#include "tests/support/bound_archive.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace wlxtest {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's inside `pattern`
// itself, so `path` is taken from it afterwards; on failure `path` stays empty and the destructor
// removes nothing.
TempDir::TempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
    if (!path.empty()) removeTree(path);
}

BoundArchive bindArchive(const Bytes& archive, const std::string& dir, const std::string& exeName,
                         const std::string& stub) {
    BoundArchive result;
    std::string archivePath = dir + "/" + exeName + ".archive";
    if (!writeFile(archivePath, archive)) {
        result.error = "cannot write " + archivePath;
        return result;
    }
    ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    // Damaged archives are bound on purpose: --force, and its status 1.
    launch.args = {"bind", "--force", archivePath, dir + "/" + exeName, "--stub", stub};
    ProcessResult r = runProcess(launch);
    // Deleted before the status is looked at, so neither outcome leaves the intermediate file
    // beside the program.
    unlink(archivePath.c_str());
    if (r.exitStatus != 0 && r.exitStatus != 1) {
        result.error = "wlxpack bind failed: " + r.err;
        return result;
    }
    result.exe = dir + "/" + exeName;
    return result;
}

bool writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return static_cast<bool>(out);
}

bool writeFile(const std::string& path, const Bytes& contents) {
    return writeFile(path, std::string(contents.begin(), contents.end()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool makeDirectories(const std::string& path) {
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty prefix:
    // "/a/b" makes "/a", then "/a/b". EEXIST is accepted, so repeated calls succeed.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string prefix = path.substr(0, at);
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

time_t modifiedTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

namespace {

struct tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 makes mktime work out for itself whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return t;
}

}  // namespace

time_t localTimeAt(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = brokenDown(year, month, day, hour, minute, second);
    return mktime(&t);
}

time_t utcTimeAt(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = brokenDown(year, month, day, hour, minute, second);
    return timegm(&t);
}

time_t localTimeOf(uint16_t date, uint16_t time) {
    // Date 0x2A4F splits into 21, 2 and 15, which is 15 February 2001; time 0x6405 splits into 12,
    // 32 and 5, which is 12:32:10. Seconds are held in steps of two, so an odd second can't be
    // expressed.
    return localTimeAt(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                       (time & 31) * 2);
}

}  // namespace wlxtest
