/*
 * Turns the files a walk found into archive items with 8.3 names and stored paths, and hangs the
 * requested comments on them. planItems first gathers one name request per file, plus one per
 * directory when paths are kept, lets assignNames settle them together, and only then builds the
 * items by looking the names up again. Both steps must therefore form their keys alike, through
 * joinDirs and requestKey. Problems are collected as text in the caller's lists, and the work goes
 * on, so the caller has to look at those lists before it uses the items.
 */
#include "pack/create_plan.h"

#include <unordered_map>
#include <unordered_set>

#include "archive/records.h"
#include "pack/comment_text.h"
#include "pack/cp437.h"
#include "pack/dos_names.h"

namespace {

constexpr size_t duplicatesShown = 5;

std::string upperCase(std::string s) {
    for (char& ch : s) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
    }
    return s;
}

// The first `count` directories joined by slashes: a, b, c with a count of 2 gives "a/b". A count
// of 0 gives the empty string, the key of the archive's top directory.
std::string joinDirs(const std::vector<std::string>& dirs, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) key += (i ? "/" : "") + dirs[i];
    return key;
}

// The DOS names of files and directories, per directory of the archive,
// unique there. Names that need no change are given out first, so that a
// shortened name never takes the place of one that fits as it is.
struct NameRequest {
    std::string space;  // the host directory it lies in, relative
    std::string hostName;
    bool isDir;
    std::string shownAs;  // for the note when the name changes
};
// One string per (directory, name, kind): hashed, not ordered.
std::string requestKey(const std::string& space, const std::string& hostName, bool isDir) {
    // The NUL cannot occur in a host file name, so directory "a" with name "bc" and directory "ab"
    // with name "c" get different keys. The last letter keeps a file apart from a directory of the
    // same name.
    std::string key = space;
    key += '\0';
    key += hostName;
    key += isDir ? 'd' : 'f';
    return key;
}
using NameMap = std::unordered_map<std::string, std::string>;

NameMap assignNames(const std::vector<NameRequest>& requests, std::vector<std::string>& notes) {
    std::unordered_map<std::string, DosNameSpace> spaces;
    NameMap names;
    std::vector<DosName> forms(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) forms[i] = toDosName(requests[i].hostName);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < requests.size(); ++i) {
            const NameRequest& r = requests[i];
            // True means skip: pass 0 passes over the forms that were changed, pass 1 over those
            // that were not.
            if ((pass == 0) != !forms[i].changed) continue;
            std::string key = requestKey(r.space, r.hostName, r.isDir);
            // A host name met twice keeps its first DOS name; planItems has already listed it as a
            // duplicate.
            if (names.count(key) != 0) continue;
            // Files and subdirectories of one directory draw from the same name space, since DOS
            // cannot hold both under one name.
            DosName name = claimDosName(spaces[r.space], forms[i]);
            names[key] = name.name;
            if (name.changed) {
                notes.push_back((r.isDir ? "directory " : "") + r.shownAs + " is stored as " + dosTextAsUtf8(name.name));
            }
        }
    }
    return names;
}

}  // namespace

