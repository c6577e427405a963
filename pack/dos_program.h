// An archive appended to a DOS program: it starts where the program's load
// image ends, as the MZ header gives it, or at the first valid entry header
// within 1 MiB behind that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The size of an MZ program's file as the first 6 bytes of its header
// declare it (the header and the load image): pages of 512 bytes, the last
// one holding only its bytes-in-last-page when that is not 0. 0 for bytes
// that are no MZ header, or that declare no pages.
uint64_t mzDeclaredSize(const uint8_t* header, size_t size);

// True when `path` is a DOS program (it starts with "MZ") with an entry
// header at or behind the end of its load image; `offset` is that header's.
bool findArchiveBehindDosProgram(const std::string& path, uint32_t& offset);
