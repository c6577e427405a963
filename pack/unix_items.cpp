#include "pack/unix_items.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_reader.h"
#include "extract/output_file.h"
#include "extract/sha256.h"
#include "pack/dos_time.h"
#include "pack/entry_decode.h"
#include "platform/dos.h"

namespace {

struct FoundRecord {
    uint16_t fileNumber;
    HostRecordVerdict verdict;
    bool oversized;
    uint32_t claimed;
    HostRecord host;
    std::vector<uint8_t> data;
};

// Memory stays bounded whatever the chain holds: the records read beyond
// this many bytes are not looked at (the entries they speak for keep their
// 8.3 names).
constexpr uint64_t collectLimit = 64ull << 20;

std::string dosPathOf(const ReadEntry& entry) {
    return entry.storedPath + headerName(entry.header);
}

void fromRecord(UnixItem& item, const HostRecord& r) {
    item.type = r.type;
    item.recorded = true;
    item.path.assign(r.path, r.pathLength);
    item.target.assign(r.target, r.targetLength);
    item.mode = r.mode;
    item.seconds = r.seconds;
    item.nanoseconds = r.nanoseconds;
    item.size = r.size;
    item.digests.assign(reinterpret_cast<const char*>(r.digests), r.entryCount * hostDigestSize);
    item.entryCount = r.entryCount;
}

}  // namespace

std::string hostPathOf(const std::string& dosPath) {
    std::string path(dosPath.size() * 3 + 1, '\0');
    if (!dosArchiveName(dosPath.c_str(), path.data(), static_cast<uint32_t>(path.size()))) path = dosPath;
    path.resize(std::strlen(path.c_str()));
    for (char& ch : path) {
        if (ch == '\\') ch = '/';
    }
    return path;
}

ReadArchive readArchiveWithRecords(const std::string& path, UnixTree& tree) {
    std::vector<FoundRecord> records;
    uint64_t collected = 0;
    bool overLimit = false;
    ReadArchive archive = readArchive(path, [&](const RecordEvent& e) {
        if (collected > collectLimit) {
            overLimit = true;
            return;
        }
        FoundRecord record{e.fileNumber, e.verdict, e.oversized, e.claimed, {}, {}};
        if (e.verdict == hostRecordOk || e.verdict == hostRecordUnsafe) {
            record.host = e.host;
            const uint8_t* base = reinterpret_cast<const uint8_t*>(e.host.digests) - hostRecordFixedSize;
            size_t used = static_cast<size_t>(reinterpret_cast<const uint8_t*>(e.host.target) - base) + e.host.targetLength;
            record.data.assign(base, base + used);
            record.host.digests = record.data.data() + hostRecordFixedSize;
            record.host.path = reinterpret_cast<const char*>(record.data.data()) + (e.host.path - reinterpret_cast<const char*>(base));
            record.host.target = reinterpret_cast<const char*>(record.data.data()) + (e.host.target - reinterpret_cast<const char*>(base));
        }
        collected += record.data.size() + sizeof record;
        records.push_back(std::move(record));
    });
    tree = UnixTree{};
    if (!archive.error.empty()) return archive;
    if (overLimit) tree.notes.push_back("more host records than 64 MiB: the rest were not read");

    // By file number, so that a file's record claims its entries before a
    // later entry's record that stands ahead of it in the chain, as the
    // self-extractor, going entry by entry, takes them; of two on one file
    // number the first counts.
    std::stable_sort(records.begin(), records.end(),
                     [](const FoundRecord& a, const FoundRecord& b) { return a.fileNumber < b.fileNumber; });
    size_t count = archive.entries.size();
    // For each entry, the item that holds it; none yet.
    std::vector<long> owner(count, -1);
    std::vector<UnixItem> files;
    std::vector<UnixItem> others;
    for (const FoundRecord& found : records) {
        const HostRecord& r = found.host;
        HostRecordVerdict verdict = found.verdict;
        if (verdict == hostRecordForeign) continue;
        if (verdict == hostRecordNewer) {
            tree.notes.push_back("a host record of a later version was ignored");
            continue;
        }
        tree.hasRecords = true;
        UnixItem item{};
        item.type = hostFile;
        if (verdict == hostRecordOk) {
            fromRecord(item, r);
        } else {
            item.recorded = true;
            item.entryCount = found.claimed;
            item.refusal = verdict == hostRecordUnsafe ? "unsafe path in its host record"
                                                       : (found.oversized ? "oversized host record" : "damaged host record");
            if (verdict == hostRecordUnsafe) {
                item.path.assign(r.path, r.pathLength);
                item.type = r.type;
            }
        }
        if (found.fileNumber == 0) {
            // A damaged record here lost a directory or a link (or is a file's
            // record in the wrong place): reported, as the self-extractor does.
            if (item.path.empty()) item.path = "(a directory or link)";
            if (item.type == hostFile) item.type = hostDirectory;
            others.push_back(item);
            continue;
        }
        size_t first = found.fileNumber - 1u;
        item.firstEntry = first;
        if (first >= count) {
            if (item.path.empty()) item.path = "(file " + std::to_string(found.fileNumber) + ")";
            item.refusal = "host record for no entry";
            item.entryCount = 0;
            others.push_back(item);
            continue;
        }
        if (first + item.entryCount > count) {
            if (item.refusal.empty()) item.refusal = "host record for entries the archive does not hold";
            item.entryCount = count - first;
        }
        bool taken = false;
        for (size_t i = first; i < first + item.entryCount; ++i) taken = taken || owner[i] >= 0;
        if (taken) {
            tree.notes.push_back("a second host record for entry " + std::to_string(found.fileNumber) + " was ignored");
            continue;
        }
        if (item.path.empty()) item.path = hostPathOf(dosPathOf(archive.entries[first]));
        item.dosPath = dosPathOf(archive.entries[first]);
        if (item.refusal.empty()) {
            uint64_t total = 0;
            for (size_t i = first; i < first + item.entryCount; ++i) total += archive.entries[i].header.unpackedSize;
            if (total != item.size) item.refusal = "its entries do not add up to the size in its host record";
        }
        for (size_t i = first; i < first + item.entryCount; ++i) owner[i] = static_cast<long>(files.size());
        files.push_back(item);
    }

    // In archive order: each entry either starts its item or is one of its own.
    std::vector<UnixItem> ordered;
    std::vector<bool> placed(files.size(), false);
    for (size_t i = 0; i < count; ++i) {
        if (owner[i] >= 0) {
            size_t k = static_cast<size_t>(owner[i]);
            if (!placed[k]) ordered.push_back(files[k]);
            placed[k] = true;
            continue;
        }
        const ReadEntry& entry = archive.entries[i];
        UnixItem item{};
        item.type = hostFile;
        item.dosPath = dosPathOf(entry);
        item.path = hostPathOf(item.dosPath);
        item.mode = 0666;
        item.seconds = hostTimeFromStamp({entry.header.date, entry.header.time});
        item.size = entry.header.unpackedSize;
        item.firstEntry = i;
        item.entryCount = 1;
        // The self-extractor's refusals (control bytes, * ? < > | ", a drive),
        // and the record's.
        if (!isContainedPath(item.dosPath.c_str()) ||
            !isSafeRecordPath(item.path.data(), static_cast<uint32_t>(item.path.size()))) {
            item.refusal = "unsafe path";
        }
        ordered.push_back(item);
    }
    ordered.insert(ordered.end(), others.begin(), others.end());
    tree.items = std::move(ordered);
    return archive;
}

