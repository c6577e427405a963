/*
 * Fits the planned items to what an entry can hold and builds the host records that keep the
 * files' own names, modes and times. planUnixItems expects the items in the walk's file order,
 * settles clashing DOS names, splits large files into parts and replaces the item list, so earlier
 * indexes no longer hold. From then on the item index ties together the hashes, the byte counts,
 * the file and part numbers and the list of written items. observeUnixItem fills hashes and counts
 * while entries are read, and finishUnixRecords afterwards joins the parts of a file into one
 * record.
 */
#include "pack/create_records.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "archive/host_record.h"
#include "archive/records.h"
#include "pack/dos_names.h"
#include "pack/host_record_writer.h"

namespace {

// Rounds up: a size of exactly the limit takes one entry, one byte more takes two. An empty file
// still needs an entry of its own.
uint32_t entriesForSize(uint64_t size) {
    if (size == 0) return 1;
    return static_cast<uint32_t>((size + unpackedSizeLimit - 1) / unpackedSizeLimit);
}

// The path a record gives: the directories below the argument and the name
// with --paths, the name alone without (as the entries are then flat).
std::string recordPath(const std::vector<std::string>& dirs, const std::string& name, bool paths) {
    std::string path;
    if (paths) {
        for (const std::string& dir : dirs) path += dir + "/";
    }
    return path + name;
}

// The names each archive directory already gives out: its entries' and its
// subdirectories'.
std::unordered_map<std::string, DosNameSpace> namesInUse(const std::vector<PackItem>& items) {
    // The keys are stored DOS paths with their closing backslash. For "A\B\" the loop enters A
    // under the empty key and B under "A\", while the item's own name goes under "A\B\".
    std::unordered_map<std::string, DosNameSpace> spaces;
    for (const PackItem& item : items) {
        const std::string& stored = item.chain.storedPath;
        spaces[stored].used.insert(item.dosName);
        for (size_t start = 0, end; (end = stored.find('\\', start)) != std::string::npos; start = end + 1) {
            spaces[stored.substr(0, start)].used.insert(stored.substr(start, end - start));
        }
    }
    return spaces;
}

std::string recordOf(uint8_t type, uint16_t mode, int64_t seconds, uint32_t nanoseconds, uint64_t size,
                     const std::string& digests, const std::string& path, const std::string& target) {
    // The record only points into the strings passed in, so it is turned into data of its own
    // before they go out of scope.
    HostRecord r{type, {mode, seconds, nanoseconds}, static_cast<uint32_t>(digests.size() / hostDigestSize), size,
                 reinterpret_cast<const uint8_t*>(digests.data()), path.data(), static_cast<uint32_t>(path.size()),
                 target.data(), static_cast<uint32_t>(target.size())};
    return hostRecordData(r);
}

}  // namespace

