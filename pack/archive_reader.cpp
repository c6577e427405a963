#include "pack/archive_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_input.h"
#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/self_locator.h"
#include "pack/cp437.h"
#include "pack/dos_program.h"
#include "platform/dos.h"

namespace {

uint8_t peekByte(uint16_t handle, uint32_t pos, bool& got) {
    uint8_t byte = 0;
    uint32_t back = tellPosition(handle);
    dosSeek(handle, static_cast<int32_t>(pos), dosSeekFromStart);
    DosResult r = dosRead(handle, &byte, 1);
    got = r.ok && r.value == 1;
    dosSeek(handle, static_cast<int32_t>(back), dosSeekFromStart);
    return byte;
}

// Reads the next record header ahead, noting whether the reader had to skip
// damage to find it (the header in front of it is not marked).
void readAhead(ReadArchive& archive) {
    uint32_t pos = tellPosition(extHandle);
    bool got = false;
    uint8_t first = peekByte(extHandle, pos, got);
    if (got && first != extMarker && archive.fileSize - pos >= sizeof(ExtHeader)) archive.chainDamaged = true;
    readExtHeader();
}

std::string readRecordData(uint32_t length, uint32_t fileSize) {
    uint32_t here = tellPosition(extHandle);
    uint32_t left = here < fileSize ? fileSize - here : 0;
    std::vector<uint8_t> bytes = readPacked(extHandle, here, length < left ? length : left);
    return std::string(bytes.begin(), bytes.end());
}

const char* const notAnArchive = "not an archive or a self-extractor";

// An extractor's self-locator lies in its program image, near the start of
// the file; a file without one there is no self-extractor, however large.
constexpr uint64_t extractorSearchLimit = 64u << 20;

// A bare archive starts with a valid entry header or the end marker.
bool startsWithEntryHeader(const uint8_t* bytes, size_t size) {
    if (size < 2 || bytes[0] != entryMarker) return false;
    if (bytes[1] == methodEnd) return true;
    if (size < sizeof(EntryHeader)) return false;
    std::memcpy(&entryHeader, bytes, sizeof(EntryHeader));
    return validateEntryHeader();
}

}  // namespace

std::string locateArchive(const std::string& path, uint32_t& offset, bool& selfExtractor) {
    offset = 0;
    selfExtractor = false;
    // Never a FIFO, a device or a directory: opening one may block, and
    // reading one may never end.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "not a regular file";
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t sig[sizeof selfLocatorSignatureMasked];
    for (size_t i = 0; i < sizeof sig; ++i) sig[i] = selfLocatorSignatureMasked[i] ^ selfLocatorSignatureMask;
    const size_t need = sizeof sig + sizeof(SelfLocator);
    std::vector<uint8_t> window;
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t windowStart = 0, read = 0;
    std::string verdict = notAnArchive;
    while (read < extractorSearchLimit) {
        ssize_t n = pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(read));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            verdict = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        if (read == 0 && startsWithEntryHeader(chunk.data(), static_cast<size_t>(n))) {
            verdict = "";  // a bare archive
            break;
        }
        read += static_cast<uint64_t>(n);
        window.insert(window.end(), chunk.begin(), chunk.begin() + n);
        // The first signature is the extractor's: the archive behind it may
        // hold another extractor, stored.
        bool found = false;
        for (size_t i = 0; i + need <= window.size(); ++i) {
            if (window[i] != sig[0] || std::memcmp(&window[i], sig, sizeof sig) != 0) continue;
            SelfLocator locator;
            std::memcpy(&locator, &window[i + sizeof sig], sizeof locator);
            found = true;
            if (locator.archiveOffset == 0xFFFFFFFFu) {
                verdict = "an extractor with no archive bound to it";
            } else if (locator.archiveOffset < windowStart + i || locator.archiveOffset > fileSize) {
                verdict = "a self-extractor whose bound archive offset lies outside the file";
            } else {
                offset = locator.archiveOffset;
                selfExtractor = true;
                verdict = "";
            }
            break;
        }
        if (found) break;
        // Keep the tail, where a signature may start.
        if (window.size() > need) {
            size_t drop = window.size() - need;
            window.erase(window.begin(), window.begin() + static_cast<long>(drop));
            windowStart += drop;
        }
    }
    close(fd);
    // Any other DOS program with an archive appended.
    if (verdict == notAnArchive && findArchiveBehindDosProgram(path, offset)) {
        selfExtractor = true;
        verdict = "";
    }
    return verdict;
}

