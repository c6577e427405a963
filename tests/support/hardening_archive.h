// Archives for the hardening tests, byte by byte, so that every field can be
// made as wrong as a hostile archive makes it; and binding them to the test
// build of the extractor.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
Bytes bytesOf(const std::string& text);

struct EntrySpec {
    std::string name;         // up to 13 raw bytes; NUL-padded
    uint8_t method = 2;
    Bytes data;               // the unpacked bytes: the CRC and unpackedSize come from them
    Bytes packed;             // the packed bytes; for method 2 left empty means `data`
    int64_t packedSize = -1;  // a claimed size in place of packed.size()
    int64_t unpackedSize = -1;
    int32_t crc = -1;
    uint16_t date = 0x1421;  // 1 January 1990
    uint16_t time = 0x6000;  // 12:00:00
};
void appendEntry(Bytes& archive, const EntrySpec& entry);
void appendEndMarker(Bytes& archive);
// An extended record; `length` in place of data.size() when not -1.
void appendRecord(Bytes& archive, uint8_t kind, uint16_t fileNumber, const Bytes& data, int64_t length = -1);
void appendChainEnd(Bytes& archive);  // the closing bytes FE 00
// Entries, the end marker, then what `records` appends, and the closing bytes.
Bytes hostileArchive(const std::vector<EntrySpec>& entries, const std::function<void(Bytes&)>& records = nullptr);

// Writes the self-extractor `path`: the test build of the extractor with the
// archive bound to it by wlxpack. Empty on success, else the reason.
std::string makeSelfExtractor(const Bytes& archive, const std::string& path);

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
