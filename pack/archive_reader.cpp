/*
 * Finds where an archive starts in a file, then walks it and collects its entries, comments, paths
 * and signs of damage. readArchive gets the offset from locateArchive and passes it to
 * walkArchive, which reads the entry headers first, because the chain of records begins behind the
 * end marker, and then the chain. Both passes share one reader and one DOS handle, which stays
 * open in the result for readPacked and is the caller's to close. locateBindable uses the same
 * walk as a trial and closes the handle itself. damageNotes words what the walk recorded.
 */
#include "pack/archive_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/self_locator.h"
#include "pack/cp437.h"
#include "pack/dos_program.h"
#include "platform/dos.h"

namespace {

// This text also steers control: locateArchive tries the DOS program search, and locateBindable
// the damaged archive, just when the verdict equals it. Another failure worded the same would be
// taken for it.
const char* const notAnArchive = "not an archive or a self-extractor";

// An extractor's self-locator lies in its program image, near the start of
// the file; a file without one there is no self-extractor, however large.
constexpr uint64_t extractorSearchLimit = 64u << 20;

// A bare archive starts with a valid entry header or the end marker.
bool startsWithEntryHeader(const uint8_t* bytes, size_t size) {
    if (size < 2 || bytes[0] != entryMarker) return false;
    // The end marker is two bytes, so an archive without entries passes here before a full
    // header's length is asked for.
    if (bytes[1] == methodEnd) return true;
    if (size < sizeof(EntryHeader)) return false;
    EntryHeader header;
    std::memcpy(&header, bytes, sizeof header);
    return validateEntryHeader(header);
}

}  // namespace

// Judges the first chunk as a bare archive, then slides a window over the file in search of the
// self-locator signature, and last tries a DOS program with an archive behind it. An empty return
// means success; offset and selfExtractor are meaningful just then.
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
    // The path may have come to name something else since the stat above, so the opened descriptor
    // is checked again; O_NONBLOCK keeps the open itself from hanging on a FIFO.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "not a regular file";
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t sig[sizeof selfLocatorSignatureMasked];
    for (size_t i = 0; i < sizeof sig; ++i) sig[i] = selfLocatorSignatureMasked[i] ^ selfLocatorSignatureMask;
    // A match counts when the signature and the whole locator are in the window, so the copy of
    // the locator cannot run past its end.
    const size_t need = sizeof sig + sizeof(SelfLocator);
    std::vector<uint8_t> window;
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t windowStart = 0, read = 0;
    std::string verdict = notAnArchive;
    while (read < extractorSearchLimit) {
        ssize_t n = pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(read));
        // The position has not moved, so an interrupted read is repeated at the same place.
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
        // Adding to i instead of subtracting from the size keeps a window shorter than need from
        // wrapping round; it gives no passes.
        for (size_t i = 0; i + need <= window.size(); ++i) {
            if (window[i] != sig[0] || std::memcmp(&window[i], sig, sizeof sig) != 0) continue;
            SelfLocator locator;
            std::memcpy(&locator, &window[i + sizeof sig], sizeof locator);
            found = true;
            if (locator.archiveOffset == 0xFFFFFFFFu) {
                verdict = "an extractor with no archive bound to it";
            } else if (locator.archiveOffset < windowStart + i || locator.archiveOffset > fileSize) {
                // windowStart + i is the signature's position in the file. With windowStart 4096
                // and i 100, an offset of 4000 is refused because it points in front of 4196. An
                // offset equal to the file size is accepted.
                verdict = "a self-extractor whose bound archive offset lies outside the file";
            } else {
                offset = locator.archiveOffset;
                selfExtractor = true;
                verdict = "";
            }
            // The first signature settles the matter, even when its offset is refused.
            break;
        }
        if (found) break;
        // Keep the tail, where a signature may start.
        if (window.size() > need) {
            // If need were 40, a window of 1048576 bytes would lose 1048536 and windowStart would
            // grow by as much, so windowStart + i remains a file position and a signature split
            // between two chunks is still found.
            size_t drop = window.size() - need;
            window.erase(window.begin(), window.begin() + static_cast<long>(drop));
            windowStart += drop;
        }
    }
    close(fd);
    // Any other DOS program with an archive appended.
    if (verdict == notAnArchive && findArchiveBehindDosProgram(path, offset)) {
        // A read error or a locator without a usable archive has replaced the verdict and does not
        // come here.
        selfExtractor = true;
        verdict = "";
    }
    return verdict;
}

