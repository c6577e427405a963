#include "platform/host_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned componentLimit = 255;

int openDirectoryAt(int dir, const char* name) {
    int fd;
    do fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); while (fd < 0 && errno == EINTR);
    return fd;
}

// A link at a name the walk must pass reads as ELOOP, whatever openat says
// (it says ENOTDIR for a link to a file).
int refusal(int dir, const char* name, int err) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return err;
}

void applyTimes(int fd, const char* name, int flags, int64_t seconds, uint32_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(nanoseconds);
    if (name == nullptr) {
        futimens(fd, times);
    } else {
        utimensat(fd, name, times, flags);
    }
}

// A name for a temporary beside `leaf`: hidden, and unlikely to be taken.
bool temporaryName(const char* leaf, unsigned attempt, char* out, size_t size) {
    static unsigned counter = 0;
    unsigned long tag = static_cast<unsigned long>(getpid()) * 7919u + ++counter + attempt * 104729u;
    char shortLeaf[64];
    std::snprintf(shortLeaf, sizeof shortLeaf, "%.40s", leaf);
    return std::snprintf(out, size, ".%s.wlx%lx", shortLeaf, tag) < static_cast<int>(size);
}

// The directories this process made, by device and inode: only those take
// an archive's bits and time, so that a folder the user already had (say
// ~/.ssh) keeps its own. An open-addressed table in malloc'd memory (the
// stub links the C library alone); when it cannot grow, a directory goes
// unnoted and keeps the bits it was made with, the safe side.
struct MadeDirectory {
    dev_t device;
    ino_t inode;
    bool used;
};
MadeDirectory* madeTable = nullptr;
size_t madeCapacity = 0;  // a power of two, or 0
size_t madeCount = 0;

size_t madeSlot(const MadeDirectory* table, size_t capacity, dev_t device, ino_t inode) {
    size_t i = (static_cast<size_t>(inode) * 0x9E3779B97F4A7C15ull ^ static_cast<size_t>(device)) & (capacity - 1);
    while (table[i].used && !(table[i].device == device && table[i].inode == inode)) i = (i + 1) & (capacity - 1);
    return i;
}

void noteMade(dev_t device, ino_t inode) {
    if (2 * (madeCount + 1) > madeCapacity) {
        size_t capacity = madeCapacity == 0 ? 64 : 2 * madeCapacity;
        auto* table = static_cast<MadeDirectory*>(std::calloc(capacity, sizeof(MadeDirectory)));
        if (table == nullptr) return;
        for (size_t i = 0; i < madeCapacity; ++i) {
            if (madeTable[i].used) table[madeSlot(table, capacity, madeTable[i].device, madeTable[i].inode)] = madeTable[i];
        }
        std::free(madeTable);
        madeTable = table;
        madeCapacity = capacity;
    }
    MadeDirectory& slot = madeTable[madeSlot(madeTable, madeCapacity, device, inode)];
    if (!slot.used) ++madeCount;
    slot = {device, inode, true};
}

bool wasMade(const struct stat& st) {
    return madeCapacity != 0 && madeTable[madeSlot(madeTable, madeCapacity, st.st_dev, st.st_ino)].used;
}

}  // namespace

void hostTreeNoteMadeDirectory(int dir, const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) noteMade(st.st_dev, st.st_ino);
}

uint16_t hostUmask() {
    static int mask = -1;
    if (mask < 0) {
        mask = static_cast<int>(umask(0));
        umask(static_cast<mode_t>(mask));
    }
    return static_cast<uint16_t>(mask);
}

