// wlxpack list FILE
#include <algorithm>
#include <cstdio>
#include <string>

#include "pack/archive_reader.h"
#include "pack/cli.h"
#include "pack/cp437.h"
#include "pack/dos_time.h"
#include "pack/unix_items.h"
#include "pack/unix_listing.h"

namespace {

std::string methodLabel(uint8_t method) {
    if (method == 2) return "stored";
    return std::to_string(method);
}

std::string ratioText(uint64_t packed, uint64_t unpacked) {
    if (unpacked == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(unpacked));
    return text;
}

std::string padRight(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string padLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

void emitComment(const std::string& label, const std::string& indent, const std::string& text) {
    emit(label + "\n");
    std::string lines = hostLines(text.substr(0, text.find('\0')));
    size_t start = 0;
    for (;;) {
        size_t end = lines.find('\n', start);
        emit(indent + dosTextAsUtf8(lines.substr(start, end == std::string::npos ? std::string::npos : end - start)) + "\n");
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

int listVerb(int argc, char** argv) {
    std::string path;
    bool verbose = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText("list").c_str(), stdout);
            return exitOk;
        }
        if (a == "-v" || a == "--verbose") {
            verbose = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return usageError("list", "unknown option " + a);
        if (!path.empty()) return usageError("list", "list takes one FILE");
        path = a;
    }
    if (path.empty()) return usageError("list", "list needs a FILE");

    UnixTree tree;
    ReadArchive archive = readArchiveWithRecords(path, tree);
    if (!archive.error.empty()) {
        reportError(path, archive.error);
        return exitUsage;
    }
    if (archive.selfExtractor) {
        emit(shownName(path) + ": self-extractor, archive at offset " + std::to_string(archive.archiveOffset) + "\n");
    } else {
        emit(shownName(path) + ": archive\n");
    }
    for (const std::string& comment : archive.archiveComments) emitComment("Archive comment:", "  ", comment);
    if (tree.hasRecords) {
        emitUnixListing(archive, tree, verbose,
                        [](const std::string& comment) { emitComment("  comment:", "    ", comment); });
        std::vector<std::string> notes = damageNotes(archive);
        for (const std::string& note : notes) reportError(path, note);
        return notes.empty() ? exitOk : exitFailed;
    }

    size_t pathWidth = 4;
    for (const ReadEntry& e : archive.entries) pathWidth = std::max(pathWidth, e.storedPath.size());
    emit(padRight("Name", 13) + padRight("Path", pathWidth + 1) + "Method     Packed   Unpacked   Ratio  Date        Time      CRC\n");
    uint64_t packedTotal = 0, unpackedTotal = 0;
    for (const ReadEntry& e : archive.entries) {
        const EntryHeader& h = e.header;
        DosStampFields f = dosStampFields({h.date, h.time});
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d  %02d:%02d:%02d  %04X", f.year, f.month, f.day, f.hours,
                      f.minutes, f.seconds, h.crc);
        emit(dosTextAsUtf8(padRight(headerName(h), 13) + padRight(e.storedPath, pathWidth + 1)) + padRight(methodLabel(h.method), 6) +
             padLeft(std::to_string(h.packedSize), 11) + padLeft(std::to_string(h.unpackedSize), 11) +
             padLeft(ratioText(h.packedSize, h.unpackedSize), 8) + "  " + stamp + "\n");
        for (const std::string& comment : e.comments) emitComment("  comment:", "    ", comment);
        packedTotal += h.packedSize;
        unpackedTotal += h.unpackedSize;
    }
    std::string count = std::to_string(archive.entries.size()) + (archive.entries.size() == 1 ? " entry" : " entries");
    emit(padRight(count, 13 + pathWidth + 1 + 6) + padLeft(std::to_string(packedTotal), 11) +
         padLeft(std::to_string(unpackedTotal), 11) + padLeft(ratioText(packedTotal, unpackedTotal), 8) + "\n");
    std::vector<std::string> notes = damageNotes(archive);
    for (const std::string& note : notes) reportError(path, note);
    return notes.empty() ? exitOk : exitFailed;
}
