#include "archive/host_record.h"

#include <cstring>

#include "archive/path_rules.h"

namespace {

constexpr uint8_t signature[4] = {'W', 'L', 'X', 'H'};

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t read64(const uint8_t* p) { return static_cast<uint64_t>(read32(p)) | static_cast<uint64_t>(read32(p + 4)) << 32; }

}  // namespace

HostRecordVerdict parseHostRecord(const uint8_t* data, uint32_t length, uint16_t fileNumber, HostRecord& record) {
    if (length < 5 || std::memcmp(data, signature, sizeof signature) != 0) return hostRecordForeign;
    if (data[4] != hostRecordVersion) return hostRecordNewer;
    if (length < hostRecordFixedSize || length > hostRecordDataLimit) return hostRecordDamaged;
    record.type = data[5];
    record.mode = static_cast<uint16_t>(data[6] | data[7] << 8);
    record.seconds = static_cast<int64_t>(read64(data + 8));
    record.nanoseconds = read32(data + 16);
    record.entryCount = read32(data + 20);
    record.size = read64(data + 24);
    record.pathLength = read32(data + 32);
    record.targetLength = read32(data + 36);
    if (record.entryCount > hostEntriesLimit) return hostRecordDamaged;
    if (record.pathLength > hostPathLimit || record.targetLength > hostPathLimit) return hostRecordDamaged;
    uint32_t digestBytes = record.entryCount * hostDigestSize;
    if (hostRecordFixedSize + digestBytes + record.pathLength + record.targetLength > length) return hostRecordDamaged;
    record.digests = data + hostRecordFixedSize;
    record.path = reinterpret_cast<const char*>(record.digests + digestBytes);
    record.target = record.path + record.pathLength;

    if (record.nanoseconds >= 1000000000u || (record.mode & ~07777u) != 0) return hostRecordDamaged;
    switch (record.type) {
    case hostFile:
        if (fileNumber == 0 || record.entryCount == 0 || record.targetLength != 0) return hostRecordDamaged;
        if (record.entryCount > 0xFFFFu - fileNumber) return hostRecordDamaged;
        if (record.size > 0xFFFFFFFFu) return hostRecordDamaged;
        break;
    case hostDirectory:
        if (fileNumber != 0 || record.entryCount != 0 || record.size != 0 || record.targetLength != 0) {
            return hostRecordDamaged;
        }
        break;
    case hostSymlink:
        if (fileNumber != 0 || record.entryCount != 0 || record.size != 0 || record.targetLength == 0) {
            return hostRecordDamaged;
        }
        if (std::memchr(record.target, 0, record.targetLength) != nullptr) return hostRecordDamaged;
        break;
    default:
        return hostRecordDamaged;
    }
    if (!isSafeRecordPath(record.path, record.pathLength)) return hostRecordUnsafe;
    return hostRecordOk;
}
