// Self-extractors for tests, and the files around them.
//
// TempDir makes a fresh directory and removes it (with everything in it) when
// it goes out of scope. bindArchive writes the archive bytes beside it and
// runs `wlxpack bind ARCHIVE OUTPUT --stub <extractor>` (by default the test
// build of the extractor, which reads WLX_TEST_ARENA, WLX_TEST_DOS and
// WLX_TEST_READ_FAULT from its environment), so that every test goes through
// the real binding step. The file helpers read and write whole files and
// turn DOS date and time words into the host time they stand for in local
// time.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "tests/support/archive_writer.h"

namespace wlxtest {

struct TempDir {
    std::string path;
    explicit TempDir(const std::string& tag = "wlx");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct BoundArchive {
    std::string exe;    // the self-extractor; empty when binding failed
    std::string error;  // wlxpack's standard error when it failed
};
// Binds `archive` into dir/exeName; exeName should have an 8.3 form (it
// becomes the self-extractor's ownName, upper case).
BoundArchive bindArchive(const Bytes& archive, const std::string& dir, const std::string& exeName = "SFX.EXE",
                         const std::string& stub = WLX_TEST_BIN);

bool writeFile(const std::string& path, const std::string& contents);
bool writeFile(const std::string& path, const Bytes& contents);
// The contents, or "<missing>" when the file cannot be read.
std::string readFile(const std::string& path);
// The contents, or nothing when the file cannot be read.
Bytes readBytes(const std::string& path);
bool makeDirectories(const std::string& path);
// Last-modification time, or -1.
time_t modifiedTime(const std::string& path);
// The host time of a local date and time, and of one in UTC.
time_t localTimeAt(int year, int month, int day, int hour, int minute, int second);
time_t utcTimeAt(int year, int month, int day, int hour, int minute, int second);
// The host time that a DOS date and time stand for, in local time.
time_t localTimeOf(uint16_t date, uint16_t time);

}  // namespace wlxtest
