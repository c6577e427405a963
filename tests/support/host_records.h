// Host records built by hand for tests, so that every field can be anything
// an archive may say, and archives that carry them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"

namespace wlxtest {

// A file's record; its bytes lie in entries of `partSize` bytes (one entry
// when 0), each with its SHA-256.
std::string fileRecord(const std::string& path, const std::string& contents, uint16_t mode, int64_t seconds,
                       uint32_t nanoseconds = 0, size_t partSize = 0);
std::string dirRecord(const std::string& path, uint16_t mode, int64_t seconds);
std::string linkRecord(const std::string& path, const std::string& target, int64_t seconds);

// An archive with host records: the archive comment, then for entry n its
// stored path and its records; then the records on file number 0.
struct HandArchive {
    std::string comment;  // the archive comment (code page 437), when not empty
    std::vector<TestEntry> entries;
    std::vector<std::vector<std::string>> entryRecords;
    std::vector<std::string> treeRecords;

    void add(const TestEntry& entry, std::vector<std::string> records = {});
    Bytes bytes() const;
    std::string writeTo(const std::string& path) const;
};

}  // namespace wlxtest
