// An archive as the Unix tree it stands for: the items that its host records
// describe (files joined from their entries, directories, links) and, for the
// entries that no record covers, the 8.3 name below the stored path. The
// records are read through the extractor's chain reader, which hands over
// every record of a kind it skips.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/host_record.h"
#include "pack/archive_reader.h"

struct UnixItem {
    uint8_t type;              // hostFile, hostDirectory or hostSymlink
    bool recorded;             // from a host record (else the 8.3 name)
    std::string path;          // relative, '/' between components
    std::string dosPath;       // the 8.3 path of its first entry, for -v
    std::string target;        // of a link
    uint16_t mode;             // recorded bits
    int64_t seconds;           // modification time (UTC); from the DOS stamp without a record
    uint32_t nanoseconds;
    uint64_t size;
    std::string digests;       // the SHA-256 of each entry, 32 bytes each (recorded files)
    size_t firstEntry;         // index into ReadArchive::entries (files)
    size_t entryCount;
    std::string refusal;       // why it must not be unpacked; empty when sound
};

struct UnixTree {
    bool hasRecords;           // at least one host record of ours was read
    std::vector<UnixItem> items;  // files in archive order, then directories and links
    std::vector<std::string> notes;  // records that were ignored
};

// An 8.3 path (backslashes between its parts) as the self-extractor names
// it on this host: code page 437 as UTF-8, '/' between the parts.
std::string hostPathOf(const std::string& dosPath);

// Reads the archive (readArchive) together with its host records.
ReadArchive readArchiveWithRecords(const std::string& path, UnixTree& tree);

// Unpacks a file item's entries in order, feeding every byte to `take`, and
// checks each entry's CRC-16 and, for a recorded file, the size and SHA-256.
// Empty when all is well, else why not; when `take` refused a piece the
// result is "stopped".
std::string unpackItem(const ReadArchive& archive, const UnixItem& item,
                       const std::function<bool(const uint8_t*, size_t)>& take);

// A name from the archive as it may be shown: control characters (those of
// ASCII and U+0080 to U+009F), which could drive a terminal, become '?';
// everything else (UTF-8 too) passes.
std::string shownName(const std::string& name);