UnixPlan planUnixItems(std::vector<PackItem>& items, const WalkResult& walk, bool paths, bool records,
                       std::vector<std::string>& errors, std::vector<std::string>& duplicates) {
    UnixPlan plan;
    plan.records = records;
    plan.paths = paths;
    // Kept as a pointer and read again by finishUnixRecords, so the walk must outlive the plan and
    // its file list must stay unchanged.
    plan.walk = &walk;
    std::unordered_map<std::string, DosNameSpace> spaces = namesInUse(items);
    // A stored path cut for DOS can bring two names into one directory, or a
    // name beside a directory of that name: the later one takes a tail.
    // A stored path ends in a backslash, so the path and the name joined
    // name one place.
    std::unordered_set<std::string> given;
    // Directories go in before the entry names, without their closing backslash, so "A\B" as a
    // directory makes a file B in "A\" the one to be renamed, whatever their order.
    for (const PackItem& item : items) {
        const std::string& stored = item.chain.storedPath;
        for (size_t end = stored.find('\\'); end != std::string::npos; end = stored.find('\\', end + 1)) {
            given.insert(stored.substr(0, end));
        }
    }
    for (PackItem& item : items) {
        if (!given.insert(item.chain.storedPath + item.dosName).second) {
            // The name space already holds the item's present name, so the claim has to yield
            // another one.
            item.dosName = claimDosName(spaces[item.chain.storedPath], item.dosName).name;
            given.insert(item.chain.storedPath + item.dosName);
        }
    }
    std::vector<PackItem> split;
    split.reserve(items.size());
    for (size_t f = 0; f < items.size() && f < walk.files.size(); ++f) {
        PackItem& item = items[f];
        uint32_t parts = entriesForSize(item.length);
        // BIG.ISO asks for BIG.001, BIG.002 and so on; a name without a dot is used whole.
        std::string base = item.dosName.substr(0, item.dosName.find('.'));
        for (uint32_t k = 0; k < parts; ++k) {
            PackItem part = parts == 1 ? std::move(item) : item;
            if (parts > 1) {
                char ext[16];
                std::snprintf(ext, sizeof ext, ".%03u", k + 1);
                part.dosName = claimDosName(spaces[item.chain.storedPath], base + ext).name;
                // A file of two and a half limits gives parts at 0, 1 and 2 limits, the last half
                // a limit long. The cast makes the product 64 bits wide. fileSize stays that of
                // the whole file, because openInput compares it with the size on disk.
                part.offset = static_cast<uint64_t>(k) * unpackedSizeLimit;
                part.length = std::min<uint64_t>(unpackedSizeLimit, item.length - part.offset);
                if (k > 0) part.chain.comments.clear();
            }
            split.push_back(std::move(part));
            // Pushed in step with the items, so the parts of a file lie side by side and in order,
            // which finishUnixRecords relies on to group them.
            plan.fileOf.push_back(f);
            plan.partOf.push_back(k);
        }
    }
    items = std::move(split);
    // Sized once, after the split, so threads that read different items touch different elements.
    plan.hashes.resize(items.size());
    for (Sha256& h : plan.hashes) sha256Start(h);
    plan.observed.assign(items.size(), 0);
    if (!records) return plan;

    std::unordered_map<std::string, std::string> seen;  // record path, the host path that has it
    // Two files of one name are the plan's error already; a link or a
    // directory that meets a name is ours.
    auto claim = [&](const std::string& path, const std::string& target, const std::string& hostPath, bool report) {
        if (path.size() > hostPathLimit || target.size() > hostPathLimit) {
            errors.push_back(hostPath + ": its path or link target is longer than the " + std::to_string(hostPathLimit) +
                             " bytes a host record holds");
        }
        // The insert keeps the first holder of a path, which the message then names. Files are
        // claimed first and without a report, so that links and directories are checked against
        // them.
        auto [it, fresh] = seen.insert({path, hostPath});
        if (!fresh && report) duplicates.push_back(hostPath + ": duplicate name: " + it->second + " has the same name " + path);
    };
    for (const InputFile& file : walk.files) claim(recordPath(file.dirs, file.name, paths), "", file.hostPath, false);
    for (const InputTreeEntry& entry : walk.tree) {
        if (entry.isLink || paths) claim(recordPath(entry.dirs, entry.name, paths), entry.target, entry.hostPath, true);
    }
    return plan;
}

void observeUnixItem(UnixPlan& plan, size_t item, const uint8_t* bytes, size_t count) {
    // The hash runs on from call to call, so an item's bytes must arrive in order.
    sha256Update(plan.hashes[item], bytes, count);
    plan.observed[item] += count;
}

std::vector<ExtRecordToWrite> finishUnixRecords(UnixPlan& plan, std::vector<PackItem>& items,
                                                const std::vector<size_t>& written, std::vector<std::string>& warnings) {
    std::vector<ExtRecordToWrite> tail;
    if (!plan.records) return tail;
    std::vector<char> kept(items.size(), 0);
    for (size_t index : written) kept[index] = 1;
    for (size_t first = 0; first < items.size();) {
        size_t f = plan.fileOf[first];
        size_t end = first;
        bool whole = true;
        std::string digests;
        uint64_t size = 0;
        for (; end < items.size() && plan.fileOf[end] == f; ++end) {
            whole = whole && kept[end] != 0;
            uint8_t digest[hostDigestSize];
            sha256Finish(plan.hashes[end], digest);
            digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
            // Adds up the bytes really read, not the planned length, so size and digests agree
            // even if the file changed meanwhile.
            size += plan.observed[end];
        }
        const InputFile& file = plan.walk->files[f];
        // One part left out means no record at all, which also discards the partial hash of a read
        // that failed midway. Otherwise the record goes on the first part, with the digests in
        // part order.
        if (whole) {
            std::string path = recordPath(file.dirs, file.name, plan.paths);
            items[first].chain.records.push_back(
                {extKindHost, recordOf(hostFile, file.mode, file.mtime, file.mtimeNanoseconds, size, digests, path, "")});
        } else if (end - first > 1 && kept[first] + kept[end - 1] != 0) {
            warnings.push_back(file.hostPath + ": a part was left out; the others stay as 8.3 entries");
        }
        first = end;
    }
    for (const InputTreeEntry& entry : plan.walk->tree) {
        // The same condition as in planUnixItems, so the paths recorded here have been through its
        // length and duplicate checks. These records belong to no item and are handed back to the
        // caller.
        if (!entry.isLink && !plan.paths) continue;
        tail.push_back({extKindHost, recordOf(entry.isLink ? hostSymlink : hostDirectory, entry.mode, entry.mtime,
                                              entry.mtimeNanoseconds, 0, "", recordPath(entry.dirs, entry.name, plan.paths),
                                              entry.target)});
    }
    return tail;
}
