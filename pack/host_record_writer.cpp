/*
 * Serialises a host record: a signature and fixed-width little-endian fields, then the digests,
 * path and target, whose sizes the entry count and length fields give.
 */
#include "pack/host_record_writer.h"

namespace {

// Shifting instead of copying memory fixes the byte order on any host: 0x1234 in 2 bytes gives 34
// 12. Higher bits are dropped.
void put(std::string& out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string hostRecordData(const HostRecord& record) {
    std::string out(hostRecordSignature, sizeof hostRecordSignature);
    put(out, hostRecordVersion, 1);
    put(out, record.type, 1);
    put(out, record.attributes.mode & 07777u, 2);
    put(out, static_cast<uint64_t>(record.attributes.seconds), 8);
    put(out, record.attributes.nanoseconds, 4);
    put(out, record.entryCount, 4);
    put(out, record.size, 8);
    put(out, record.pathLength, 4);
    put(out, record.targetLength, 4);
    out.append(reinterpret_cast<const char*>(record.digests), record.entryCount * hostDigestSize);
    out.append(record.path, record.pathLength);
    return out.append(record.target, record.targetLength);
}
