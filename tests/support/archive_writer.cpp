/*
 * Builds test archives in memory by appending bytes to a vector the caller owns. The entry makers
 * fill a TestEntry, whose sizes and checksum a test may then alter, and headerBytes writes those
 * fields out without checking them. Order is the caller's duty: entries, end marker, extended
 * records, closing record. archiveOf and archiveWithChain keep that order themselves and differ
 * only in the records they put in the chain.
 */
#include "tests/support/archive_writer.h"

#include <cstring>

#include "encode/encode10.h"
#include "encode/encode11.h"

namespace wlxtest {

namespace {

// Low byte first: 0x1421 becomes 21 14.
void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

void setName(TestEntry& entry, const std::string& name) {
    // Clearing the whole field first pads a short name and removes what is left of a longer one
    // set earlier.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name.data(), name.size() < sizeof entry.name ? name.size() : sizeof entry.name);
}

TestEntry packedEntry(const std::string& name, uint8_t method, const Bytes& packed, const Bytes& contents) {
    TestEntry e;
    setName(e, name);
    e.method = method;
    e.packed = packed;
    e.packedSize = static_cast<uint32_t>(packed.size());
    e.unpackedSize = static_cast<uint32_t>(contents.size());
    e.crc = crc16Of(contents);
    return e;
}

TestEntry encodedEntry(const std::string& name, uint8_t method, const Bytes& contents) {
    // Method 2 keeps the contents as they are. A method other than 2, 10 and 11 ends with a
    // packedSize of 0, while unpackedSize and crc still describe the contents.
    Bytes packed = method == 2 ? contents : Bytes{};
    if (method == 10) packed = encodeMethod10(contents.data(), contents.size());
    if (method == 11) packed = encodeMethod11(contents.data(), contents.size());
    return packedEntry(name, method, packed, contents);
}

TestEntry encodedEntry(const std::string& name, uint8_t method, const std::string& contents) {
    return encodedEntry(name, method, bytesOf(contents));
}

TestEntry storedEntry(const std::string& name, const Bytes& contents) { return packedEntry(name, 2, contents, contents); }

TestEntry storedEntry(const std::string& name, const std::string& contents) { return storedEntry(name, bytesOf(contents)); }

uint16_t dosDate(int year, int month, int day) {
    // 1 January 1990 gives 10 << 9 = 0x1400, plus 0x20 for the month and 1 for the day: 0x1421.
    // Nothing is range-checked, so a month above 15 would spill into the year bits.
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t dosTime(int hour, int minute, int second) {
    // Seconds are kept in steps of two, so 59 is stored as 29 and reads back as 58.
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

Bytes headerBytes(const TestEntry& e) {
    // Filled by index: the 29 bytes have a fixed layout.
    Bytes out(29);
    // Writes the low `width` bytes of v, lowest first, over the zeros already there.
    auto at = [&out](size_t offset, uint32_t v, size_t width) {
        for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = e.marker;
    out[1] = e.method;
    for (size_t i = 0; i < sizeof e.name; ++i) out[2 + i] = e.name[i];
    // The name takes bytes 2 to 14, so the sizes, date, time and crc start at 15 and end exactly
    // at byte 28.
    at(15, e.packedSize, 4);
    at(19, e.date, 2);
    at(21, e.time, 2);
    at(23, e.crc, 2);
    at(25, e.unpackedSize, 4);
    return out;
}

void appendEntry(Bytes& out, const TestEntry& entry) {
    appendRaw(out, headerBytes(entry));
    appendRaw(out, entry.packed);
}

void appendEndMarker(Bytes& out) {
    // The first byte equals an entry's default marker; the 0 stands where an entry has its method.
    out.push_back(0x1A);
    out.push_back(0x00);
}

void appendRaw(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendRaw(Bytes& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendExtHeader(Bytes& out, uint8_t kind, uint16_t fileNumber, uint32_t length, uint8_t marker) {
    out.push_back(marker);
    out.push_back(kind);
    put16(out, fileNumber);
    put32(out, length);
}

void appendExt(Bytes& out, uint8_t kind, uint16_t fileNumber, const std::string& data) {
    appendExtHeader(out, kind, fileNumber, static_cast<uint32_t>(data.size()));
    appendRaw(out, data);
}

void appendExt(Bytes& out, uint8_t kind, uint16_t fileNumber, const Bytes& data) {
    appendExtHeader(out, kind, fileNumber, static_cast<uint32_t>(data.size()));
    appendRaw(out, data);
}

void appendChainEnd(Bytes& out) {
    out.push_back(0xFE);
    out.push_back(0x00);
}

Bytes archiveOf(const std::vector<TestEntry>& entries) {
    Bytes out;
    for (const TestEntry& e : entries) appendEntry(out, e);
    appendEndMarker(out);
    // File numbers count from 1, so entry 0 gets record 1.
    for (size_t i = 0; i < entries.size(); ++i) appendExt(out, 2, static_cast<uint16_t>(i + 1), "");
    appendChainEnd(out);
    return out;
}

Bytes archiveWithChain(const std::vector<TestEntry>& entries, const std::function<void(Bytes&)>& chain) {
    Bytes out;
    for (const TestEntry& e : entries) appendEntry(out, e);
    appendEndMarker(out);
    // Calling an empty std::function would throw, and the default argument is an empty one.
    if (chain) chain(out);
    appendChainEnd(out);
    return out;
}

}  // namespace wlxtest
