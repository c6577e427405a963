// An archive appended to a DOS program: it starts where the program's load
// image ends, as the MZ header gives it, or at the first valid entry header
// within 1 MiB behind that.
#pragma once
#include <cstdint>
#include <string>

// True when `path` is a DOS program (it starts with "MZ") with an entry
// header at or behind the end of its load image; `offset` is that header's.
bool findArchiveBehindDosProgram(const std::string& path, uint32_t& offset);
