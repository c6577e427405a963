#include "extract/host_entries.h"

#if !defined(WLX_DOS)

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "archive/archive_input.h"
#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/host_record.h"
#include "archive/options.h"
#include "console/console.h"
#include "extract/decode_driver.h"
#include "extract/entry_seam.h"
#include "extract/output_file.h"
#include "extract/pump.h"
#include "extract/sha256.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/host_tree.h"

namespace {

constexpr uint32_t readPiece = 32768;

// The record that came with an entry still to be extracted. The chain reader
// reads ahead, so the next entry's record may come while this entry's are
// handled: two of them, by the parity of their file numbers.
struct Pending {
    bool present;
    uint16_t fileNumber;
    HostRecordVerdict verdict;
    HostRecord record;
    uint32_t claimed;  // entries it speaks for, as far as that can be read
    uint8_t bytes[hostRecordDataLimit];
} pending[2];

// The file being written from one or more entries.
struct Join {
    uint32_t left;   // entries still to come, this one included
    uint32_t part;   // the next entry's index within the file
    bool failed;     // the file is gone: its remaining entries are passed over
    uint16_t mode;
    int64_t seconds;
    uint32_t nanoseconds;
    uint8_t digests[hostEntriesLimit * hostDigestSize];
    uint32_t nameLength;
    uint64_t size;  // the record's, for the one bar over all the parts
    uint64_t done;  // the parts' unpacked sizes so far
} join;

// The output name: the destination prefix, then the record's path (or its
// last component).
char outputName[dosPathCapacity + hostPathLimit + 1];
uint32_t prefixLength;

Sha256 hash;
bool hashing;

// Whether the chain holds a host record of ours: 1 once one is met, else -1
// until the first entry that asks has the chain read.
int chainRecords = -1;
uint8_t expected[hostDigestSize];

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Up to `length` bytes of record data at `at`, through the chain's handle.
uint32_t readRecordData(uint32_t at, uint32_t length, uint8_t* into) {
    dosSeek(extHandle, static_cast<int32_t>(at), dosSeekFromStart);
    uint32_t got = 0;
    while (got < length) {
        uint32_t want = length - got < readPiece ? length - got : readPiece;
        DosResult r = dosRead(extHandle, into + got, static_cast<uint16_t>(want));
        if (!r.ok || r.value == 0) break;
        got += r.value;
    }
    return got;
}

HostRecordVerdict readRecord(uint32_t at, uint32_t length, uint16_t fileNumber, uint8_t* into, HostRecord& record,
                             uint32_t& claimed) {
    claimed = 1;
    if (length > hostRecordDataLimit) return hostRecordDamaged;
    uint32_t got = readRecordData(at, length, into);
    HostRecordVerdict verdict = parseHostRecord(into, got, fileNumber, record);
    if (got >= 24) {
        uint32_t count = read32(into + 20);
        claimed = count == 0 ? 1 : (count > hostEntriesLimit ? hostEntriesLimit : count);
    }
    return verdict;
}

// The chain reader hands over every record it skips; an entry's own record
// comes while that entry's records are handled.
void recordSkipped(uint32_t dataStart) {
    uint16_t number = extHeader.fileNumber;
    if (extHeader.kind != extKindHost || number == 0) return;
    if (number != currentFileNumber && number != static_cast<uint16_t>(currentFileNumber + 1)) return;
    Pending& p = pending[number & 1];
    if (p.present && p.fileNumber == number) return;  // the first one counts
    p.present = true;
    p.fileNumber = number;
    p.verdict = readRecord(dataStart, extHeader.length, number, p.bytes, p.record, p.claimed);
    if (p.verdict != hostRecordForeign) chainRecords = 1;
}

bool intact() {
    if (!hashing) return true;
    hashing = false;
    uint8_t digest[hostDigestSize];
    sha256Finish(hash, digest);
    return std::memcmp(digest, expected, sizeof digest) == 0;
}

// A record's path as this host's file services read it: a backslash would
// be a separator and a leading drive letter would be dropped.
bool safeForHost(const char* path, uint32_t length) {
    if (std::memchr(path, '\\', length) != nullptr) return false;
    return !(length >= 2 && path[1] == ':');
}

void refuse(const char* name, uint32_t length, const char* why) {
    hostPrintName(name, length);
    printLine(why);
    raiseExitCode(1);
}

// The question the extractor asks before it replaces what is at a name.
bool mayReplace(const char* name, uint32_t length) {
    hostPrintName(name, length);
    printText(" exists.  Overwrite it?");
    return askYesNo() != 0;
}

void passOver(uint32_t entries) {
    join.left = entries;
    join.failed = entries > 0;
}

// The name relative to the destination: the record's whole path, with /P or
// without; the records of an archive made flat are flat themselves.
const char* relativeName(const HostRecord& r, uint32_t& length) {
    length = r.pathLength;
    return r.path;
}

// The destination prefix as a host path ("." when it is empty).
bool hostDestination(const char* destPrefix, char* host, uint32_t size) {
    if (!dosHostPath(destPrefix, host, size)) return false;
    if (host[0] == 0) std::memcpy(host, ".", 2);
    return true;
}

// One line a file, however many entries hold it.
void pumpPart() {
    if (join.part == 0) {
        printText("Expanding ");
        hostPrintName(outputName, prefixLength + join.nameLength);
    }
    pumpLine = PumpLine{join.part + join.left > 1, join.part > 0, join.left > 1, join.size, join.done};
    join.done += entryHeader.unpackedSize;
    sha256Start(hash);
    std::memcpy(expected, join.digests + join.part * hostDigestSize, hostDigestSize);
    hashing = true;
    entrySeam.hash = &hash;
    uint16_t pumped = pumpEntryData();
    entrySeam.hash = nullptr;
    hashing = false;
    pumpLine = PumpLine{};
    --join.left;
    ++join.part;
    if (pumped == 0) {
        dosDropOutput(outputHandle);
        join.failed = join.left > 0;
        return;
    }
    if (join.left > 0) return;
    hostSetOutputMode(outputHandle, static_cast<uint16_t>(join.mode & 0777u & ~hostUmask()));
    hostSetOutputTime(outputHandle, join.seconds, join.nanoseconds);
    checkOpenResult(dosKeepOutput(outputHandle), outputName);
}

bool unsupportedMethod() {
    uint8_t method = entryHeader.method;
    if (methodSupported(method)) return false;
    printText("compression type ");
    printDecimal(method);
    printLine(" not supported.");
    raiseExitCode(1);
    return true;
}

void continueFile() {
    if (join.failed) {
        if (--join.left == 0) join.failed = false;
        return;
    }
    if (unsupportedMethod()) {
        dosDropOutput(outputHandle);
        passOver(join.left - 1);
        return;
    }
    pumpPart();
}

// The chain record header at `at`, read straight from the file: false at
// the end of the chain, at damage, or where its data would pass the end of
// the file. `next` is where the record behind it starts.
bool chainRecordAt(uint32_t at, uint32_t size, ExtHeader& h, uint32_t& next) {
    dosSeek(extHandle, static_cast<int32_t>(at), dosSeekFromStart);
    DosResult got = dosRead(extHandle, &h, sizeof h);
    if (!got.ok || got.value < sizeof h || h.marker != extMarker || h.kind == extKindEnd) return false;
    uint64_t end = static_cast<uint64_t>(at) + sizeof h + h.length;
    if (end > size) return false;
    next = static_cast<uint32_t>(end);
    return true;
}

bool chainHasHostRecords() {
    int& has = chainRecords;
    if (has >= 0) return has == 1;
    has = 0;
    uint32_t size = dosFileSize(extHandle);
    uint32_t back = tellPosition(extHandle);
    ExtHeader h;
    for (uint32_t at = chainStart, next; has == 0 && chainRecordAt(at, size, h, next); at = next) {
        uint8_t signature[4];
        if (h.kind == extKindHost && h.length >= sizeof signature &&
            readRecordData(at + sizeof h, sizeof signature, signature) == sizeof signature) {
            has = std::memcmp(signature, "WLXH", 4) == 0 ? 1 : 0;
        }
    }
    dosSeek(extHandle, static_cast<int32_t>(back), dosSeekFromStart);
    return has == 1;
}

// An entry without a record of its own, in an archive that carries host
// records, keeps to their rule: no symbolic link on its stored path is
// followed (one an earlier archive's record made, say). True when it was
// refused. Without any record the run is as it always was.
bool refusedLinkOnStoredPath(const char* destPrefix) {
    if (!options.restorePaths || extPath[0] == 0 || !isContainedPath(extPath) || !chainHasHostRecords()) return false;
    char name[13];
    std::memcpy(name, entryHeader.name, 12);
    name[12] = 0;
    char dos[sizeof extPath + sizeof name];
    std::memcpy(dos, extPath, std::strlen(extPath) + 1);
    std::strcat(dos, name);
    char relative[3 * sizeof dos];
    char host[dosPathCapacity];
    if (!dosArchiveName(dos, relative, sizeof relative) || !hostDestination(destPrefix, host, sizeof host)) return false;
    for (char* c = relative; *c != 0; ++c) {
        if (*c == '\\') *c = '/';
    }
    if (!hostTreeLinkOnWay(host, relative)) return false;
    printText(dos);
    printLine(" has an unsafe path, not extracted.");
    raiseExitCode(1);
    return true;
}

bool extractRecorded(const char* destPrefix) {
    uint16_t number = static_cast<uint16_t>(currentFileNumber - 1);
    Pending& p = pending[number & 1];
    bool mine = p.present && p.fileNumber == number;
    if (mine) p.present = false;  // taken now, or (on a later part of a file) meaningless
    if (join.left > 0) {
        continueFile();
        return true;
    }
    if (!mine || p.verdict == hostRecordForeign || p.verdict == hostRecordNewer) return refusedLinkOnStoredPath(destPrefix);
    const HostRecord& r = p.record;
    if (p.verdict == hostRecordDamaged) {
        char name[13];
        std::memcpy(name, entryHeader.name, 12);
        name[12] = 0;
        refuse(name, static_cast<uint32_t>(std::strlen(name)), " has a damaged host record, not extracted.");
        passOver(p.claimed - 1);
        return true;
    }
    // The name is checked as the host will take it too.
    uint32_t length;
    const char* name = relativeName(r, length);
    if (p.verdict == hostRecordUnsafe || !safeForHost(name, length)) {
        refuse(r.path, r.pathLength, " has an unsafe path, not extracted.");
        passOver(r.entryCount - 1);
        return true;
    }
    if (unsupportedMethod()) {
        passOver(r.entryCount - 1);
        return true;
    }

    prefixLength = static_cast<uint32_t>(std::strlen(destPrefix));
    char host[dosPathCapacity];
    // A path deeper than the host takes is refused before any folder of it is made.
    if (prefixLength + length + 1 > sizeof outputName || !hostTreePathFits(name, length) ||
        !hostDestination(destPrefix, host, sizeof host)) {
        refuse(name, length, " cannot be made: its name is too long.");
        passOver(r.entryCount - 1);
        return true;
    }
    std::memcpy(outputName, destPrefix, prefixLength);
    std::memcpy(outputName + prefixLength, name, length);
    outputName[prefixLength + length] = 0;
    if (hostTreeLinkOnWay(host, outputName + prefixLength)) {
        refuse(name, length, " has an unsafe path, not extracted.");
        passOver(r.entryCount - 1);
        return true;
    }

    // The archive's own record describes the file: a read-only one it made
    // on an earlier run gives way to it.
    DosResult made = createOutputFile(outputName, prefixLength, options.overwriteAll ? dosOutputReplaceRecorded : dosOutputNew);
    if (!made.ok && made.value == dosErrFileExists) {
        if (!mayReplace(outputName, prefixLength + length)) {
            passOver(r.entryCount - 1);
            return true;
        }
        made = createOutputFile(outputName, prefixLength, dosOutputReplaceRecorded);
    }
    if (checkOpenResult(made, outputName) == noHandle) {
        passOver(r.entryCount - 1);
        return true;
    }
    outputHandle = made.value;
    join.left = r.entryCount;
    join.part = 0;
    join.failed = false;
    join.mode = r.mode;
    join.seconds = r.seconds;
    join.nanoseconds = r.nanoseconds;
    join.nameLength = length;
    join.size = r.size;
    join.done = 0;
    std::memcpy(join.digests, r.digests, r.entryCount * hostDigestSize);
    pumpPart();
    return true;
}

// A directory or a link from a record behind the entries. The
// records stand children first, so a directory's bits and time are set once
// its contents are in place.
void makeTreeItem(int root, const HostRecord& r) {
    uint32_t length;
    const char* name = relativeName(r, length);
    char relative[hostPathLimit + 1];
    std::memcpy(relative, name, length);
    relative[length] = 0;
    const char* leaf = nullptr;
    int dir = hostTreeOpenParent(root, relative, true, &leaf);
    if (dir < 0) {
        refuse(name, length, errno == ELOOP || errno == ENOTDIR ? " has an unsafe path, not extracted." : " cannot be made.");
        return;
    }
    if (r.type == hostDirectory) {
        int err = hostTreeMakeDirectory(dir, leaf);
        if (err == 0) err = hostTreeFinishDirectory(dir, leaf, r.mode, r.seconds, r.nanoseconds);
        if (err != 0) refuse(name, length, " cannot be made.");
        close(dir);
        return;
    }
    HostTreeKind there = hostTreeLookup(dir, leaf);
    bool replace = there != hostTreeNone;
    // Neither a folder nor a pipe, a device or a socket gives way to a link.
    if (there == hostTreeDirectory || there == hostTreeOther) {
        refuse(name, length, " cannot be made.");
    } else if (!replace || options.overwriteAll || mayReplace(name, length)) {
        char target[hostPathLimit + 1];
        std::memcpy(target, r.target, r.targetLength);
        target[r.targetLength] = 0;
        char temporary[320];
        int err = hostTreeMakeLinkTemporary(dir, leaf, target, temporary, sizeof temporary);
        if (err == 0 && (err = hostTreeCommit(dir, temporary, leaf, replace)) != 0) unlinkat(dir, temporary, 0);
        if (err == 0) {
            hostTreeSetLinkTime(dir, leaf, r.seconds, r.nanoseconds);
        } else {
            refuse(name, length, " cannot be made.");
        }
    }
    close(dir);
}

void finishRun(const char* destPrefix) {
    if (join.left > 0 && !join.failed) {
        // The archive ended before the file's last part: its line is open.
        dosDropOutput(outputHandle);
        endLineDamaged();
    }
    join.left = 0;
    int root = -1;
    uint32_t size = dosFileSize(extHandle);
    ExtHeader h;
    for (uint32_t at = chainStart, next; chainRecordAt(at, size, h, next); at = next) {
        if (h.kind == extKindHost && h.fileNumber == 0) {
            HostRecord r{};
            uint32_t claimed;
            HostRecordVerdict verdict = readRecord(at + sizeof h, h.length, 0, pending[0].bytes, r, claimed);
            if (verdict == hostRecordDamaged) {
                printLine("A damaged host record was passed over.");
                raiseExitCode(1);
            } else if (verdict == hostRecordUnsafe || (verdict == hostRecordOk && !safeForHost(r.path, r.pathLength))) {
                refuse(r.path, r.pathLength, " has an unsafe path, not extracted.");
            } else if (verdict == hostRecordOk) {
                if (root < 0) {
                    const HostTree* tree = hostOutputTree(destPrefix);
                    root = tree != nullptr ? tree->root : -1;
                }
                if (root >= 0) makeTreeItem(root, r);
            }
        }
    }
}

}  // namespace

void installHostEntries() {
    pending[0].present = pending[1].present = false;
    join.left = 0;
    join.failed = false;
    hashing = false;
    chainRecords = -1;
    skippedRecordHook = recordSkipped;
    chainFoundHook = [] {
        if (chainHasHostRecords()) hostConsoleAsText();
    };
    entrySeam = EntrySeam{extractRecorded, nullptr, intact, finishRun};
}

#else

void installHostEntries() {}

#endif
