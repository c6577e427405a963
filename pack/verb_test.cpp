// wlxpack test FILE
#include <cstdio>
#include <string>

#include "pack/archive_reader.h"
#include "pack/cli.h"
#include "pack/cp437.h"
#include "pack/entry_decode.h"
#include "pack/unix_listing.h"

namespace {

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Empty when the entry decodes to its header's size and CRC, else why not.
std::string checkEntry(const ReadArchive& archive, const ReadEntry& entry) {
    const EntryHeader& h = entry.header;
    if (!methodSupported(h.method)) return "method " + std::to_string(h.method) + " not supported";
    // Read piece by piece: an entry's memory does not grow with its size.
    uint64_t present = archive.fileSize > entry.dataPos ? archive.fileSize - entry.dataPos : 0;
    if (present < h.packedSize) {
        return "packed data cut short (" + std::to_string(present) + " of " + std::to_string(h.packedSize) + " bytes)";
    }
    DecodeOutcome r = decodeAt(archive.handle, entry.dataPos, h, nullptr, {});
    if (r.end == DecodeEnd::readFailed) return "read error in the archive";
    bool overran = r.end == DecodeEnd::overran;
    if (r.crc != h.crc && !overran) return "CRC mismatch (header " + hex4(h.crc) + ", data " + hex4(r.crc) + ")";
    if (overran) return "unpacks to more than the " + std::to_string(h.unpackedSize) + " bytes its header gives";
    if (r.produced != h.unpackedSize) {
        return "unpacks to " + std::to_string(r.produced) + " bytes, its header gives " + std::to_string(h.unpackedSize);
    }
    return "";
}

}  // namespace

int testVerb(int argc, char** argv) {
    std::string path;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText("test").c_str(), stdout);
            return exitOk;
        }
        if (a.size() > 1 && a[0] == '-') return usageError("test", "unknown option " + a);
        if (!path.empty()) return usageError("test", "test takes one FILE");
        path = a;
    }
    if (path.empty()) return usageError("test", "test needs a FILE");

    UnixTree tree;
    ReadArchive archive = readArchiveWithRecords(path, tree);
    if (!archive.error.empty()) {
        reportError(path, archive.error);
        return exitUsage;
    }
    size_t failed = 0;
    if (tree.hasRecords) failed = testUnixItems(archive, tree);
    for (const ReadEntry& entry : archive.entries) {
        if (tree.hasRecords) break;
        std::string name = dosTextAsUtf8(entry.storedPath + headerName(entry.header));
        if (entry.skippedBefore != 0) {
            emit("DAMAGED " + std::to_string(entry.skippedBefore) + " bytes skipped before " + name + "\n");
        }
        std::string fault = checkEntry(archive, entry);
        if (fault.empty()) {
            emit("OK      " + name + "\n");
        } else {
            emit("FAILED  " + name + ": " + fault + "\n");
            ++failed;
        }
    }
    std::vector<std::string> notes = damageNotes(archive);
    for (const std::string& note : notes) {
        if (note.rfind("damaged entry header", 0) != 0 || note.find("end marker") != std::string::npos) {
            emit("DAMAGED " + note + "\n");
        }
    }
    size_t total = tree.hasRecords ? tree.items.size() : archive.entries.size();
    std::string one = tree.hasRecords ? " item" : " entry", many = tree.hasRecords ? " items" : " entries";
    if (failed == 0 && notes.empty()) {
        emit("All " + std::to_string(total) + (total == 1 ? one : many) + " OK.\n");
    } else if (failed == 0) {
        emit("All " + std::to_string(total) + (total == 1 ? one : many) + " OK, but the archive is damaged.\n");
    } else {
        emit(std::to_string(failed) + " of " + std::to_string(total) + (total == 1 ? one : many) + " failed.\n");
    }
    return failed == 0 && notes.empty() ? exitOk : exitFailed;
}
