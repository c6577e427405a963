// The records of the archive container. All multi-byte fields are
// little-endian, as on the host.
#pragma once
#include <cstdint>

// A little-endian field inside a record's data, read byte by byte.
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t read64(const uint8_t* p) { return read32(p) | static_cast<uint64_t>(read32(p + 4)) << 32; }

#pragma pack(push, 1)

// In front of each entry's packed data.
struct EntryHeader {
    uint8_t marker;         // 0  0x1A
    uint8_t method;         // 1  0 end marker, up to highestMethod: see decode/methods.h
    uint8_t name[13];       // 2  8.3 name, NUL-terminated (bytes after the NUL undefined)
    uint32_t packedSize;    // 15 bytes of packed data after the header
    uint16_t date;          // 19 DOS packed date
    uint16_t time;          // 21 DOS packed time
    uint16_t crc;           // 23 CRC-16 of the unpacked data
    uint32_t unpackedSize;  // 25 for the validity rule and the progress bar
};
static_assert(sizeof(EntryHeader) == 29);

// In front of each extended record's data, in the chain behind the end marker.
struct ExtHeader {
    uint8_t marker;       // 0 0xFE
    uint8_t kind;         // 1 0 end of chain, 1 comment, 2 stored path, others skipped
    uint16_t fileNumber;  // 2 0 the archive, n the n-th entry
    uint32_t length;      // 4 data bytes after the header
};
static_assert(sizeof(ExtHeader) == 8);

// Inside the program's initialised data; filled when an archive is bound.
struct SelfLocator {
    uint32_t archiveOffset;  // file offset of the archive's first byte
    char ownName[13];        // the program's own 8.3 file name, NUL-padded
};
static_assert(sizeof(SelfLocator) == 17);

#pragma pack(pop)

constexpr uint8_t entryMarker = 0x1A;
constexpr uint8_t extMarker = 0xFE;
constexpr uint8_t methodEnd = 0;
// Methods above this one make a header invalid; those up to it that have no
// decoder (decode/methods.h) are reported and skipped.
constexpr uint8_t highestMethod = 11;
constexpr uint8_t extKindEnd = 0;
constexpr uint8_t extKindComment = 1;
constexpr uint8_t extKindPath = 2;
constexpr uint16_t chainEnd = 0xFFFF;
constexpr uint32_t unpackedSizeLimit = 458u * 65536u + 65535u;  // 30,081,023
constexpr uint32_t storedPathLimit = 79;
// The longest 8.3 name, and so where a name field that holds no NUL ends.
constexpr uint32_t entryNameLimit = 12;
