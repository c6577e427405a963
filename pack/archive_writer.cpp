#include "pack/archive_writer.h"

#include <cstring>

#include "archive/records.h"

std::vector<uint8_t> entryHeaderBytes(const EntryToWrite& entry) {
    EntryHeader header{};  // the name's bytes after its NUL stay 0
    header.marker = entryMarker;
    header.method = entry.method;
    std::memcpy(header.name, entry.name.data(), entry.name.size() < 12 ? entry.name.size() : 12);
    header.packedSize = static_cast<uint32_t>(entry.packed.size());
    header.date = entry.stamp.date;
    header.time = entry.stamp.time;
    header.crc = entry.crc;
    header.unpackedSize = entry.unpackedSize;
    std::vector<uint8_t> out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

void appendExtRecord(std::vector<uint8_t>& out, uint8_t kind, uint16_t fileNumber, const std::string& data) {
    ExtHeader header{extMarker, kind, fileNumber, static_cast<uint32_t>(data.size())};
    size_t at = out.size();
    out.resize(at + sizeof header);
    std::memcpy(out.data() + at, &header, sizeof header);
    out.insert(out.end(), data.begin(), data.end());
}

void appendEntryBytes(std::vector<uint8_t>& out, const EntryToWrite& entry) {
    std::vector<uint8_t> header = entryHeaderBytes(entry);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), entry.packed.begin(), entry.packed.end());
}

std::vector<uint8_t> archiveBytes(const std::vector<std::string>& archiveComments,
                                  const std::vector<EntryToWrite>& entries) {
    std::vector<uint8_t> out;
    for (const EntryToWrite& entry : entries) appendEntryBytes(out, entry);
    std::vector<uint8_t> tail = archiveTailBytes(archiveComments, entries);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<uint8_t> archiveTailBytes(const std::vector<std::string>& archiveComments,
                                      const std::vector<EntryToWrite>& entries) {
    std::vector<uint8_t> out;
    out.push_back(entryMarker);
    out.push_back(methodEnd);
    for (const std::string& comment : archiveComments) appendExtRecord(out, extKindComment, 0, comment);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint16_t fileNumber = static_cast<uint16_t>(i + 1);
        for (const std::string& comment : entries[i].comments) appendExtRecord(out, extKindComment, fileNumber, comment);
        appendExtRecord(out, extKindPath, fileNumber, entries[i].storedPath);
    }
    // The short closing record: fewer than 8 bytes end the chain.
    out.push_back(extMarker);
    out.push_back(extKindEnd);
    return out;
}