int hostTreeOpenRoot(const char* path) {
    char walk[4096];
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof walk) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(walk, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        if (walk[i] != '/' && walk[i] != 0) continue;
        char kept = walk[i];
        walk[i] = 0;
        if (mkdir(walk, 0777) != 0 && errno != EEXIST) return -1;
        walk[i] = kept;
    }
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool hostTreeLinkOnWay(const char* base, const char* relative) {
    int root = open(base[0] != 0 ? base : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;  // made fresh, with all below it
    const char* leaf = nullptr;
    int dir = hostTreeOpenParent(root, relative, false, &leaf);
    bool onWay = dir < 0 && (errno == ELOOP || errno == ENOTDIR);
    if (dir >= 0) close(dir);
    close(root);
    return onWay;
}

int hostTreeOpenParent(int root, const char* relative, bool make, const char** leaf) {
    int dir = dup(root);
    if (dir < 0) return -1;
    const char* start = relative;
    for (;;) {
        const char* slash = std::strchr(start, '/');
        if (slash == nullptr) break;
        size_t size = static_cast<size_t>(slash - start);
        if (size == 0 || size > componentLimit) {
            close(dir);
            errno = size == 0 ? ENOENT : ENAMETOOLONG;
            return -1;
        }
        char name[componentLimit + 1];
        std::memcpy(name, start, size);
        name[size] = 0;
        int next = openDirectoryAt(dir, name);
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(dir, name, 0777) == 0) {
                hostTreeNoteMadeDirectory(dir, name);
            } else if (errno != EEXIST) {
                int err = errno;
                close(dir);
                errno = err;
                return -1;
            }
            next = openDirectoryAt(dir, name);
        }
        if (next < 0) {
            int err = refusal(dir, name, errno);
            close(dir);
            errno = err;
            return -1;
        }
        close(dir);
        dir = next;
        start = slash + 1;
    }
    if (std::strlen(start) > componentLimit) {
        close(dir);
        errno = ENAMETOOLONG;
        return -1;
    }
    *leaf = start;
    return dir;
}

HostTreeKind hostTreeLookup(int dir, const char* leaf) {
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? hostTreeNone : hostTreeOther;
    if (S_ISREG(st.st_mode)) return hostTreeFile;
    if (S_ISDIR(st.st_mode)) return hostTreeDirectory;
    if (S_ISLNK(st.st_mode)) return hostTreeLink;
    return hostTreeOther;
}

int hostTreeCreateTemporary(int dir, const char* leaf, char* tempName, size_t size) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(leaf, attempt, tempName, size)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = openat(dir, tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void hostTreeFinishFile(int fd, uint16_t mode, int64_t seconds, uint32_t nanoseconds) {
    fchmod(fd, static_cast<mode_t>(mode & 0777u & ~hostUmask()));
    applyTimes(fd, nullptr, 0, seconds, nanoseconds);
}

int hostTreeCommit(int dir, const char* tempName, const char* leaf, bool replace) {
    if (hostTreeLookup(dir, leaf) == hostTreeDirectory) return EISDIR;
    if (replace) return renameat(dir, tempName, dir, leaf) == 0 ? 0 : errno;
    // No replacing: a hard link fails when the name is taken, whatever took
    // it in the meantime.
    if (linkat(dir, tempName, dir, leaf, 0) == 0) {
        unlinkat(dir, tempName, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    // A file system without hard links: look, then rename.
    if (hostTreeLookup(dir, leaf) != hostTreeNone) return EEXIST;
    return renameat(dir, tempName, dir, leaf) == 0 ? 0 : errno;
}

int hostTreeMakeLinkTemporary(int dir, const char* leaf, const char* target, char* tempName, size_t size) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(leaf, attempt, tempName, size)) return ENAMETOOLONG;
        if (symlinkat(target, dir, tempName) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

void hostTreeSetLinkTime(int dir, const char* leaf, int64_t seconds, uint32_t nanoseconds) {
    applyTimes(dir, leaf, AT_SYMLINK_NOFOLLOW, seconds, nanoseconds);
}

int hostTreeMakeDirectory(int dir, const char* leaf) {
    if (mkdirat(dir, leaf, 0700) == 0) {
        hostTreeNoteMadeDirectory(dir, leaf);
        return 0;
    }
    if (errno != EEXIST) return errno;
    return hostTreeLookup(dir, leaf) == hostTreeDirectory ? 0 : EEXIST;
}

int hostTreeFinishDirectory(int dir, const char* leaf, uint16_t mode, int64_t seconds, uint32_t nanoseconds) {
    int fd = openDirectoryAt(dir, leaf);
    if (fd < 0) return refusal(dir, leaf, errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !wasMade(st)) {
        close(fd);
        return 0;  // a directory that was there before keeps its bits and time
    }
    int err = fchmod(fd, static_cast<mode_t>(mode & 0777u & ~hostUmask())) == 0 ? 0 : errno;
    applyTimes(fd, nullptr, 0, seconds, nanoseconds);
    close(fd);
    return err;
}
