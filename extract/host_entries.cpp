#include "extract/host_entries.h"

#if !defined(WLX_DOS)

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/host_record.h"
#include "console/console.h"
#include "extract/decode_driver.h"
#include "extract/extraction.h"
#include "extract/output_file.h"
#include "extract/pump.h"
#include "extract/record_rules.h"
#include "extract/sha256.h"
#include "extract/tree_writer.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/host_tree.h"

namespace {

// The records of the entry at hand and of the next one: the chain reader
// reads ahead, so the next entry's record may come while this entry's are
// handled.
RecordSlots slots;

// The file being written from one or more entries.
struct Join {
    uint32_t left;   // entries still to come, this one included
    uint32_t part;   // the next entry's index within the file
    bool failed;     // the file is gone: its remaining entries are passed over
    HostAttributes attributes;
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

// Where the reader reads host records.
HostRecordSpace space;
// Whether the chain holds a host record of ours, as the walk that uses them
// reads the chain: 1 or 0, -1 until an entry asks.
int chainRecords;
uint8_t expected[hostDigestSize];

bool chainHasHostRecords(const ArchiveReader& reader) {
    if (chainRecords < 0) chainRecords = chainCarriesHostRecords(reader) ? 1 : 0;
    return chainRecords == 1;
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
void pumpPart(Extraction& x) {
    if (join.part == 0) policyEntryBegins(x, outputName, prefixLength + join.nameLength);
    x.line = PumpLine{join.part + join.left > 1, join.part > 0, join.left > 1, join.size, join.done};
    join.done += x.reader.header.unpackedSize;
    sha256Start(hash);
    std::memcpy(expected, join.digests + join.part * hostDigestSize, hostDigestSize);
    hashing = true;
    x.hash = &hash;
    uint16_t pumped = pumpEntryData(x);
    x.hash = nullptr;
    hashing = false;
    x.line = PumpLine{};
    --join.left;
    ++join.part;
    if (pumped == 0) {
        dosDropOutput(x.outputHandle);
        join.failed = join.left > 0;
        return;
    }
    if (join.left > 0) return;
    hostFinishOutput(x.outputHandle, join.attributes);
    checkOpenResult(dosKeepOutput(x.outputHandle), outputName);
}

void continueFile(Extraction& x) {
    if (join.failed) {
        if (--join.left == 0) join.failed = false;
        return;
    }
    if (refuseUnsupportedMethod(x.reader.header.method)) {
        dosDropOutput(x.outputHandle);
        passOver(join.left - 1);
        return;
    }
    // The parts have passed the record's size, or the last one leaves them
    // short of it: the record is damaged and the file is not kept.
    if (!recordSizeHolds(join.size, join.done + x.reader.header.unpackedSize, join.left == 1)) {
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
        passOver(join.left - 1);
        return;
    }
    pumpPart(x);
}

bool extractRecorded(Extraction& x) {
    ArchiveReader& reader = x.reader;
    const char* destPrefix = x.destPrefix;
    uint16_t number = static_cast<uint16_t>(reader.fileNumber - 1);
    // Taken now, or (on a later part of a file) meaningless.
    const PendingRecord* mine = takeRecord(slots, number);
    if (join.left > 0) {
        continueFile(x);
        return true;
    }
    // An entry without a record of its own is the plain extraction's, whose
    // writer follows no link on its stored path either.
    if (mine == nullptr) return false;
    const PendingRecord& p = *mine;
    const HostRecord& r = p.record;
    bool sizeHolds = p.verdict != hostRecordOk || recordSizeHolds(r.size, reader.header.unpackedSize, r.entryCount == 1);
    if (p.verdict == hostRecordDamaged || !sizeHolds) {
        char name[13];
        std::memcpy(name, reader.header.name, 12);
        name[12] = 0;
        refuse(name, static_cast<uint32_t>(std::strlen(name)), " has a damaged host record, not extracted.");
        passOver(p.verdict == hostRecordDamaged ? p.claimed - 1 : r.entryCount - 1);
        return true;
    }
    uint32_t length;
    const char* name = relativeName(r, length);
    if (p.verdict == hostRecordUnsafe) {
        refuse(r.path, r.pathLength, " has an unsafe path, not extracted.");
        passOver(r.entryCount - 1);
        return true;
    }
    if (refuseUnsupportedMethod(reader.header.method)) {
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

    // The archive's own record describes the file: a read-only one it made
    // on an earlier run gives way to it.
    DosResult made = createOutputFile(x, outputName, prefixLength, x.options.overwriteAll ? dosOutputReplaceRecorded : dosOutputNew);
    if (!made.ok && made.value == dosErrFileExists) {
        if (!mayReplace(outputName, prefixLength + length)) {
            passOver(r.entryCount - 1);
            return true;
        }
        made = createOutputFile(x, outputName, prefixLength, dosOutputReplaceRecorded);
    }
    if (!made.ok && hostOutputMetLink(x.outputs)) {
        // The writer follows no link on the way, whoever made it.
        refuse(name, length, " has an unsafe path, not extracted.");
        passOver(r.entryCount - 1);
        return true;
    }
    if (checkOpenResult(made, outputName) == noHandle) {
        passOver(r.entryCount - 1);
        return true;
    }
    x.outputHandle = made.value;
    join.left = r.entryCount;
    join.part = 0;
    join.failed = false;
    join.attributes = r.attributes;
    join.nameLength = length;
    join.size = r.size;
    join.done = 0;
    std::memcpy(join.digests, r.digests, r.entryCount * hostDigestSize);
    pumpPart(x);
    return true;
}

// The self-extractor's policy for the tree writer: what it asks before a
// link takes the name of a file, and its words for what is not made.
bool treeMayReplace(void* x, const char* path) {
    return static_cast<Extraction*>(x)->options.overwriteAll || mayReplace(path, static_cast<uint32_t>(std::strlen(path)));
}

void treeRefused(void*, const ReviewItem& item, const char* path, const TreeResult& why) {
    (void)path;
    bool unsafe = why.failed == treeStepWay && (why.err == ELOOP || why.err == ENOTDIR);
    refuse(item.record.path, item.record.pathLength, unsafe ? " has an unsafe path, not extracted." : " cannot be made.");
}

// A directory or a link from a record behind the entries.
void makeTreeItem(TreeWriter& writer, const HostRecord& r) {
    ReviewItem item{};
    item.record = r;
    item.recorded = true;
    uint32_t length;
    const char* name = relativeName(r, length);
    char relative[hostPathLimit + 1];
    std::memcpy(relative, name, length);
    relative[length] = 0;
    treeMakeItem(writer, item, relative);
}

void finishRun(Extraction& x) {
    ArchiveReader& reader = x.reader;
    if (join.left > 0 && !join.failed) {
        // The archive ended before the file's last part: its line is open.
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
    }
    join.left = 0;
    TreeWriter writer = treeWriterOn(nullptr, TreePolicy{&x, treeMayReplace, treeRefused, nullptr});
    // The chain once more, as the main walk read it: its damage has been
    // reported there.
    restartChain(reader);
    for (;;) {
        RecordEvent e = nextChainRecord(reader);
        if (e.kind == recordFileDone) break;
        if (e.kind == recordHost && e.fileNumber == 0) {
            const HostRecord& r = e.host;
            HostRecordVerdict verdict = e.verdict;
            if (verdict == hostRecordDamaged) {
                printLine("A damaged host record was passed over.");
                raiseExitCode(1);
            } else if (verdict == hostRecordUnsafe) {
                refuse(r.path, r.pathLength, " has an unsafe path, not extracted.");
            } else if (verdict == hostRecordOk) {
                if (writer.tree == nullptr) writer.tree = hostOutputTree(x.outputs, x.destPrefix);
                if (writer.tree != nullptr) makeTreeItem(writer, r);
            }
        }
    }
    // The directories' own bits and times, once all they hold is in place.
    if (writer.tree != nullptr) treeFinish(writer);
}

}  // namespace

void hostEntriesStart(Extraction& x) {
    clearRecordSlots(slots);
    join.left = 0;
    join.failed = false;
    hashing = false;
    chainRecords = -1;
    x.reader.hostSpace = &space;
    // An archive with host records has its console lines as text where they
    // go to a pipe or a file.
    if (chainHasHostRecords(x.reader)) hostConsoleAsText();
}

void hostEntriesRecordMet(Extraction& x, const RecordEvent& e) { noteRecordMet(slots, x.reader.fileNumber, e); }

bool hostEntriesExtract(Extraction& x) { return extractRecorded(x); }

bool hostEntryIntact(Extraction&) {
    if (!hashing) return true;
    hashing = false;
    uint8_t digest[hostDigestSize];
    sha256Finish(hash, digest);
    return std::memcmp(digest, expected, sizeof digest) == 0;
}

bool hostEntryIntactDigest(Extraction&, const uint8_t* digest) {
    if (!hashing) return true;
    hashing = false;
    return std::memcmp(digest, expected, hostDigestSize) == 0;
}

void hostEntriesFinish(Extraction& x) { finishRun(x); }

#endif
