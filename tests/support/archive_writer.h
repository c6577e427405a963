// Building archives for tests, byte by byte: entry headers with any field
// values (valid or not), raw bytes in between (damage), the end marker and
// the chain of extended records with any kind, file number and length.
//
// Typical use:
//     wlxtest::Bytes a;
//     appendEntry(a, storedEntry("A.TXT", "abc"));
//     appendEndMarker(a);
//     appendExt(a, 1, 0, "the archive comment");
//     appendChainEnd(a);
// or simply wlxtest::archiveOf({storedEntry(...), ...}), which writes the
// chain the packer writes (one empty stored-path record per entry), or
// archiveWithChain(entries, [](Bytes& a) { appendExt(a, ...); }), whose
// chain holds only the records given.
// Damage is made by editing the returned bytes or the fields of an entry
// before it is appended (a wrong crc, method 12, a packedSize beyond the
// file), or by appending raw bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/crc16_of.h"

namespace wlxtest {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);

// Every field of one entry header, and the packed data written behind it.
// storedEntry fills all of them consistently; a test changes what it needs.
struct TestEntry {
    uint8_t marker = 0x1A;
    uint8_t method = 2;
    uint8_t name[13] = {};
    uint32_t packedSize = 0;
    uint16_t date = 0x1421;  // 1 January 1990
    uint16_t time = 0x6000;  // 12:00:00
    uint16_t crc = 0;
    uint32_t unpackedSize = 0;
    Bytes packed;            // written after the header, whatever packedSize says
};

// A stored (method 2) entry: packedSize, unpackedSize and crc match contents.
TestEntry storedEntry(const std::string& name, const std::string& contents);
TestEntry storedEntry(const std::string& name, const Bytes& contents);
// An entry of any method whose packed data are `packed`: packedSize is their
// size, unpackedSize and crc those of `contents`.
TestEntry packedEntry(const std::string& name, uint8_t method, const Bytes& packed, const Bytes& contents);
// The contents packed by the packer's own coder of `method` (2, 10 or 11;
// no packed data for any other).
TestEntry encodedEntry(const std::string& name, uint8_t method, const Bytes& contents);
TestEntry encodedEntry(const std::string& name, uint8_t method, const std::string& contents);
// Puts up to 13 bytes of `name` into the name field, NUL-padded; a name of
// 13 bytes leaves the field without a NUL.
void setName(TestEntry& entry, const std::string& name);

// The DOS packed date and time words.
uint16_t dosDate(int year, int month, int day);
uint16_t dosTime(int hour, int minute, int second);

// The 29 header bytes, exactly as the fields say.
Bytes headerBytes(const TestEntry& entry);
void appendEntry(Bytes& out, const TestEntry& entry);  // header, then packed
void appendEndMarker(Bytes& out);                      // 1A 00
void appendRaw(Bytes& out, const Bytes& bytes);
void appendRaw(Bytes& out, const std::string& bytes);
// An extended record: FE, kind, fileNumber, length = data size, data.
void appendExt(Bytes& out, uint8_t kind, uint16_t fileNumber, const std::string& data);
void appendExt(Bytes& out, uint8_t kind, uint16_t fileNumber, const Bytes& data);
// Only the 8-byte record header, with any length, and no data.
void appendExtHeader(Bytes& out, uint8_t kind, uint16_t fileNumber, uint32_t length, uint8_t marker = 0xFE);
void appendChainEnd(Bytes& out);  // FE 00, the short closing record

// Entries, end marker, one empty stored-path record per entry, FE 00.
Bytes archiveOf(const std::vector<TestEntry>& entries);
// Entries, end marker, what `chain` appends (nothing when empty), FE 00.
Bytes archiveWithChain(const std::vector<TestEntry>& entries, const std::function<void(Bytes&)>& chain = nullptr);

}  // namespace wlxtest
