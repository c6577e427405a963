#include "pack/unix_listing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "pack/cli.h"
#include "pack/cp437.h"

namespace {

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string modeText(const UnixItem& item) {
    std::string text = item.type == hostDirectory ? "d" : (item.type == hostSymlink ? "l" : "-");
    const char* letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) text += (item.mode >> bit) & 1 ? letters[8 - bit] : '-';
    return text;
}

std::string timeText(int64_t seconds) {
    time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    char text[32];
    if (localtime_r(&when, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return "(no such time)";
    }
    return text;
}

std::string padLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string entriesText(const ReadArchive& archive, const UnixItem& item) {
    if (item.type != hostFile || item.entryCount == 0) return "-";
    std::string text = item.dosPath;
    if (item.entryCount > 1) {
        text += ".." + headerName(archive.entries[item.firstEntry + item.entryCount - 1].header);
    }
    return dosTextAsUtf8(text);
}

}  // namespace

void emitUnixListing(const ReadArchive& archive, const UnixTree& tree, bool verbose,
                     const std::function<void(const std::string&)>& showComment) {
    // The 8.3 names are UTF-8 now: their width is their characters.
    auto width = [](const std::string& s) {
        return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    size_t dosWidth = 3;
    for (const UnixItem& item : tree.items) dosWidth = std::max(dosWidth, width(entriesText(archive, item)));
    out("Mode               Size  Modified             " + (verbose ? std::string("8.3") + std::string(dosWidth - 1, ' ') : "") +
        "Name\n");
    uint64_t total = 0;
    for (const UnixItem& item : tree.items) {
        std::string line = modeText(item) + padLeft(item.type == hostFile ? std::to_string(item.size) : "-", 15) + "  " +
                           timeText(item.seconds) + "  ";
        if (verbose) {
            std::string dos = shownName(entriesText(archive, item));
            line += dos + std::string(dosWidth + 2 - width(dos), ' ');
        }
        line += shownName(item.path) + (item.type == hostDirectory ? "/" : "");
        if (item.type == hostSymlink) line += " -> " + shownName(item.target);
        if (!item.refusal.empty()) line += "  (" + item.refusal + ")";
        out(line + "\n");
        if (item.type == hostFile && item.entryCount > 0) {
            std::fflush(stdout);
            for (const std::string& comment : archive.entries[item.firstEntry].comments) showComment(comment);
        }
        if (item.type == hostFile) total += item.size;
    }
    size_t count = tree.items.size();
    out(std::to_string(count) + (count == 1 ? " item, " : " items, ") + std::to_string(total) + " bytes\n");
    std::fflush(stdout);
}

size_t testUnixItems(const ReadArchive& archive, const UnixTree& tree) {
    size_t failed = 0;
    for (const UnixItem& item : tree.items) {
        std::string fault = item.refusal;
        if (fault.empty() && item.type == hostFile) {
            fault = unpackItem(archive, item, [](const uint8_t*, size_t) { return true; });
        }
        if (fault.empty()) {
            out("OK      " + shownName(item.path) + "\n");
        } else {
            out("FAILED  " + shownName(item.path) + ": " + fault + "\n");
            ++failed;
        }
    }
    std::fflush(stdout);
    return failed;
}
