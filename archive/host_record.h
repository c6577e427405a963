// The host record: an extended record of its own kind that carries what an
// 8.3 entry cannot hold for a Unix host (the full UTF-8 path, the type, the
// permission bits, the time in UTC, a symbolic link's target, a SHA-256 of
// the file's bytes, and the entries a large file was split into). Readers
// that know only comments and stored paths skip it by its length, wherever it
// stands, so an archive that carries it still unpacks everywhere with its 8.3
// names.
//
// Its data, little-endian:
//   0  4  signature "WLXH"
//   4  1  version (1)
//   5  1  type: 1 file, 2 directory, 3 symbolic link
//   6  2  permission bits (the low 12 bits of a Unix mode)
//   8  8  modification time, seconds since 1970-01-01 00:00:00 UTC, signed
//  16  4  nanoseconds, below 1,000,000,000
//  20  4  entries N: a file's bytes lie in this many consecutive entries
//         from the record's file number on; 0 for a directory or a link
//  24  8  the file's size: the sum of those entries' unpacked sizes
//  32  4  path length P
//  36  4  target length T (a link's target; 0 for anything else)
//  40 32N the SHA-256 of each of those entries' bytes, in order
//  40+32N       P  the path, relative, '/' between components
//  40+32N+P     T  the link's target
// Bytes behind the target belong to later versions and are ignored.
//
// A file's record stands on the file number of its first entry; those of
// directories and links on file number 0. One digest per entry lets a
// reader check each entry as it checks its CRC-16, and a writer pack the
// parts of a file apart.
#pragma once
#include <cstdint>

#include "platform/host_tree.h"

constexpr uint8_t extKindHost = 72;
constexpr char hostRecordSignature[4] = {'W', 'L', 'X', 'H'};
constexpr uint8_t hostRecordVersion = 1;
constexpr uint32_t hostRecordFixedSize = 40;
constexpr uint32_t hostDigestSize = 32;
// The most entries a file can need: an archive's positions are 32-bit, and an
// entry holds at most 30,081,023 bytes.
constexpr uint32_t hostEntriesLimit = 143;
// The largest record a reader takes: paths and targets of up to 32 KiB each,
// so that a reader's memory stays bounded whatever the archive says.
constexpr uint32_t hostPathLimit = 32768;
constexpr uint32_t hostRecordDataLimit = hostRecordFixedSize + hostEntriesLimit * hostDigestSize + 2 * hostPathLimit;

enum HostType : uint8_t { hostFile = 1, hostDirectory = 2, hostSymlink = 3 };

struct HostRecord {
    uint8_t type;
    HostAttributes attributes;  // what the file, directory or link made from it takes
    uint32_t entryCount;
    uint64_t size;
    const uint8_t* digests;  // entryCount SHA-256 digests, into the record's data
    const char* path;        // into the record's data, not NUL-terminated
    uint32_t pathLength;
    const char* target;
    uint32_t targetLength;
};

enum HostRecordVerdict : uint8_t {
    hostRecordOk,
    hostRecordForeign,   // another writer's record of the same kind: ignore it
    hostRecordNewer,     // a version this reader does not know: ignore it
    hostRecordDamaged,   // ours, but its fields do not hold together
    hostRecordUnsafe,    // ours, but its path would leave the destination
};

// The entries a record of ours claims, as far as its first `length` bytes
// tell: its count, within 1 and hostEntriesLimit (1 when the count is not
// there to read).
uint32_t hostRecordClaim(const uint8_t* data, uint32_t length);
// Reads the record's data; `fileNumber` is the one its ExtHeader gives.
HostRecordVerdict parseHostRecord(const uint8_t* data, uint32_t length, uint16_t fileNumber, HostRecord& record);
