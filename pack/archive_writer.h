// The bytes of an archive: entry headers, the end marker, and the chain of
// extended records behind it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/dos_time.h"

struct EntryHeaderFields {
    std::string name;        // 8.3, at most 12 characters
    uint8_t method;          // 2, 10 or 11
    DosStamp stamp;
    uint16_t crc;            // of the unpacked data
    uint32_t packedSize;
    uint32_t unpackedSize;
};

// One extended record of an entry beyond its comments and stored path.
struct ExtRecordToWrite {
    uint8_t kind;
    std::string data;
};

// What the chain says about one entry.
struct ChainEntry {
    std::string storedPath;  // empty, or ending in a backslash; at most 79 bytes
    std::vector<std::string> comments;  // DOS line ends already
    std::vector<ExtRecordToWrite> records;
};

// The 29 header bytes of one entry.
std::vector<uint8_t> entryHeaderBytes(const EntryHeaderFields& entry);
// One extended record: its 8-byte header and its data.
void appendExtRecord(std::vector<uint8_t>& out, uint8_t kind, uint16_t fileNumber, const std::string& data);
// What follows the entries: the end marker and the chain. The chain holds the
// archive's comments first, then for each entry in order its comments, its
// stored-path record (empty when it has no path) and its further records, and
// ends with 0xFE 0x00. `archiveRecords`, records of the archive itself (file
// number 0) that stand behind all others, come just before that end.
std::vector<uint8_t> archiveTailBytes(const std::vector<std::string>& archiveComments,
                                      const std::vector<ChainEntry>& entries,
                                      const std::vector<ExtRecordToWrite>& archiveRecords = {});
