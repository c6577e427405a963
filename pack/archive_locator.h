// Finding the archive in a file: a bare archive, or the one bound to a
// self-extractor (or appended to another DOS program).
#pragma once
#include <cstdint>
#include <string>

#include "archive/records.h"

// Where the archive starts: 0 for a bare archive, else the offset bound into
// the self-extractor. Empty error on success.
// Only regular files are opened, and only the start of a file is searched,
// so any input is judged in bounded time and memory.
std::string locateArchive(const std::string& path, uint32_t& offset, bool& selfExtractor);
// A bare archive or a self-extractor of ours.
bool isArchiveFile(const std::string& path);
// Why an OUTPUT that is there may not be replaced: a directory, not a
// regular file, or (unless `force`) not an archive or self-extractor. Empty
// when it may, or is not there.
std::string outputRefusal(const std::string& output, bool force);
// For bind: as locateArchive, and also a bare archive damaged at its start.
std::string locateBindable(const std::string& path, uint32_t& offset);
