/*
 * Serialises entries and records into an archive image in memory and has the external packer bind
 * it to the extractor. Sizes, checksums and lengths are worked out from the data unless the caller
 * supplies a value, which is then written as given, so header and contents may disagree. The
 * append functions only add to the end, so the order of calls is the layout of the archive.
 */
#include "tests/support/hardening_archive.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/crc16_of.h"
#include "tests/support/process.h"

namespace {

// Low byte first: 0x1421 is stored as 21 14. Higher bits of `v` are dropped.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes a 29-byte header, then the packed bytes. A negative size or checksum in `e` means "derive
// it"; an explicit one changes the header alone, never how many bytes follow.
void appendEntry(Bytes& archive, const EntrySpec& e) {
    // Only method 2 falls back to `data`. Another method with `packed` left empty gets no bytes
    // after its header and a derived size of 0.
    const Bytes& packed = e.method == 2 && e.packed.empty() ? e.data : e.packed;
    archive.push_back(0x1A);
    archive.push_back(e.method);
    // The name field is always 13 bytes. A longer name is cut, and one of 13 or more leaves no
    // terminating NUL.
    for (size_t i = 0; i < 13; ++i) archive.push_back(i < e.name.size() ? static_cast<uint8_t>(e.name[i]) : 0);
    put32(archive, e.packedSize >= 0 ? static_cast<uint32_t>(e.packedSize) : static_cast<uint32_t>(packed.size()));
    put16(archive, e.date);
    put16(archive, e.time);
    put16(archive, e.crc >= 0 ? static_cast<uint16_t>(e.crc) : wlxtest::crc16Of(e.data));
    put32(archive, e.unpackedSize >= 0 ? static_cast<uint32_t>(e.unpackedSize) : static_cast<uint32_t>(e.data.size()));
    archive.insert(archive.end(), packed.begin(), packed.end());
}

// Shares an entry's lead byte; the zero where the method would stand marks the end.
void appendEndMarker(Bytes& archive) {
    archive.push_back(0x1A);
    archive.push_back(0x00);
}

void appendRecord(Bytes& archive, uint8_t kind, uint16_t fileNumber, const Bytes& data, int64_t length) {
    archive.push_back(0xFE);
    archive.push_back(kind);
    put16(archive, fileNumber);
    // A given `length` is only a claim: all of `data` is appended regardless.
    put32(archive, length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(data.size()));
    archive.insert(archive.end(), data.begin(), data.end());
}

void appendChainEnd(Bytes& archive) {
    archive.push_back(0xFE);
    archive.push_back(0x00);
}

Bytes hostileArchive(const std::vector<EntrySpec>& entries, const std::function<void(Bytes&)>& records) {
    Bytes a;
    for (const EntrySpec& e : entries) appendEntry(a, e);
    appendEndMarker(a);
    // The callback gets the whole archive so far, so it can alter earlier bytes as well as append.
    // An empty function is skipped.
    if (records) records(a);
    appendChainEnd(a);
    return a;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string makeSelfExtractor(const Bytes& archive, const std::string& path) {
    std::string archivePath = path + ".archive";
    writeBytes(archivePath, archive);
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    // Hostile archives are bound on purpose: --force, and its status 1.
    launch.args = {"bind", "--force", archivePath, path, "--stub", WLX_TEST_BIN};
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    // Removed before the status check, so a failed bind leaves no intermediate file either.
    std::remove(archivePath.c_str());
    if (run.exitStatus != 0 && run.exitStatus != 1) return "wlxpack bind failed: " + run.out + run.err;
    return "";
}
