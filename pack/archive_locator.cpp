#include "pack/archive_locator.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/self_locator.h"
#include "pack/cp437.h"
#include "pack/dos_program.h"
#include "platform/dos.h"

namespace {

const char* const notAnArchive = "not an archive or a self-extractor";

// An extractor's self-locator lies in its program image, near the start of
// the file; a file without one there is no self-extractor, however large.
constexpr uint64_t extractorSearchLimit = 64u << 20;

// A bare archive starts with a valid entry header or the end marker.
bool startsWithEntryHeader(const uint8_t* bytes, size_t size) { return validateEntryHeader(entryHeaderFrom(bytes, size)); }

// Whether the file from its start is entries up to the end marker and a
// chain behind it that the reader meets no damage in.
bool readsCleanly(const std::string& path) {
    char full[PATH_MAX];
    if (realpath(path.c_str(), full) == nullptr) return false;
    DosResult opened = dosOpenReadOnly(full);
    if (!opened.ok) return false;
    ArchiveReader reader{};
    reader.entryHandle = reader.chainHandle = opened.value;
    uint8_t buffer[1024];
    reader.buffer = buffer;
    reader.bufferSize = sizeof buffer;
    ChainFound found = findChain(reader, 0);
    bool clean = found.dosError == 0 && found.entries > 0 && validateEntryHeader(reader.header) &&
                 reader.header.method == methodEnd;
    while (clean) {
        RecordEvent e = nextChainRecord(reader);
        if (e.kind == recordFileDone) break;
        clean = e.kind != recordDamaged && e.kind != recordReadFailed;
    }
    dosClose(opened.value);
    return clean;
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
    if (!readsCleanly(path)) return error;
    offset = 0;
    return "";
}

