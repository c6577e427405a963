/*
 * Builds the bytes of an archive around its packed data: entryHeaderBytes makes what precedes an
 * entry's data, archiveTailBytes what follows the last entry, using appendExtRecord for the chain.
 * Headers are copied as their structs lie in memory, so changing a struct's layout changes the
 * format. File numbers come from positions in the vector, so the chain entries must stand in the
 * order of the entry headers.
 */
#include "pack/archive_writer.h"

#include <cstring>

#include "archive/records.h"

std::vector<uint8_t> entryHeaderBytes(const EntryHeaderFields& entry) {
    EntryHeader header{};  // the name's bytes after its NUL stay 0
    header.marker = entryMarker;
    header.method = entry.method;
    // A longer name is cut at the limit.
    std::memcpy(header.name, entry.name.data(), entry.name.size() < entryNameLimit ? entry.name.size() : entryNameLimit);
    header.packedSize = entry.packedSize;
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
    // An index, not a pointer, because resize may move the bytes.
    size_t at = out.size();
    out.resize(at + sizeof header);
    std::memcpy(out.data() + at, &header, sizeof header);
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> archiveTailBytes(const std::vector<std::string>& archiveComments,
                                      const std::vector<ChainEntry>& entries,
                                      const std::vector<ExtRecordToWrite>& archiveRecords) {
    std::vector<uint8_t> out;
    out.push_back(entryMarker);
    out.push_back(methodEnd);
    for (const std::string& comment : archiveComments) appendExtRecord(out, extKindComment, 0, comment);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Numbers start at 1, as 0 means the archive itself, and have 16 bits: 65535 is the
        // highest.
        uint16_t fileNumber = static_cast<uint16_t>(i + 1);
        for (const std::string& comment : entries[i].comments) appendExtRecord(out, extKindComment, fileNumber, comment);
        appendExtRecord(out, extKindPath, fileNumber, entries[i].storedPath);
        for (const ExtRecordToWrite& r : entries[i].records) appendExtRecord(out, r.kind, fileNumber, r.data);
    }
    for (const ExtRecordToWrite& r : archiveRecords) appendExtRecord(out, r.kind, 0, r.data);
    // The short closing record: fewer than 8 bytes end the chain.
    out.push_back(extMarker);
    out.push_back(extKindEnd);
    return out;
}
