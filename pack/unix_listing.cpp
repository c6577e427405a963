/*
 * Builds the text of a listing and leaves printing to the caller. The header and the item lines
 * line up only when given the same `verbose` and `dosWidth`.
 */
#include "pack/unix_listing.h"

#include <algorithm>
#include <string>

#include "extract/listing_text.h"

namespace {

std::string modeText(const UnixItem& item) {
    char text[11];
    listingModeText(item.type, item.mode, text);
    return text;
}

std::string timeText(int64_t seconds) {
    char text[32];
    listingLocalTime(seconds, text);
    return text;
}

std::string padLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

}  // namespace

size_t textWidth(const std::string& s) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted: C3 A9 is one character, width 1.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string unixListingHeader(bool verbose, size_t dosWidth) {
    return "Mode               Size  Modified             " +
           (verbose ? std::string("8.3") + std::string(dosWidth - 1, ' ') : "") + "Name\n";
}

std::string unixListingLine(const UnixItem& item, bool verbose, const std::string& entries, size_t dosWidth) {
    std::string line = modeText(item) + padLeft(item.type == hostFile ? std::to_string(item.size) : "-", 15) + "  " +
                       timeText(item.seconds) + "  ";
    if (verbose) {
        std::string dos = shownName(entries);
        size_t width = textWidth(dos);
        // Measured after shownName, as displayed. With `dosWidth` 12, a width of 8 gets 6 spaces;
        // one of 20 still gets 1, and the comparison keeps the subtraction from wrapping.
        line += dos + std::string(dosWidth + 2 > width ? dosWidth + 2 - width : 1, ' ');
    }
    line += shownName(item.path) + (item.type == hostDirectory ? "/" : "");
    if (item.type == hostSymlink) line += " -> " + shownName(item.target);
    if (!item.refusal.empty()) line += "  (" + item.refusal + ")";
    return line + "\n";
}

std::string unixListingTotal(uint64_t items, uint64_t bytes) {
    return std::to_string(items) + (items == 1 ? " item, " : " items, ") + std::to_string(bytes) + " bytes\n";
}
