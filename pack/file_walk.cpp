/*
 * Gathers the files, links and directories below the arguments into one WalkResult, sorted by name
 * within each directory. collectInputs starts walkPath for each argument; walkPath calls itself
 * for a directory's children and passes regular files to addFile. They share one Walk: a path that
 * cannot be used leaves a message in its result and the walk goes on. Its openDirs is the chain
 * from the argument down to the current directory, so each push needs its pop once the children
 * are done.
 */
#include "pack/file_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "pack/create_records.h"
#include "pack/name_pattern.h"

namespace {

// Counts nesting below one argument: directories at levels 1 to 64 stay open while their children
// are walked, one at level 65 is closed first.
constexpr size_t descriptorsKept = 64;

struct Walk {
    WalkOptions options;
    // The output is known by device and inode, so it is recognised under another path or through a
    // hard link too.
    dev_t skipDev;
    ino_t skipIno;
    WalkResult result;
    std::vector<std::pair<dev_t, ino_t>> openDirs;  // the directories being walked, against loops
};

void skip(Walk& walk, const std::string& path, const std::string& why) {
    walk.result.warnings.push_back(path + ": " + why + "; skipped");
}

// `at` and `leaf` name the same file as `path`, relative to its directory
// (one lookup rather than the whole path's).
void addFile(Walk& walk, const std::string& path, int at, const char* leaf, const struct stat& st,
             const std::vector<std::string>& dirs, const std::string& name) {
    if (st.st_dev == walk.skipDev && st.st_ino == walk.skipIno) {
        walk.result.notes.push_back(outputSkippedNote(path));
        return;
    }
    // Larger files are split into entries; the archive's positions are 32-bit.
    if (static_cast<uint64_t>(st.st_size) > fileSizeLimit) {
        walk.result.errors.push_back(path + ": too large (" + std::to_string(st.st_size) + " bytes; an archive holds at most " +
                                     std::to_string(fileSizeLimit) + ", 4 GiB)");
        return;
    }
    // Cheaper than an open; the packing itself still finds a file that
    // cannot be read after all.
    if (faccessat(at, leaf, R_OK, AT_EACCESS) != 0) {
        skip(walk, path, std::strerror(errno));
        return;
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    walk.result.files.push_back({path, dirs, name, static_cast<uint64_t>(st.st_size), st.st_mtime,
                                 static_cast<uint32_t>(st.st_mtim.tv_nsec), static_cast<uint16_t>(st.st_mode & 07777)});
}

// `at` and `leaf` serve the lookups, `path` the messages and the result, `dirs` and `name` the
// place in the archive.
void walkPath(Walk& walk, const std::string& path, int at, const char* leaf, const std::vector<std::string>& dirs,
              const std::string& name, bool isArgument) {
    if (!walk.options.excludes.empty()) {
        std::string below;
        for (const std::string& d : dirs) below += d + "/";
        // Patterns see the archive path, such as a/b/c.txt for dirs {a, b}. An excluded directory
        // returns before it is opened, so everything below it is left out as well, without a
        // warning.
        if (excludedByPatterns(walk.options.excludes, below + name)) return;
    }
    struct stat st;
    // Without keepLinks links are followed here, so the S_ISLNK branch is reached only with it.
    if (fstatat(at, leaf, &st, walk.options.keepLinks ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        skip(walk, path, std::strerror(errno));
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        // st_size is the target's length, but some file systems report 0, hence the 255.
        // readlinkat cuts a long target silently; the spare byte shows it, since a full buffer
        // means the target may be longer than expected.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlinkat(at, leaf, target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            skip(walk, path, std::strerror(n < 0 ? errno : EOVERFLOW));
            return;
        }
        walk.result.tree.push_back({true, path, dirs, name, std::string(target.data(), static_cast<size_t>(n)),
                                    static_cast<uint16_t>(st.st_mode & 07777), st.st_mtime,
                                    static_cast<uint32_t>(st.st_mtim.tv_nsec)});
        return;
    }
    if (S_ISREG(st.st_mode)) {
        addFile(walk, path, at, leaf, st, dirs, name);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        skip(walk, path, "not a regular file");
        return;
    }
    if (!walk.options.recursive) {
        skip(walk, path, "is a directory (-r packs the files below it)");
        return;
    }
    // Only the directories above this one are compared, so a directory reached by two separate
    // links is walked twice, while a link back to a parent stops here.
    for (const auto& open : walk.openDirs) {
        if (open.first == st.st_dev && open.second == st.st_ino) {
            skip(walk, path, "directory loop");
            return;
        }
    }
    // The entry may have changed since fstatat: O_DIRECTORY fails if it is no longer a directory,
    // and O_NOFOLLOW if it has become a link.
    int fd = openat(at, leaf, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC | (walk.options.keepLinks ? O_NOFOLLOW : 0));
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        skip(walk, path, std::strerror(errno));
        // fdopendir takes over the descriptor only when it succeeds; after that closedir closes
        // it.
        if (fd >= 0) close(fd);
        return;
    }
    // The names are read in full first: sorting makes the result independent of the directory's
    // own order, and the directory can be closed before its children are visited.
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
    }
    std::sort(names.begin(), names.end());
    walk.openDirs.push_back({st.st_dev, st.st_ino});
    // The argument's own name is not part of the stored path.
    std::vector<std::string> inner = dirs;
    // For the argument src, the file src/lib/a.c gets dirs {lib} and name a.c.
    if (!isArgument) inner.push_back(name);
    std::string prefix = path.back() == '/' ? path : path + "/";
    // The children are looked up from their directory's descriptor while
    // few are open; deeper down by their whole path, so that a deep tree
    // does not run out of descriptors.
    const bool keepOpen = walk.openDirs.size() <= descriptorsKept;
    if (!keepOpen) closedir(dir);
    for (const std::string& child : names) {
        std::string childPath = prefix + child;
        walkPath(walk, childPath, keepOpen ? dirfd(dir) : AT_FDCWD, keepOpen ? child.c_str() : childPath.c_str(), inner,
                 child, false);
    }
    if (keepOpen) closedir(dir);
    walk.openDirs.pop_back();
    // Added after the children, so in `tree` a directory follows everything below it. The argument
    // itself has no archive path and gets no entry.
    if (walk.options.keepLinks && !isArgument) {
        walk.result.tree.push_back({false, path, dirs, name, "", static_cast<uint16_t>(st.st_mode & 07777), st.st_mtime,
                                    static_cast<uint32_t>(st.st_mtim.tv_nsec)});
    }
}

}  // namespace

std::string outputSkippedNote(const std::string& path) { return path + ": is the output; skipped"; }

WalkResult collectInputs(const std::vector<std::string>& args, const WalkOptions& options, dev_t skipDev, ino_t skipIno) {
    Walk walk{options, skipDev, skipIno, {}, {}};
    for (const std::string& arg : args) {
        std::string trimmed = arg;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        // Without a slash npos + 1 wraps to 0 and the whole argument is the name; src/lib/ gives
        // lib.
        std::string name = trimmed.substr(trimmed.find_last_of('/') + 1);
        // The argument goes in untrimmed: with a trailing slash the system follows a link to a
        // directory even under keepLinks.
        walkPath(walk, arg, AT_FDCWD, arg.c_str(), {}, name, true);
    }
    return walk.result;
}
