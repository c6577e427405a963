#include "extract/host_entries.h"

#if !defined(WLX_DOS)

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/host_record.h"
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

constexpr EntryReport handled = {entryDone, 0, nullptr, 0, 0};

bool chainHasHostRecords(HostEntries& h, const ArchiveReader& reader) {
    if (h.chainRecords < 0) h.chainRecords = chainCarriesHostRecords(reader) ? 1 : 0;
    return h.chainRecords == 1;
}

// A name from a record (the host's own text) that is not extracted.
EntryReport refusal(EntryEnd end, const char* name, uint32_t length) { return {end, 0, name, length, length}; }

void passOver(HostEntries& h, uint32_t entries) {
    h.join.left = entries;
    h.join.failed = entries > 0;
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
EntryReport pumpPart(Extraction& x) {
    HostEntries& h = x.host;
    HostEntries::Join& join = h.join;
    if (join.part == 0) policyEntryBegins(x, h.outputName, h.prefixLength + join.nameLength);
    x.line = PumpLine{join.part + join.left > 1, join.part > 0, join.left > 1, join.size, join.done};
    join.done += x.reader.header.unpackedSize;
    sha256Start(h.hash);
    std::memcpy(h.expected, join.digests + join.part * hostDigestSize, hostDigestSize);
    h.hashing = true;
    x.hash = &h.hash;
    uint16_t pumped = pumpEntryData(x);
    x.hash = nullptr;
    h.hashing = false;
    x.line = PumpLine{};
    --join.left;
    ++join.part;
    if (pumped == 0) {
        dosDropOutput(x.outputHandle);
        join.failed = join.left > 0;
        return handled;
    }
    if (join.left > 0) return handled;
    hostFinishOutput(x.outputHandle, join.attributes);
    DosResult kept = dosKeepOutput(x.outputHandle);
    if (!kept.ok) return {entryNotOpened, kept.value, h.outputName, 0, 0};
    return handled;
}

EntryReport continueFile(Extraction& x) {
    HostEntries& h = x.host;
    if (h.join.failed) {
        if (--h.join.left == 0) h.join.failed = false;
        return handled;
    }
    if (!methodSupported(x.reader.header.method)) {
        dosDropOutput(x.outputHandle);
        passOver(h, h.join.left - 1);
        return {entryUnsupported, x.reader.header.method, nullptr, 0, 0};
    }
    // The parts have passed the record's size, or the last one leaves them
    // short of it: the record is damaged and the file is not kept.
    if (!recordSizeHolds(h.join.size, h.join.done + x.reader.header.unpackedSize, h.join.left == 1)) {
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
        passOver(h, h.join.left - 1);
        return handled;
    }
    return pumpPart(x);
}

// The output of a recorded file's first entry, at its name below the
// destination, asked before it replaces one; false, with what the entry came
// to in `report`, where it is not made.
bool createRecorded(Extraction& x, const char* name, uint32_t length, EntryReport& report) {
    HostEntries& h = x.host;
    report = handled;
    h.prefixLength = static_cast<uint32_t>(std::strlen(x.destPrefix));
    char host[dosPathCapacity];
    // A path deeper than the host takes is refused before any folder of it is made.
    if (h.prefixLength + length + 1 > sizeof h.outputName || !hostTreePathFits(name, length) ||
        !hostDestination(x.destPrefix, host, sizeof host)) {
        report = refusal(entryNameTooLong, name, length);
        return false;
    }
    std::memcpy(h.outputName, x.destPrefix, h.prefixLength);
    std::memcpy(h.outputName + h.prefixLength, name, length);
    h.outputName[h.prefixLength + length] = 0;

    // The archive's own record describes the file: a read-only one it made
    // on an earlier run gives way to it.
    DosOutputMode mode = x.options.overwriteAll ? dosOutputReplaceRecorded : dosOutputNew;
    DosResult made = createOutputFile(x, h.outputName, h.prefixLength, mode);
    if (!made.ok && made.value == dosErrFileExists) {
        if (!policyMayReplace(x, h.outputName, h.prefixLength + length)) return false;
        made = createOutputFile(x, h.outputName, h.prefixLength, dosOutputReplaceRecorded);
    }
    if (!made.ok) {
        // The writer follows no link on the way, whoever made it.
        bool metLink = hostOutputMetLink(x.outputs);
        report = metLink ? refusal(entryUnsafe, name, length) : EntryReport{entryNotOpened, made.value, h.outputName, 0, 0};
        return false;
    }
    x.outputHandle = made.value;
    return true;
}

bool extractRecorded(Extraction& x, EntryReport& report) {
    HostEntries& h = x.host;
    ArchiveReader& reader = x.reader;
    uint16_t number = static_cast<uint16_t>(reader.fileNumber - 1);
    // Taken now, or (on a later part of a file) meaningless.
    const PendingRecord* mine = takeRecord(h.slots, number);
    if (h.join.left > 0) {
        report = continueFile(x);
        return true;
    }
    // An entry without a record of its own is the plain extraction's, whose
    // writer follows no link on its stored path either.
    if (mine == nullptr) return false;
    const PendingRecord& p = *mine;
    const HostRecord& r = p.record;
    // The file's further entries go with it unless it is made.
    passOver(h, p.verdict == hostRecordDamaged ? p.claimed - 1 : r.entryCount - 1);
    bool sizeHolds = p.verdict != hostRecordOk || recordSizeHolds(r.size, reader.header.unpackedSize, r.entryCount == 1);
    if (p.verdict == hostRecordDamaged || !sizeHolds) {
        const char* entryName = reinterpret_cast<const char*>(reader.header.name);
        report = refusal(entryRecordDamaged, entryName, static_cast<uint32_t>(strnlen(entryName, 12)));
        return true;
    }
    uint32_t length;
    const char* name = relativeName(r, length);
    if (p.verdict == hostRecordUnsafe) {
        report = refusal(entryUnsafe, r.path, r.pathLength);
        return true;
    }
    if (!methodSupported(reader.header.method)) {
        report = {entryUnsupported, reader.header.method, nullptr, 0, 0};
        return true;
    }
    if (!createRecorded(x, name, length, report)) return true;
    HostEntries::Join& join = h.join;
    join.left = r.entryCount;
    join.part = 0;
    join.failed = false;
    join.attributes = r.attributes;
    join.nameLength = length;
    join.size = r.size;
    join.done = 0;
    std::memcpy(join.digests, r.digests, r.entryCount * hostDigestSize);
    report = pumpPart(x);
    return true;
}

// The self-extractor's policy for the tree writer: what it asks before a
// link takes the name of a file, and its words for what is not made.
bool treeMayReplace(void* context, const char* path) {
    Extraction& x = *static_cast<Extraction*>(context);
    return x.options.overwriteAll || policyMayReplace(x, path, static_cast<uint32_t>(std::strlen(path)));
}

void treeRefused(void* context, const ReviewItem& item, const char*, const TreeResult& why) {
    bool unsafe = why.failed == treeStepWay && (why.err == ELOOP || why.err == ENOTDIR);
    const HostRecord& r = item.record;
    policyReport(*static_cast<Extraction*>(context), refusal(unsafe ? entryUnsafe : entryNotMade, r.path, r.pathLength));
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

}  // namespace

void hostEntriesStart(Extraction& x) {
    HostEntries& h = x.host;
    clearRecordSlots(h.slots);
    h.join.left = 0;
    h.join.failed = false;
    h.hashing = false;
    h.chainRecords = -1;
    x.reader.hostSpace = &h.space;
    // An archive with host records has its console lines as text where they
    // go to a pipe or a file.
    if (chainHasHostRecords(h, x.reader)) hostConsoleAsText();
}

void hostEntriesRecordMet(Extraction& x, const RecordEvent& e) { noteRecordMet(x.host.slots, x.reader.fileNumber, e); }

bool hostEntriesExtract(Extraction& x, EntryReport& report) { return extractRecorded(x, report); }

bool hostEntryIntact(Extraction& x) {
    HostEntries& h = x.host;
    if (!h.hashing) return true;
    h.hashing = false;
    uint8_t digest[hostDigestSize];
    sha256Finish(h.hash, digest);
    return std::memcmp(digest, h.expected, sizeof digest) == 0;
}

bool hostEntryIntactDigest(Extraction& x, const uint8_t* digest) {
    HostEntries& h = x.host;
    if (!h.hashing) return true;
    h.hashing = false;
    return std::memcmp(digest, h.expected, hostDigestSize) == 0;
}

void hostEntriesFinish(Extraction& x) {
    HostEntries& h = x.host;
    ArchiveReader& reader = x.reader;
    if (h.join.left > 0 && !h.join.failed) {
        // The archive ended before the file's last part: its line is open.
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
    }
    h.join.left = 0;
    TreeWriter writer = treeWriterOn(nullptr, TreePolicy{&x, treeMayReplace, treeRefused, nullptr});
    // The chain once more, as the main walk read it: its damage has been
    // reported there.
    restartChain(reader);
    for (;;) {
        RecordEvent e = nextChainRecord(reader);
        if (e.kind == recordFileDone) break;
        if (e.kind != recordHost || e.fileNumber != 0) continue;
        const HostRecord& r = e.host;
        if (e.verdict == hostRecordDamaged) {
            policyReport(x, {entryRecordPassedOver, 0, nullptr, 0, 0});
        } else if (e.verdict == hostRecordUnsafe) {
            policyReport(x, refusal(entryUnsafe, r.path, r.pathLength));
        } else if (e.verdict == hostRecordOk) {
            if (writer.tree == nullptr) writer.tree = hostOutputTree(x.outputs, x.destPrefix);
            if (writer.tree != nullptr) makeTreeItem(writer, r);
        }
    }
    // The directories' own bits and times, once all they hold is in place.
    if (writer.tree != nullptr) treeFinish(writer);
}

#endif
