/*
 * Turns plain values into serialized host records and lays out whole archives around them. The
 * record functions fill a HostRecord whose pointers borrow from their arguments and from local
 * strings, and serialize it before those go away. The results reach a HandArchive through add or
 * directly in treeRecords, and bytes writes them after the stored entries and the end marker.
 */
#include "tests/support/host_records.h"

#include <algorithm>

#include "archive/host_record.h"
#include "extract/sha256.h"
#include "pack/host_record_writer.h"
#include "tests/support/bound_archive.h"

namespace wlxtest {

namespace {

void digestOf(const std::string& bytes, uint8_t out[32]) {
    Sha256 h;
    sha256Start(h);
    sha256Update(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    sha256Finish(h, out);
}

}  // namespace

std::string fileRecord(const std::string& path, const std::string& contents, uint16_t mode, int64_t seconds,
                       uint32_t nanoseconds, size_t partSize) {
    std::string digests;
    // Empty contents still give a step of 1, so the loop always moves forward.
    size_t step = partSize == 0 ? std::max<size_t>(contents.size(), 1) : partSize;
    uint32_t entries = 0;
    // The test on entries gives an empty file one digest, that of no bytes. With 10 bytes and a
    // partSize of 4 the parts start at 0, 4 and 8: three digests, the last over 2 bytes.
    for (size_t at = 0; at < contents.size() || entries == 0; at += step, ++entries) {
        uint8_t d[32];
        digestOf(contents.substr(at, step), d);
        digests.append(reinterpret_cast<const char*>(d), 32);
    }
    HostRecord r{hostFile, {mode, seconds, nanoseconds}, entries, contents.size(),
                 reinterpret_cast<const uint8_t*>(digests.data()), path.data(), static_cast<uint32_t>(path.size()), "", 0};
    return hostRecordData(r);
}

std::string dirRecord(const std::string& path, uint16_t mode, int64_t seconds) {
    return hostRecordData({hostDirectory, {mode, seconds, 0}, 0, 0, nullptr, path.data(), static_cast<uint32_t>(path.size()), "", 0});
}

std::string linkRecord(const std::string& path, const std::string& target, int64_t seconds) {
    return hostRecordData({hostSymlink, {0777, seconds, 0}, 0, 0, nullptr, path.data(), static_cast<uint32_t>(path.size()),
                           target.data(), static_cast<uint32_t>(target.size())});
}

void HandArchive::add(const TestEntry& entry, std::vector<std::string> records) {
    entries.push_back(entry);
    entryRecords.push_back(std::move(records));
}

Bytes HandArchive::bytes() const {
    Bytes out;
    for (const auto& e : entries) appendEntry(out, e);
    appendEndMarker(out);
    if (!comment.empty()) appendExt(out, 1, 0, comment);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are numbered from 1, because the archive comment and the tree records use number
        // 0.
        appendExt(out, 2, static_cast<uint16_t>(i + 1), "");
        for (const std::string& r : entryRecords[i]) appendExt(out, extKindHost, static_cast<uint16_t>(i + 1), r);
    }
    for (const std::string& r : treeRecords) appendExt(out, extKindHost, 0, r);
    appendChainEnd(out);
    return out;
}

std::string HandArchive::writeTo(const std::string& path) const {
    Bytes b = bytes();
    writeFile(path, b);
    return path;
}

}  // namespace wlxtest
