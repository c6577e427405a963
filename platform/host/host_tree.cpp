#include "platform/host_tree.h"
#include "platform/host.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned componentLimit = 255;

// What the process learns of its host once, for every tree and thread: the
// umask (-1 until read: reading it sets it for a moment, so it is read
// before any worker makes a file), whether the kernel resolves a path
// beneath a directory in one call (openat2, Linux 5.6: -1 until asked, then
// 1 or 0), and the count that tells apart the temporary names of the
// process's threads.
struct HostFacts {
    int mask;
    std::atomic<int> beneathWorks;
    std::atomic<unsigned> temporaries;
} facts = {-1, {-1}, {0}};

int openDirectoryAt(int dir, const char* name) {
    int fd;
    do fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); while (fd < 0 && errno == EINTR);
    return fd;
}

// A link at a name the walk must pass reads as ELOOP, whatever openat says
// (it says ENOTDIR for a link to a file).
int refusal(int dir, const char* name, int err) {
    return hostTreeFind(dir, name).standing == hostTreeSymlink ? ELOOP : err;
}

// Where the attributes are applied, to an open file or directory (`name`
// null) or to a link by its name in `fd`, which takes only the time. The
// bits' failure is the result; the time's is not looked at.
int hostTreeApply(int fd, const char* name, const HostAttributes& a) {
    int err = 0;
    if (name == nullptr && fchmod(fd, static_cast<mode_t>(a.mode & 0777u & ~hostUmask())) != 0) err = errno;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(a.seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(a.nanoseconds);
    if (name == nullptr) {
        futimens(fd, times);
    } else {
        utimensat(fd, name, times, AT_SYMLINK_NOFOLLOW);
    }
    return err;
}

}  // namespace

bool hostTreeTemporaryName(const char* leaf, unsigned attempt, char* out, size_t size) {
    unsigned long tag = static_cast<unsigned long>(getpid()) * 7919u + ++facts.temporaries + attempt * 104729u;
    char shortLeaf[64];
    std::snprintf(shortLeaf, sizeof shortLeaf, "%.40s", leaf);
    return std::snprintf(out, size, ".%s.wlx%lx", shortLeaf, tag) < static_cast<int>(size);
}

// The directories made through a writer, by device and inode: only those
// take an archive's bits and time, so that a folder the user already had
// (say ~/.ssh) keeps its own. An open-addressed table in malloc'd memory
// (the stub links the C library alone); when it cannot grow, a directory
// goes unnoted and keeps the bits it was made with, the safe side. The
// writer's threads share it under its lock.
struct HostTreeMade {
    struct Directory {
        dev_t device;
        ino_t inode;
        bool used;
    };
    pthread_mutex_t lock;
    Directory* table;
    size_t capacity;  // a power of two, or 0
    size_t count;
};

namespace {

size_t madeSlot(const HostTreeMade::Directory* table, size_t capacity, dev_t device, ino_t inode) {
    size_t i = (static_cast<size_t>(inode) * 0x9E3779B97F4A7C15ull ^ static_cast<size_t>(device)) & (capacity - 1);
    while (table[i].used && !(table[i].device == device && table[i].inode == inode)) i = (i + 1) & (capacity - 1);
    return i;
}

void noteMadeLocked(HostTreeMade& m, dev_t device, ino_t inode) {
    if (2 * (m.count + 1) > m.capacity) {
        size_t capacity = m.capacity == 0 ? 64 : 2 * m.capacity;
        auto* table = static_cast<HostTreeMade::Directory*>(std::calloc(capacity, sizeof(HostTreeMade::Directory)));
        if (table == nullptr) return;
        for (size_t i = 0; i < m.capacity; ++i) {
            if (m.table[i].used) table[madeSlot(table, capacity, m.table[i].device, m.table[i].inode)] = m.table[i];
        }
        std::free(m.table);
        m.table = table;
        m.capacity = capacity;
    }
    HostTreeMade::Directory& slot = m.table[madeSlot(m.table, m.capacity, device, inode)];
    if (!slot.used) ++m.count;
    slot = {device, inode, true};
}

// Notes `name` in `dir` as a directory the writer has just made.
void noteMade(const HostTree& tree, int dir, const char* name) {
    struct stat st;
    if (tree.made == nullptr || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
    pthread_mutex_lock(&tree.made->lock);
    noteMadeLocked(*tree.made, st.st_dev, st.st_ino);
    pthread_mutex_unlock(&tree.made->lock);
}

bool wasMade(const HostTree& tree, const struct stat& st) {
    HostTreeMade* m = tree.made;
    if (m == nullptr) return false;
    pthread_mutex_lock(&m->lock);
    bool made = m->capacity != 0 && m->table[madeSlot(m->table, m->capacity, st.st_dev, st.st_ino)].used;
    pthread_mutex_unlock(&m->lock);
    return made;
}

// The directory `path` below `root` in one call, no link on the way or at
// its end followed and nothing outside `root` reached: the descriptor, or
// -1 with errno (ENOSYS when the kernel cannot, and the walk must do it).
int openBeneath(int root, const char* path) {
    if (facts.beneathWorks.load(std::memory_order_relaxed) == 0) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;  // a link at the end too is ELOOP by the resolve flags
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0) {
            facts.beneathWorks.store(1, std::memory_order_relaxed);
            return static_cast<int>(fd);
        }
        // EAGAIN: a rename elsewhere raced the resolution; it may be tried again.
        if ((errno == EAGAIN || errno == EINTR) && attempt < 8) continue;
        // No such call, or a sandbox that forbids it: the walk for good.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || (errno == EINVAL && facts.beneathWorks.load() < 0)) {
            facts.beneathWorks.store(0, std::memory_order_relaxed);
            errno = ENOSYS;
        }
        if (errno == EAGAIN) errno = ENOSYS;
        return -1;
    }
}

}  // namespace

