// What create adds for a faithful Unix round trip: the host records of the
// files, directories and links it packs, and the entries a large file is
// split into.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/dos_names.h"
#include "pack/file_walk.h"

// How many entries a file of `size` bytes needs (at least one).
uint32_t entriesForSize(uint64_t size);
// The largest file an archive can hold: its positions are 32-bit.
constexpr uint64_t fileSizeLimit = 0xFFFFFFFFull;

// The 8.3 names of the parts of a split file, NAME.001, NAME.002, ..., with
// the base of the file's own 8.3 name, each free in `space` (the names of
// that archive directory) and taken there.
std::vector<std::string> partNames(const std::string& dosName, uint32_t parts, DosNameSpace& space);

// The path a record gives: the directories below the argument and the name
// with --paths, the name alone without (as the entries are then flat).
std::string recordPath(const std::vector<std::string>& dirs, const std::string& name, bool paths);

// Empty when the record can hold this path (and target), else why not.
std::string recordFits(const std::string& path, const std::string& target);

// The data of a file's host record: its entries' SHA-256 digests, 32 bytes
// each, in order.
std::string fileRecordData(const InputFile& file, bool paths, uint64_t size, const std::string& digests);
// The data of a directory's or link's host record.
std::string treeRecordData(const InputTreeEntry& entry, bool paths);
