#include "pack/create_records.h"

#include <cstdio>

#include "archive/host_record.h"
#include "archive/records.h"
#include "pack/host_record_writer.h"

uint32_t entriesForSize(uint64_t size) {
    if (size == 0) return 1;
    return static_cast<uint32_t>((size + unpackedSizeLimit - 1) / unpackedSizeLimit);
}

std::vector<std::string> partNames(const std::string& dosName, uint32_t parts, DosNameSpace& space) {
    std::string base = dosName.substr(0, dosName.find('.'));
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= parts; ++i) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03u", i);
        names.push_back(claimDosName(space, base + ext).name);
    }
    return names;
}

std::string recordPath(const std::vector<std::string>& dirs, const std::string& name, bool paths) {
    std::string path;
    if (paths) {
        for (const std::string& dir : dirs) path += dir + "/";
    }
    return path + name;
}

std::string recordFits(const std::string& path, const std::string& target) {
    if (path.size() > hostPathLimit) return "its path is longer than the " + std::to_string(hostPathLimit) + " bytes a host record holds";
    if (target.size() > hostPathLimit) {
        return "its link target is longer than the " + std::to_string(hostPathLimit) + " bytes a host record holds";
    }
    return "";
}

std::string fileRecordData(const InputFile& file, bool paths, uint64_t size, const std::string& digests) {
    std::string path = recordPath(file.dirs, file.name, paths);
    HostRecord r{hostFile, file.mode, static_cast<int64_t>(file.mtime), file.mtimeNanoseconds,
                 static_cast<uint32_t>(digests.size() / hostDigestSize), size,
                 reinterpret_cast<const uint8_t*>(digests.data()), path.data(), static_cast<uint32_t>(path.size()), "", 0};
    return hostRecordData(r);
}

std::string treeRecordData(const InputTreeEntry& entry, bool paths) {
    std::string path = recordPath(entry.dirs, entry.name, paths);
    HostRecord r{entry.isLink ? hostSymlink : hostDirectory, entry.mode, static_cast<int64_t>(entry.mtime),
                 entry.mtimeNanoseconds, 0, 0, nullptr, path.data(), static_cast<uint32_t>(path.size()),
                 entry.target.data(), static_cast<uint32_t>(entry.target.size())};
    return hostRecordData(r);
}