// Any failure counts as no, an unreadable file included.
bool isArchiveFile(const std::string& path) {
    uint32_t offset;
    bool self;
    return locateArchive(path, offset, self).empty();
}

std::string outputRefusal(const std::string& output, bool force) {
    struct stat st;
    // A failed stat, for whatever reason, gives no refusal.
    if (stat(output.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "exists and is not a regular file";
    // force lifts this test alone; directories and special files are refused above regardless.
    if (!force && !isArchiveFile(output)) return "exists and is not an archive or a self-extractor; --force replaces it";
    return "";
}

// A read error ends the data just as the end of the file does, so callers must compare the size
// they get with count.
std::vector<uint8_t> readPacked(uint16_t handle, uint32_t pos, uint32_t count) {
    std::vector<uint8_t> out;
    dosSeek(handle, static_cast<int32_t>(pos), dosSeekFromStart);
    uint8_t buffer[32768];
    while (out.size() < count) {
        uint32_t want = count - static_cast<uint32_t>(out.size());
        // A DOS read takes a 16-bit count, hence the pieces: 70000 bytes are asked for as 32768,
        // 32768 and 4464.
        DosResult got = dosRead(handle, buffer, static_cast<uint16_t>(want < sizeof buffer ? want : sizeof buffer));
        if (!got.ok || got.value == 0) break;
        out.insert(out.end(), buffer, buffer + got.value);
    }
    return out;
}

ReadArchive readArchive(const std::string& path, const std::function<void(const RecordEvent&)>& onHost) {
    uint32_t offset;
    bool self;
    std::string error = locateArchive(path, offset, self);
    if (!error.empty()) {
        ReadArchive archive{};
        // 0xFFFF stands for no open handle; callers test for it before closing.
        archive.handle = 0xFFFF;
        archive.error = error;
        return archive;
    }
    return walkArchive(path, offset, self, onHost);
}

std::string locateBindable(const std::string& path, uint32_t& offset) {
    bool self;
    std::string error = locateArchive(path, offset, self);
    // Success and the more specific errors, such as a directory or an unbound extractor, are
    // final.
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
        // The end marker's two bytes also pass this test, so a candidate proves little; it merely
        // decides whether the full walk is worth making. A failed read leaves n negative and no
        // candidate.
        candidate = start[i] == entryMarker && startsWithEntryHeader(&start[i], static_cast<size_t>(n - i));
    }
    if (!candidate) return error;
    ReadArchive archive = walkArchive(path, 0, false, {});
    if (archive.handle != 0xFFFF) dosClose(archive.handle);
    if (!archive.error.empty() || !archive.endMarker || archive.chainDamaged || archive.entries.empty()) return error;
    offset = 0;
    return "";
}

ReadArchive walkArchive(const std::string& path, uint32_t offset, bool self,
                        const std::function<void(const RecordEvent&)>& onHost) {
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
    // From here on the handle stays open on each return, also with an error set.
    archive.handle = opened.value;
    archive.fileSize = dosFileSize(archive.handle);
    if (offset > archive.fileSize) {
        archive.error = "the bound archive offset lies beyond the end of the file";
        return archive;
    }

    // The walk of the extractor's pre-scan: damage shows as a header found
    // further on than where it was looked for.
    ArchiveReader reader{};
    reader.entryHandle = archive.handle;
    reader.chainHandle = archive.handle;
    std::vector<uint8_t> commentBuffer(65024);
    reader.buffer = commentBuffer.data();
    reader.bufferSize = static_cast<uint16_t>(commentBuffer.size());
    std::unique_ptr<HostRecordSpace> space;
    if (onHost) {
        space.reset(new HostRecordSpace);
        reader.hostSpace = space.get();
    }
    dosSeek(archive.handle, static_cast<int32_t>(offset), dosSeekFromStart);
    for (;;) {
        uint32_t pos = tellPosition(archive.handle);
        HeaderRead read = readEntryHeader(reader);
        if (read.outcome == headerEntry) {
            ReadEntry entry{};
            entry.header = reader.header;
            entry.dataPos = tellPosition(archive.handle);
            // afterMarker is the position behind the marker byte. A header looked for at 1000 and
            // found at 1012 gives 1013 - 1 - 1000 = 12 bytes skipped; an undamaged one gives 0.
            entry.skippedBefore = reader.afterMarker - 1 - pos;
            archive.entries.push_back(entry);
            uint64_t next = static_cast<uint64_t>(entry.dataPos) + reader.header.packedSize;
            // The sum is taken in 64 bits because in 32 it could wrap and send the walk back to
            // earlier data: 0x1000 + 0xFFFFF000 is 0x100000000, which stops it here with endMarker
            // still false.
            if (next > 0xFFFFFFFFu) break;
            dosSeek(archive.handle, static_cast<int32_t>(next), dosSeekFromStart);
            continue;
        }
        archive.endMarker = read.outcome == headerEnd;
        if (archive.endMarker) {
            archive.skippedAtEnd = reader.afterMarker - 1 - pos;
        } else {
            // A packed size reaching past the end of the file can put pos behind fileSize, where
            // the subtraction would wrap.
            archive.skippedAtEnd = pos < archive.fileSize ? archive.fileSize - pos : 0;
        }
        break;
    }

    // The chain, record by record for each file number in turn, as the run
    // meets them.
    reader.chainStart = reader.afterMarker + 1;
    reader.entries = static_cast<uint32_t>(archive.entries.size());
    restartChain(reader);
    std::string comment;
    // Number 0 is the archive itself and number k is entries[k - 1], so two entries take three
    // passes. The reader counts file numbers on its own; one recordFileDone for each pass keeps
    // the two in step.
    for (size_t file = 0; file <= archive.entries.size() && file < chainEnd; ++file) {
        // Cleared so that an entry without a path record does not inherit the previous one's.
        // hasPath is separate because a path record may be empty.
        reader.storedPath[0] = 0;
        bool hasPath = false;
        for (;;) {
            RecordEvent e = nextRecord(reader);
            if (e.kind == recordFileDone) break;
            if (e.kind == recordDamaged) archive.chainDamaged = true;
            // A comment may arrive in several pieces; it is stored and the buffer emptied at its
            // end event.
            if (e.kind == recordCommentText) comment.append(e.text, e.length);
            if (e.kind == recordCommentEnd) {
                if (file == 0) {
                    archive.archiveComments.push_back(comment);
                } else {
                    archive.entries[file - 1].comments.push_back(comment);
                }
                comment.clear();
            }
            if (e.kind == recordStoredPath) hasPath = true;
            if (e.kind == recordHost) onHost(e);
        }
        if (file > 0 && hasPath) {
            archive.entries[file - 1].storedPath = reader.storedPath;
            archive.entries[file - 1].hasPath = true;
        }
    }
    // Asked after the last pass, since records still unread before that are simply waiting for
    // their file number.
    archive.chainBlocked = !chainEnded(reader);
    // Without a bound extractor in front, a file in which no header is found
    // is not an archive at all.
    if (!self && archive.entries.empty() && !archive.endMarker) archive.error = notAnArchive;
    return archive;
}

// A name that fills the field without a NUL ends with the field.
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
    // Here skippedAtEnd counts the bytes up to the end of the file, not those before a marker, and
    // the note is due even when it is 0.
    if (!archive.endMarker) {
        notes.push_back("no end marker: " + std::to_string(archive.skippedAtEnd) +
                        " bytes at the end hold no valid entry header");
    }
    if (archive.chainDamaged) notes.push_back("damaged extended record header skipped");
    if (archive.chainBlocked) notes.push_back("extended records out of order or for no entry were not read");
    return notes;
}
