// What `test` checks, for test and for bind: every item unpacked in memory
// as an extraction would take it, and the damage the walk meets.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct ArchiveCheck {
    std::string error;  // the file could not be read as an archive
    bool records = false;  // checked by its host records' items, not by its entries
    size_t total = 0;
    size_t failed = 0;
    bool damaged = false;
};

// Each verdict line as test prints it ("OK      NAME", "FAILED  NAME: why",
// "DAMAGED what"), with whether it tells of a fault.
using CheckLine = std::function<void(const std::string& line, bool fault)>;
ArchiveCheck checkArchive(const std::string& path, const CheckLine& line);
bool checkPassed(const ArchiveCheck& check);
// The closing line: "All 3 items OK.", "1 of 3 items failed.", ...
std::string checkSummary(const ArchiveCheck& check);