std::string shownName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The controls above ASCII, U+0080 to U+009F, drive a terminal too.
        bool upperControl = c == 0xC2 && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80;
        if (upperControl) ++i;
        out += c < 0x20 || c == 0x7F || upperControl ? '?' : name[i];
    }
    return out;
}

namespace {

std::string hexOf(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::string unpackItem(const ReadArchive& archive, const UnixItem& item,
                       const std::function<bool(const uint8_t*, size_t)>& take) {
    uint64_t total = 0;
    for (size_t i = item.firstEntry; i < item.firstEntry + item.entryCount; ++i) {
        const ReadEntry& entry = archive.entries[i];
        const EntryHeader& h = entry.header;
        std::string part = item.entryCount > 1 ? " (in " + headerName(h) + ")" : "";
        if (!methodSupported(h.method)) {
            return "compression type " + std::to_string(h.method) + " not supported" + part;
        }
        Sha256 hash;
        sha256Start(hash);
        DecodeOutcome r = decodeAt(archive.handle, entry.dataPos, h, &hash, take);
        if (r.end == DecodeEnd::writeFailed) return "stopped";
        if (r.end == DecodeEnd::readFailed) return "read error in the archive" + part;
        if (r.cutShort) return "the archive ends inside its data" + part;
        if (r.end == DecodeEnd::overran || r.crc != h.crc) return "CRC mismatch, file damaged" + part;
        total += r.produced;
        if (!item.recorded) continue;
        uint8_t digest[hostDigestSize];
        sha256Finish(hash, digest);
        const uint8_t* recorded = reinterpret_cast<const uint8_t*>(item.digests.data()) + (i - item.firstEntry) * hostDigestSize;
        if (std::memcmp(digest, recorded, sizeof digest) != 0) {
            return "SHA-256 mismatch, file damaged" + part + " (recorded " + hexOf(recorded, hostDigestSize) + ", data " +
                   hexOf(digest, hostDigestSize) + ")";
        }
    }
    if (item.recorded && total != item.size) {
        return "unpacks to " + std::to_string(total) + " bytes, its record gives " + std::to_string(item.size);
    }
    return "";
}
