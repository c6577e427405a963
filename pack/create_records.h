// What create adds for a faithful Unix round trip: the entries a large file
// is split into, and the host records of the files, directories and links it
// packs, with one SHA-256 per entry taken as the entry is packed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/sha256.h"
#include "pack/file_walk.h"
#include "pack/pack_item.h"

// The largest file an archive can hold: its positions are 32-bit.
constexpr uint64_t fileSizeLimit = 0xFFFFFFFFull;

struct UnixPlan {
    bool records = false;  // host records are written
    bool paths = false;
    const WalkResult* walk = nullptr;
    std::vector<size_t> fileOf;     // per item: the walk's file it holds a part of
    std::vector<uint32_t> partOf;   // per item: which part, from 0
    std::vector<Sha256> hashes;     // per item, fed as it is packed
    std::vector<uint64_t> observed; // per item: the bytes fed
};

// The items planned one per file of the walk, in its order, become one per
// entry: a file larger than an entry holds becomes parts NAME.001, NAME.002,
// ... in its archive directory. With `records`, every file, link and (with
// `paths`) directory gets a record path; one too long for a record is an
// error, a link or directory at a path already taken goes to `duplicates`.
UnixPlan planUnixItems(std::vector<PackItem>& items, const WalkResult& walk, bool paths, bool records,
                       std::vector<std::string>& errors, std::vector<std::string>& duplicates);
// Sees an item's bytes as the packing reads them (on any one thread per item).
void observeUnixItem(UnixPlan& plan, size_t item, const uint8_t* bytes, size_t count);
// Once packing is over: each file whose every part was written gets its
// record behind the chain of its first entry; the records of the links and
// directories, children before parents, are returned for the archive's end.
// A file that lost a part keeps its parts as 8.3 entries, with a warning.
std::vector<ExtRecordToWrite> finishUnixRecords(UnixPlan& plan, std::vector<PackItem>& items,
                                                const std::vector<size_t>& written, std::vector<std::string>& warnings);
