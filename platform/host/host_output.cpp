// The writer's output files: made with no name in the directory of their
// place (O_TMPFILE), so that a run killed outright leaves nothing of them,
// and linked at their name, relative to that directory resolved from the
// destination again, once they are complete. A replacement is linked under
// a temporary name and renamed over what stands there, with the ending
// signals held between the two steps. Where the file system has no unnamed
// files, the output has a temporary name from the start.
#include "platform/host.h"
#include "platform/host_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int linkUnnamed(int fd, int dir, const char* name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

void release(HostTreeOutput& out) {
    if (out.fd >= 0) close(out.fd);
    if (out.dir >= 0) close(out.dir);
    std::free(out.path);
    out = hostTreeNoOutput;
}

// The unnamed file at `leaf` in `dir`, in the place of what stands there.
int replaceWithUnnamed(const HostTreeOutput& out, int dir, const char* leaf) {
    HostSignalsHeld held;  // the temporary name is never left behind
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char temporary[64];
        if (!hostTreeTemporaryName(leaf, attempt, temporary, sizeof temporary)) return ENAMETOOLONG;
        int err = linkUnnamed(out.fd, dir, temporary);
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (renameat(dir, temporary, dir, leaf) == 0) return 0;
        err = errno;
        unlinkat(dir, temporary, 0);
        return err;
    }
    return EEXIST;
}

// The named temporary at `leaf` in `dir`, only where nothing stands.
int linkNamed(HostTreeOutput& out, int dir, const char* leaf) {
    if (linkat(out.dir, out.temporary, dir, leaf, 0) == 0) {
        unlinkat(out.dir, out.temporary, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    // A file system without hard links: a rename that replaces nothing.
    if (renameat2(out.dir, out.temporary, dir, leaf, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    if (hostTreeFind(dir, leaf).standing != hostTreeNothing) return EEXIST;
    return renameat(out.dir, out.temporary, dir, leaf) == 0 ? 0 : errno;
}

int commit(HostTreeOutput& out, int dir, const char* leaf, bool replace) {
    if (out.temporary[0] == 0) return replace ? replaceWithUnnamed(out, dir, leaf) : linkUnnamed(out.fd, dir, leaf);
    int err = replace ? (renameat(out.dir, out.temporary, dir, leaf) == 0 ? 0 : errno) : linkNamed(out, dir, leaf);
    if (err == 0) out.temporary[0] = 0;  // it has its name now: nothing to remove
    return err;
}

}  // namespace

int hostTreePlaceOutput(const HostTree& tree, const char* relative, HostTreeOutput& out) {
    out = hostTreeNoOutput;
    if (tree.root < 0) return EBADF;
    size_t size = std::strlen(relative) + 1;
    out.path = static_cast<char*>(std::malloc(size));
    if (out.path == nullptr) return ENOMEM;
    std::memcpy(out.path, relative, size);
    const char* leaf = nullptr;
    int dir = hostTreeOpenParent(tree, out.path, true, &leaf);
    int err = dir < 0 ? errno : (*leaf == 0 ? ENOENT : 0);  // a name that ends in '/' names no file
    out.dir = dir;
    if (err != 0) {
        release(out);
        return err;
    }
    out.leaf = leaf;
    return 0;
}

int hostTreeOpenUnnamedOutput(const HostTree& tree, HostTreeOutput& out, uint16_t mode) {
    if (tree.namedTemporaries || !tree.unnamedFiles) return EOPNOTSUPP;
    int fd = openat(out.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode & 0777u));
    if (fd >= 0) {
        out.fd = fd;
        return 0;
    }
    // A file system without unnamed files.
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
}

int hostTreeOpenOutput(const HostTree& tree, HostTreeOutput& out, uint16_t mode) {
    int err = hostTreeOpenUnnamedOutput(tree, out, mode);
    if (err != EOPNOTSUPP) return err;
    mode_t bits = static_cast<mode_t>(mode & 0777u);
    int fd = hostTreeCreateTemporary(out.dir, out.leaf, out.temporary, sizeof out.temporary);
    if (fd < 0) {
        out.temporary[0] = 0;
        return errno;
    }
    fchmod(fd, bits & ~static_cast<mode_t>(hostUmask()));
    out.fd = fd;
    return 0;
}

int hostTreeKeepOutput(const HostTree& tree, HostTreeOutput& out, bool replace) {
    // The directory as it is now, from the destination: the one the file
    // was made in may have been moved away or put behind a link since.
    const char* leaf = nullptr;
    int dir = hostTreeOpenParent(tree, out.path, false, &leaf);
    int err = dir < 0 ? errno : commit(out, dir, leaf, replace);
    if (dir >= 0) close(dir);
    // Something at the name: the caller may ask, then keep it replacing.
    if (err == EEXIST && !replace) return err;
    hostTreeDropOutput(out);
    return err;
}

void hostTreeDropOutput(HostTreeOutput& out) {
    if (out.temporary[0] != 0 && out.dir >= 0) unlinkat(out.dir, out.temporary, 0);
    release(out);
}