std::vector<PackItem> planItems(const std::vector<InputFile>& files, bool paths, std::vector<std::string>& errors,
                                std::vector<std::string>& duplicates, std::vector<std::string>& notes,
                                bool cutLongPaths) {
    std::unordered_map<std::string, const InputFile*> seen;
    std::vector<NameRequest> requests;
    std::unordered_set<std::string> spacesAsked;
    for (const InputFile& f : files) {
        std::string space = paths ? joinDirs(f.dirs, f.dirs.size()) : "";
        auto [it, fresh] = seen.insert({requestKey(space, f.name, false), &f});
        if (!fresh) {
            const std::string& other = it->second->hostPath;
            // Without a slash, npos + 1 wraps to 0 and the folder is empty, so two bare names
            // count as lying in the same directory.
            auto folder = [](const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); };
            duplicates.push_back(f.hostPath + ": duplicate name: " + other + " has the same name" +
                                 (!paths ? " (without -j, files of different directories stay apart)"
                                  : folder(f.hostPath) == folder(other)
                                      ? " in the same directory"
                                      : " in the same archive folder (a file is stored below the argument it came "
                                        "from, without the folders above it)"));
        }
        // Each directory is asked for once, where its first file is.
        if (paths && spacesAsked.insert(space).second) {
            // For a first file in a/b this asks for "a" in the top directory and "b" in "a". A
            // later file in a/c finds "a" already asked for and adds only "c". The last level is
            // exempt from the inner test because the insert above has just entered it.
            for (size_t i = 0; i < f.dirs.size(); ++i) {
                std::string inner = joinDirs(f.dirs, i + 1);
                if (i + 1 < f.dirs.size() && !spacesAsked.insert(inner).second) continue;
                requests.push_back({joinDirs(f.dirs, i), f.dirs[i], true, inner});
            }
        }
        requests.push_back({space, f.name, false, f.hostPath});
    }
    NameMap names = assignNames(requests, notes);

    std::vector<PackItem> items;
    items.reserve(files.size());
    std::unordered_map<std::string, std::string> storedPaths;  // by directory
    for (const InputFile& f : files) {
        PackItem item;
        item.hostPath = f.hostPath;
        item.length = f.size;
        item.fileSize = f.size;
        item.mtime = f.mtime;
        std::string space = paths ? joinDirs(f.dirs, f.dirs.size()) : "";
        item.dosName = names[requestKey(space, f.name, false)];
        if (paths && !f.dirs.empty()) {
            // Built once per directory and copied to its other files. Each level is looked up
            // under its parent's host path, as it was requested, and ends in a backslash, as in
            // "DOCS\OLD\".
            auto [at, fresh] = storedPaths.try_emplace(space);
            if (fresh) {
                for (size_t i = 0; i < f.dirs.size(); ++i) {
                    at->second += names[requestKey(joinDirs(f.dirs, i), f.dirs[i], true)] + "\\";
                }
            }
            item.chain.storedPath = at->second;
        }
        if (item.chain.storedPath.size() > storedPathLimit && cutLongPaths) {
            // Drops the last directory until the rest fits. The search starts before the closing
            // backslash: "A\B\" becomes "A\", and "A\" finds none, so npos + 1 gives 0 and the
            // path is empty. The DOS name was made unique only in the full directory, so it may
            // clash in the shorter one; planUnixItems settles that.
            std::string& stored = item.chain.storedPath;
            while (stored.size() > storedPathLimit) stored.erase(stored.find_last_of('\\', stored.size() - 2) + 1);
            notes.push_back(f.hostPath + " is stored in " + (stored.empty() ? "the top directory" : stored) +
                            " for DOS (its path is longer than " + std::to_string(storedPathLimit) + " bytes)");
        } else if (item.chain.storedPath.size() > storedPathLimit) {
            errors.push_back(f.hostPath + ": its stored path " + item.chain.storedPath + " is " +
                             std::to_string(item.chain.storedPath.size()) + " bytes; at most " +
                             std::to_string(storedPathLimit) + " fit");
        }
        items.push_back(std::move(item));
    }
    return items;
}

void reportDuplicates(const std::vector<std::string>& duplicates, std::vector<std::string>& errors) {
    // With 12 duplicates, five are listed and the closing line says 7 more, 12 in all.
    for (size_t i = 0; i < duplicates.size() && i < duplicatesShown; ++i) errors.push_back(duplicates[i]);
    if (duplicates.size() > duplicatesShown) {
        errors.push_back(std::to_string(duplicates.size() - duplicatesShown) + " more duplicate names (" +
                         std::to_string(duplicates.size()) + " in all)");
    }
}

void attachEntryComments(std::vector<PackItem>& items,
                         const std::vector<std::pair<std::string, std::string>>& requests,
                         std::vector<std::string>& errors) {
    for (const auto& request : requests) {
        const std::string& name = request.first;
        std::vector<PackItem*> matches;
        // Each test runs only if the ones before it found nothing, so an exact host path wins over
        // a stored path, and that over a bare DOS name. Several hits within one test are an error,
        // not a choice of the first.
        auto collect = [&](auto&& test) {
            if (!matches.empty()) return;
            for (PackItem& item : items) {
                if (test(item)) matches.push_back(&item);
            }
        };
        // "docs/readme.txt" becomes "DOCS\README.TXT", the form in which stored path and DOS name
        // are joined below.
        std::string archived = upperCase(name);
        for (char& ch : archived) {
            if (ch == '/') ch = '\\';
        }
        collect([&](const PackItem& e) { return e.hostPath == name; });
        collect([&](const PackItem& e) { return e.chain.storedPath + e.dosName == archived; });
        collect([&](const PackItem& e) { return e.dosName == archived; });
        if (matches.size() != 1) {
            errors.push_back("--entry-comment " + name + ": " +
                             (matches.empty() ? "matches no entry" : "matches more than one entry; give its path"));
            continue;
        }
        if (request.second.find('\0') != std::string::npos) {
            errors.push_back("--entry-comment " + name + ": holds a NUL byte");
            continue;
        }
        std::string why;
        std::string comment = commentAsCp437(request.second, why);
        if (!why.empty()) {
            errors.push_back("--entry-comment " + name + ": " + why);
            continue;
        }
        // Requests that name the same item add up, in the order given.
        matches[0]->chain.comments.push_back(dosLineEnds(comment));
    }
}
