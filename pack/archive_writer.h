// The bytes of an archive: entry headers with their packed data, the end
// marker, and the chain of extended records behind it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/dos_time.h"

struct EntryToWrite {
    std::string name;        // 8.3, at most 12 characters
    uint8_t method;          // 2, 10 or 11
    DosStamp stamp;
    uint16_t crc;            // of the unpacked data
    uint32_t unpackedSize;
    std::vector<uint8_t> packed;
    std::string storedPath;  // empty, or ending in a backslash; at most 79 bytes
    std::vector<std::string> comments;  // DOS line ends already
};

// The 29 header bytes of one entry.
std::vector<uint8_t> entryHeaderBytes(const EntryToWrite& entry);
// One extended record: its 8-byte header and its data.
void appendExtRecord(std::vector<uint8_t>& out, uint8_t kind, uint16_t fileNumber, const std::string& data);
// One entry: its header and its packed data.
void appendEntryBytes(std::vector<uint8_t>& out, const EntryToWrite& entry);
// What follows the entries: the end marker and the chain of extended records
// (entries[i].packed is not needed for it).
std::vector<uint8_t> archiveTailBytes(const std::vector<std::string>& archiveComments,
                                      const std::vector<EntryToWrite>& entries);
// The whole archive. The chain holds the archive's comments first, then for
// each entry in order its comments and its stored-path record (empty when it
// has no path), and ends with 0xFE 0x00.
std::vector<uint8_t> archiveBytes(const std::vector<std::string>& archiveComments,
                                  const std::vector<EntryToWrite>& entries);