bool isArchiveFile(const std::string& path) {
    uint32_t offset;
    bool self;
    return locateArchive(path, offset, self).empty();
}

std::string outputRefusal(const std::string& output, bool force) {
    struct stat st;
    if (stat(output.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "exists and is not a regular file";
    if (!force && !isArchiveFile(output)) return "exists and is not an archive or a self-extractor; --force replaces it";
    return "";
}

std::vector<uint8_t> readPacked(uint16_t handle, uint32_t pos, uint32_t count) {
    std::vector<uint8_t> out;
    dosSeek(handle, static_cast<int32_t>(pos), dosSeekFromStart);
    uint8_t buffer[32768];
    while (out.size() < count) {
        uint32_t want = count - static_cast<uint32_t>(out.size());
        DosResult got = dosRead(handle, buffer, static_cast<uint16_t>(want < sizeof buffer ? want : sizeof buffer));
        if (!got.ok || got.value == 0) break;
        out.insert(out.end(), buffer, buffer + got.value);
    }
    return out;
}

ReadArchive readArchive(const std::string& path) {
    uint32_t offset;
    bool self;
    std::string error = locateArchive(path, offset, self);
    if (!error.empty()) {
        ReadArchive archive{};
        archive.handle = 0xFFFF;
        archive.error = error;
        return archive;
    }
    return walkArchive(path, offset, self);
}

std::string locateBindable(const std::string& path, uint32_t& offset) {
    bool self;
    std::string error = locateArchive(path, offset, self);
    if (error != notAnArchive) return error;
    // A bare archive damaged at its start: a valid header within the first
    // stretch, and behind the entries the end marker and a chain that reads
    // cleanly, which other files do not have.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::vector<uint8_t> start(1 << 20);
    ssize_t n = pread(fd, start.data(), start.size(), 0);
    close(fd);
    bool candidate = false;
    for (ssize_t i = 0; i < n && !candidate; ++i) {
        candidate = start[i] == entryMarker && startsWithEntryHeader(&start[i], static_cast<size_t>(n - i));
    }
    if (!candidate) return error;
    ReadArchive archive = walkArchive(path, 0, false);
    if (archive.handle != 0xFFFF) dosClose(archive.handle);
    if (!archive.error.empty() || !archive.endMarker || archive.chainDamaged || archive.entries.empty()) return error;
    offset = 0;
    return "";
}

ReadArchive walkArchive(const std::string& path, uint32_t offset, bool self) {
    ReadArchive archive{};
    archive.handle = 0xFFFF;
    archive.selfExtractor = self;
    archive.archiveOffset = offset;

    // The host layer takes DOS paths; an absolute host path has no drive
    // prefix to be mistaken for one.
    char full[PATH_MAX];
    if (realpath(path.c_str(), full) == nullptr) {
        archive.error = std::strerror(errno);
        return archive;
    }
    DosResult opened = dosOpenReadOnly(full);
    if (!opened.ok) {
        archive.error = "cannot open (DOS error " + std::to_string(opened.value) + ")";
        return archive;
    }
    archive.handle = opened.value;
    archive.fileSize = dosFileSize(archive.handle);
    if (offset > archive.fileSize) {
        archive.error = "the bound archive offset lies beyond the end of the file";
        return archive;
    }

    // The walk of the extractor's pre-scan, quietly: damage shows as a header
    // found further on than where it was looked for.
    archiveHandle = archive.handle;
    quietScan = 1;
    dosSeek(archiveHandle, static_cast<int32_t>(offset), dosSeekFromStart);
    for (;;) {
        uint32_t pos = tellPosition(archiveHandle);
        if (readEntryHeader()) {
            ReadEntry entry{};
            entry.header = entryHeader;
            entry.dataPos = tellPosition(archiveHandle);
            entry.skippedBefore = afterMarkerPos - 1 - pos;
            archive.entries.push_back(entry);
            uint64_t next = static_cast<uint64_t>(entry.dataPos) + entryHeader.packedSize;
            if (next > 0xFFFFFFFFu) break;
            dosSeek(archiveHandle, static_cast<int32_t>(next), dosSeekFromStart);
            continue;
        }
        archive.endMarker = entryHeader.marker == entryMarker && entryHeader.method == methodEnd;
        if (archive.endMarker) {
            archive.skippedAtEnd = afterMarkerPos - 1 - pos;
        } else {
            archive.skippedAtEnd = pos < archive.fileSize ? archive.fileSize - pos : 0;
        }
        break;
    }

    // The chain, record by record for each file number in turn, as the run
    // meets them.
    extHandle = archiveHandle;
    dosSeek(extHandle, static_cast<int32_t>(afterMarkerPos + 1), dosSeekFromStart);
    currentFileNumber = 0;
    readAhead(archive);
    for (size_t file = 0; file <= archive.entries.size() && file < chainEnd; ++file) {
        currentFileNumber = static_cast<uint16_t>(file);
        while (extHeader.fileNumber == currentFileNumber && extHeader.fileNumber != chainEnd) {
            if (extHeader.kind == extKindComment) {
                std::string text = readRecordData(extHeader.length, archive.fileSize);
                if (file == 0) {
                    archive.archiveComments.push_back(text);
                } else {
                    archive.entries[file - 1].comments.push_back(text);
                }
            } else {
                uint32_t dataStart = tellPosition(extHandle);
                uint16_t take = static_cast<uint16_t>(extHeader.length);
                if (take > storedPathLimit) take = storedPathLimit;
                std::string text = readRecordData(take, archive.fileSize);
                text = text.substr(0, text.find('\0'));
                if (file > 0) {
                    archive.entries[file - 1].storedPath = text;
                    archive.entries[file - 1].hasPath = true;
                }
                uint64_t next = static_cast<uint64_t>(dataStart) + extHeader.length;
                if (next > archive.fileSize) {
                    extHeader.fileNumber = chainEnd;
                    break;
                }
                dosSeek(extHandle, static_cast<int32_t>(next), dosSeekFromStart);
            }
            readAhead(archive);
        }
    }
    archive.chainBlocked = extHeader.fileNumber != chainEnd;
    quietScan = 0;
    // Without a bound extractor in front, a file in which no header is found
    // is not an archive at all.
    if (!self && archive.entries.empty() && !archive.endMarker) archive.error = notAnArchive;
    return archive;
}

std::string headerName(const EntryHeader& header) {
    size_t n = 0;
    while (n < sizeof header.name && header.name[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(header.name), n);
}

std::vector<std::string> damageNotes(const ReadArchive& archive) {
    std::vector<std::string> notes;
    for (const ReadEntry& entry : archive.entries) {
        if (entry.skippedBefore != 0) {
            notes.push_back("damaged entry header: " + std::to_string(entry.skippedBefore) + " bytes skipped before " +
                            dosTextAsUtf8(entry.storedPath + headerName(entry.header)));
        }
    }
    if (archive.endMarker && archive.skippedAtEnd != 0) {
        notes.push_back("damaged entry header: " + std::to_string(archive.skippedAtEnd) +
                        " bytes skipped before the end marker");
    }
    if (!archive.endMarker) {
        notes.push_back("no end marker: " + std::to_string(archive.skippedAtEnd) +
                        " bytes at the end hold no valid entry header");
    }
    if (archive.chainDamaged) notes.push_back("damaged extended record header skipped");
    if (archive.chainBlocked) notes.push_back("extended records out of order or for no entry were not read");
    return notes;
}
