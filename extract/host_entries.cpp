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
#include "extract/review_walk.h"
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

// The destination prefix as a host path ("." when it is empty).
bool hostDestination(const char* destPrefix, char* host, uint32_t size) {
    if (!dosHostPath(destPrefix, host, size)) return false;
    if (host[0] == 0) std::memcpy(host, ".", 2);
    return true;
}

// What a recorded file that the plan refuses comes to.
EntryReport refusalOf(const ArchiveReader& reader, const ReviewItem& item) {
    const HostRecord& r = item.record;
    switch (item.refusal) {
    case refusalUnsafePath:
        return refusal(entryUnsafe, r.path, r.pathLength);
    case refusalUnsupportedMethod:
        return {entryUnsupported, item.method, nullptr, 0, 0};
    case refusalNameTooLong:
        return refusal(entryNameTooLong, r.path, r.pathLength);
    default: {
        // Damaged, or of a size that its first entry already belies.
        const char* entryName = reinterpret_cast<const char*>(reader.header.name);
        return refusal(entryRecordDamaged, entryName, entryNameLength(reader.header));
    }
    }
}

// One line a file, however many entries hold it.
EntryReport pumpPart(Extraction& x, const PlannedEntry& p) {
    HostEntries& h = x.host;
    const HostRecord& r = h.plan.item.record;
    if (p.part == 0) policyEntryBegins(x, h.outputName, h.prefixLength + r.pathLength);
    x.line = PumpLine{r.entryCount > 1, p.part > 0, !p.last, r.size, h.plan.sizes - x.reader.header.unpackedSize};
    sha256Start(h.hash);
    std::memcpy(h.expected, r.digests + p.part * hostDigestSize, hostDigestSize);
    h.hashing = true;
    x.hash = &h.hash;
    uint16_t pumped = pumpEntryData(x);
    x.hash = nullptr;
    h.hashing = false;
    x.line = PumpLine{};
    if (pumped == 0) {
        dosDropOutput(x.outputHandle);
        h.plan.broken = true;  // its later entries are passed over
        return handled;
    }
    if (!p.last) return handled;
    hostFinishOutput(x.outputHandle, r.attributes);
    DosResult kept = dosKeepOutput(x.outputHandle);
    if (!kept.ok) return {entryNotOpened, kept.value, h.outputName, 0, 0};
    return handled;
}

EntryReport continueFile(Extraction& x, const PlannedEntry& p) {
    if (p.broke == refusalUnsupportedMethod) {
        dosDropOutput(x.outputHandle);
        return {entryUnsupported, x.reader.header.method, nullptr, 0, 0};
    }
    if (p.broke == refusalSizeDisagrees) {
        // The parts have passed the record's size, or the last one leaves
        // them short of it: the record is damaged and the file is not kept.
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
        return handled;
    }
    return p.passedOver ? handled : pumpPart(x, p);
}

// The output of a recorded file's first entry, at its name below the
// destination, asked before it replaces one; false, with what the entry came
// to in `report`, where it is not made.
bool createRecorded(Extraction& x, const char* name, uint32_t length, EntryReport& report) {
    HostEntries& h = x.host;
    report = handled;
    h.prefixLength = static_cast<uint32_t>(std::strlen(x.destPrefix));
    char host[dosPathCapacity];
    if (h.prefixLength + length + 1 > sizeof h.outputName || !hostDestination(x.destPrefix, host, sizeof host)) {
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

// The entry planned as the review walk plans it: a part of the recorded
// file at hand, the first of one, or an entry of the plain extraction's,
// whose writer follows no link on its stored path either (false).
bool extractRecorded(Extraction& x, EntryReport& report) {
    HostEntries& h = x.host;
    PlannedEntry p = planEntry(h.plan, x.reader);
    if (p.part > 0) {
        report = continueFile(x, p);
        return true;
    }
    const ReviewItem& item = h.plan.item;
    if (!item.recorded) return false;
    // The record's whole path, with /P or without: the records of an
    // archive made flat are flat themselves.
    const HostRecord& r = item.record;
    if (item.refusal != refusalNone) {
        report = refusalOf(x.reader, item);
    } else if (!createRecorded(x, r.path, r.pathLength, report)) {
        h.plan.broken = true;  // its later entries are passed over
    } else {
        report = pumpPart(x, p);
    }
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
    char relative[hostPathLimit + 1];
    std::memcpy(relative, r.path, r.pathLength);
    relative[r.pathLength] = 0;
    treeMakeItem(writer, item, relative);
}

}  // namespace

bool hostEntriesStart(Extraction& x) {
    HostEntries& h = x.host;
    clearItemPlan(h.plan);
    h.hashing = false;
    h.chainRecords = -1;
    x.reader.hostSpace = &h.space;
    return chainHasHostRecords(h, x.reader);
}

void hostEntriesRecordMet(Extraction& x, const RecordEvent& e) { noteRecordMet(x.host.plan.slots, x.reader.fileNumber, e); }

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
    ItemPlan& plan = h.plan;
    if (plan.left > 0 && !plan.broken && plan.item.refusal == refusalNone) {
        // The archive ended before the file's last part: its line is open.
        dosDropOutput(x.outputHandle);
        endLineDamaged(x);
    }
    plan.left = 0;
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
