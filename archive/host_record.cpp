/*
 * Turns the raw data of a host record into fields and a verdict. Signature and version are settled
 * first, then lengths, then the rules of each type, and the path last. Digests, path and target
 * are not copied: they point into the caller's data, which must outlive the record.
 */
#include "archive/host_record.h"

#include <cstring>

#include "archive/path_rules.h"
#include "archive/records.h"

namespace {

// Where the entry count stands in the data.
constexpr uint32_t entriesAt = 20;

}  // namespace

uint32_t hostRecordClaim(const uint8_t* data, uint32_t length) {
    // The count takes bytes 20 to 23, so fewer than 24 bytes cannot tell it.
    if (length < entriesAt + 4) return 1;
    uint32_t count = read32(data + entriesAt);
    // A count of 0 gives 1 and a count of 500 gives 143, so a damaged record cannot claim an
    // unbounded run of entries.
    return count == 0 ? 1 : (count > hostEntriesLimit ? hostEntriesLimit : count);
}

HostRecordVerdict parseHostRecord(const uint8_t* data, uint32_t length, uint16_t fileNumber, HostRecord& record) {
    // The length test comes first because the signature and the version byte are read next.
    if (length < 5 || std::memcmp(data, hostRecordSignature, sizeof hostRecordSignature) != 0) return hostRecordForeign;
    if (data[4] != hostRecordVersion) return hostRecordNewer;
    if (length < hostRecordFixedSize || length > hostRecordDataLimit) return hostRecordDamaged;
    record.type = data[5];
    record.attributes.mode = read16(data + 6);
    record.attributes.seconds = static_cast<int64_t>(read64(data + 8));
    record.attributes.nanoseconds = read32(data + 16);
    record.entryCount = read32(data + entriesAt);
    record.size = read64(data + 24);
    record.pathLength = read32(data + 32);
    record.targetLength = read32(data + 36);
    if (record.entryCount > hostEntriesLimit) return hostRecordDamaged;
    if (record.pathLength > hostPathLimit || record.targetLength > hostPathLimit) return hostRecordDamaged;
    uint32_t digestBytes = record.entryCount * hostDigestSize;
    // The limits above must be checked before this sum: at most 40 + 143 * 32 + 2 * 32768 = 70152,
    // it cannot wrap round in 32 bits.
    if (hostRecordFixedSize + digestBytes + record.pathLength + record.targetLength > length) return hostRecordDamaged;
    record.digests = data + hostRecordFixedSize;
    record.path = reinterpret_cast<const char*>(record.digests + digestBytes);
    record.target = record.path + record.pathLength;

    if (record.attributes.nanoseconds >= 1000000000u || (record.attributes.mode & ~07777u) != 0) return hostRecordDamaged;
    switch (record.type) {
    case hostFile:
        if (fileNumber == 0 || record.entryCount == 0 || record.targetLength != 0) return hostRecordDamaged;
        // Keeps the file's last entry below number 65535: from file number 65530, 5 entries pass
        // and 6 do not.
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
        // The target is counted by length, so a NUL inside it would cut it short for code that
        // takes it as a C string.
        if (std::memchr(record.target, 0, record.targetLength) != nullptr) return hostRecordDamaged;
        break;
    default:
        return hostRecordDamaged;
    }
    // Checked last, so the unsafe verdict means that everything else in the record holds together.
    if (!isSafeRecordPath(record.path, record.pathLength)) return hostRecordUnsafe;
    return hostRecordOk;
}
