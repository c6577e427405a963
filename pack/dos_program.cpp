#include "pack/dos_program.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/entry_header.h"

namespace {

constexpr uint32_t searchLimit = 1u << 20;

// A header that the header reader would take and whose packed data lie in
// the file, with a name an 8.3 name could be: more than the validity rule
// asks, since program bytes hold many chance 0x1A bytes.
bool plausibleHeader(const uint8_t* bytes, uint64_t at, uint64_t fileSize) {
    EntryHeader h = entryHeaderFrom(bytes, sizeof h);
    if (!headerStartsEntry(h)) return false;
    if (at + sizeof h + h.packedSize > fileSize) return false;
    // 1 to 12 printable characters, ended by a NUL inside the field.
    uint32_t n = entryNameLength(h);
    if (n == 0 || h.name[n] != 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (h.name[i] <= 0x20 || h.name[i] >= 0x7F) return false;
    }
    return true;
}

}  // namespace

uint64_t mzDeclaredSize(const uint8_t* header, size_t size) {
    if (size < 6 || header[0] != 'M' || header[1] != 'Z') return 0;
    uint16_t last = read16(header + 2), pages = read16(header + 4);
    return pages == 0 ? 0 : (last == 0 ? pages * 512ull : (pages - 1ull) * 512 + last);
}

bool findArchiveBehindDosProgram(const std::string& path, uint32_t& offset) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t mz[6];
    bool found = false;
    size_t got = std::fread(mz, 1, sizeof mz, f);
    if (got == sizeof mz && mz[0] == 'M' && mz[1] == 'Z' && std::fseek(f, 0, SEEK_END) == 0) {
        uint64_t fileSize = static_cast<uint64_t>(std::ftell(f));
        uint64_t loadEnd = mzDeclaredSize(mz, got);
        std::vector<uint8_t> window;
        if (loadEnd < fileSize && std::fseek(f, static_cast<long>(loadEnd), SEEK_SET) == 0) {
            uint64_t want = fileSize - loadEnd < searchLimit + sizeof(EntryHeader) ? fileSize - loadEnd
                                                                                   : searchLimit + sizeof(EntryHeader);
            window.resize(want);
            window.resize(std::fread(window.data(), 1, window.size(), f));
        }
        // An end marker right at the end of the load image is an empty archive.
        EntryHeader first = entryHeaderFrom(window.data(), window.size());
        if (validateEntryHeader(first) && first.method == methodEnd) {
            found = true;
            offset = static_cast<uint32_t>(loadEnd);
        }
        for (size_t i = 0; !found && i < searchLimit && i + sizeof(EntryHeader) <= window.size(); ++i) {
            if (window[i] == entryMarker && plausibleHeader(&window[i], loadEnd + i, fileSize)) {
                found = loadEnd + i <= 0xFFFFFFFFu;
                offset = static_cast<uint32_t>(loadEnd + i);
            }
        }
    }
    std::fclose(f);
    return found;
}