uint16_t hostUmask() {
    if (facts.mask < 0) {
        facts.mask = static_cast<int>(umask(0));
        umask(static_cast<mode_t>(facts.mask));
    }
    return static_cast<uint16_t>(facts.mask);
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

int hostTreeOpen(HostTree& tree, const char* destination) {
    hostUmask();  // read now, before any thread may create a file
    int fd = hostTreeOpenRoot(destination);
    if (fd < 0) return errno;
    if (tree.root >= 0) close(tree.root);
    tree.root = fd;
    // Linking an unnamed file needs /proc/self/fd (AT_EMPTY_PATH asks for a
    // privilege a user lacks).
    tree.unnamedFiles = access("/proc/self/fd", X_OK) == 0;
    // Kept when the tree is opened again on another destination: what it
    // made there is still its own.
    if (tree.made == nullptr) {
        tree.made = static_cast<HostTreeMade*>(std::calloc(1, sizeof(HostTreeMade)));
        if (tree.made != nullptr) pthread_mutex_init(&tree.made->lock, nullptr);
    }
    return 0;
}

void hostTreeClose(HostTree& tree) {
    if (tree.root >= 0) close(tree.root);
    if (tree.made != nullptr) {
        pthread_mutex_destroy(&tree.made->lock);
        std::free(tree.made->table);
        std::free(tree.made);
    }
    tree.root = -1;
    tree.unnamedFiles = false;
    tree.made = nullptr;
}

void hostTreeResolveByWalkForTests(bool byWalk) { facts.beneathWorks.store(byWalk ? 0 : -1); }

bool hostTreePathFits(const char* relative, size_t length) {
    if (length >= PATH_MAX) return false;
    size_t component = 0;
    for (size_t i = 0; i < length; ++i) {
        component = relative[i] == '/' ? 0 : component + 1;
        if (component > componentLimit) return false;
    }
    return true;
}

namespace {

// The walk, one directory at a time from `root`, each opened relative to the
// one before it and refused when it is a link; missing ones made when `make`
// is set. `end` is where the directories' part of `relative` ends.
int walkParent(const HostTree& tree, const char* relative, const char* end, bool make) {
    int dir = dup(tree.root);
    if (dir < 0) return -1;
    const char* start = relative;
    while (start < end) {
        const char* slash = static_cast<const char*>(std::memchr(start, '/', static_cast<size_t>(end - start)));
        if (slash == nullptr) slash = end;
        size_t size = static_cast<size_t>(slash - start);
        char name[componentLimit + 1];
        std::memcpy(name, start, size);
        name[size] = 0;
        int next = openDirectoryAt(dir, name);
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(dir, name, 0777) == 0) {
                noteMade(tree, dir, name);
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
    return dir;
}

}  // namespace

int hostTreeOpenParent(const HostTree& tree, const char* relative, bool make, const char** leaf) {
    size_t length = std::strlen(relative);
    // Checked whole before anything is made: a path the host cannot take
    // would otherwise leave the folders made on the way to it.
    if (!hostTreePathFits(relative, length)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const char* last = std::strrchr(relative, '/');
    for (const char* p = relative; p <= last; ++p) {
        if (*p == '/' && (p == relative || p[-1] == '/')) {  // an empty component
            errno = ENOENT;
            return -1;
        }
    }
    *leaf = last == nullptr ? relative : last + 1;
    if (last == nullptr) return dup(tree.root);
    char parent[PATH_MAX];
    std::memcpy(parent, relative, static_cast<size_t>(last - relative));
    parent[last - relative] = 0;
    int dir = openBeneath(tree.root, parent);
    if (dir >= 0) return dir;
    if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV) {
        if (errno == EXDEV) errno = ELOOP;  // it would have left the destination
        return -1;
    }
    if (errno != ENOSYS && !(errno == ENOENT && make)) return -1;
    return walkParent(tree, relative, last, make);
}

void hostTreeCloseDirectory(int dir) { close(dir); }

HostTreeFound hostTreeFind(int dir, const char* leaf) {
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {errno == ENOENT ? hostTreeNothing : hostTreeUnknown, 0, 0, 0};
    }
    HostTreeStanding standing = hostTreeSpecial;
    if (S_ISREG(st.st_mode)) {
        standing = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 ? hostTreeWritableFile : hostTreeReadOnlyFile;
    } else if (S_ISDIR(st.st_mode)) {
        standing = hostTreeFolder;
    } else if (S_ISLNK(st.st_mode)) {
        standing = hostTreeSymlink;
    }
    return {standing, st.st_uid, st.st_gid, static_cast<uint16_t>(st.st_mode & 07777)};
}

bool hostTreeGivesWay(const HostTreeFound& found, bool recorded) {
    switch (found.standing) {
    case hostTreeReadOnlyFile: return recorded;
    case hostTreeFolder:
    case hostTreeSpecial:
    case hostTreeUnknown: return false;
    default: return true;
    }
}

int hostTreeCreateTemporary(int dir, const char* leaf, char* tempName, size_t size) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!hostTreeTemporaryName(leaf, attempt, tempName, size)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = openat(dir, tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void hostTreeFinishFile(int fd, const HostAttributes& attributes) { hostTreeApply(fd, nullptr, attributes); }

int hostTreeCommit(int dir, const char* tempName, const char* leaf, bool replace) {
    if (hostTreeFind(dir, leaf).standing == hostTreeFolder) return EISDIR;
    if (replace) return renameat(dir, tempName, dir, leaf) == 0 ? 0 : errno;
    // No replacing: a hard link fails when the name is taken, whatever took
    // it in the meantime.
    if (linkat(dir, tempName, dir, leaf, 0) == 0) {
        unlinkat(dir, tempName, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    // A file system without hard links: look, then rename.
    if (hostTreeFind(dir, leaf).standing != hostTreeNothing) return EEXIST;
    return renameat(dir, tempName, dir, leaf) == 0 ? 0 : errno;
}

int hostTreeMakeLinkTemporary(int dir, const char* leaf, const char* target, char* tempName, size_t size) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!hostTreeTemporaryName(leaf, attempt, tempName, size)) return ENAMETOOLONG;
        if (symlinkat(target, dir, tempName) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int hostTreeMakeLink(int dir, const char* leaf, const char* target, bool replace, const HostAttributes& attributes) {
    int err;
    {
        HostSignalsHeld held;
        char temporary[64];
        err = hostTreeMakeLinkTemporary(dir, leaf, target, temporary, sizeof temporary);
        if (err == 0 && (err = hostTreeCommit(dir, temporary, leaf, replace)) != 0) unlinkat(dir, temporary, 0);
    }
    if (err == 0) hostTreeApply(dir, leaf, attributes);
    return err;
}

int hostTreeMakeDirectory(const HostTree& tree, int dir, const char* leaf) {
    if (mkdirat(dir, leaf, 0700) == 0) {
        noteMade(tree, dir, leaf);
        return 0;
    }
    if (errno != EEXIST) return errno;
    return hostTreeFind(dir, leaf).standing == hostTreeFolder ? 0 : EEXIST;
}

int hostTreeFinishDirectory(const HostTree& tree, int dir, const char* leaf, const HostAttributes& attributes) {
    int fd = openDirectoryAt(dir, leaf);
    if (fd < 0) return refusal(dir, leaf, errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !wasMade(tree, st)) {
        close(fd);
        return 0;  // a directory that was there before keeps its bits and time
    }
    int err = hostTreeApply(fd, nullptr, attributes);
    close(fd);
    return err;
}
