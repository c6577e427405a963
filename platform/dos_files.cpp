// File services: DOS handles over host file descriptors.
//
// Handles 0 to 4 are the standard devices, as on DOS; files get 5 and up, at
// most 20 at a time. Reads through a handle go through a buffer of the host
// layer's own, so that a reader that takes one byte per call (the header
// scan) does not cost a host call per byte; what a DOS read or seek returns is
// unchanged by it.
#include "platform/dos.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr uint16_t firstFileHandle = 5;
constexpr uint16_t handleLimit = 20;
constexpr uint32_t readBufferSize = 32768;

struct HostFile {
    int fd;           // -1 when the handle is free
    bool readOnly;
    int64_t position; // the DOS file position
    uint8_t* buffer;  // read-ahead, for read-only handles
    int64_t bufferStart;
    uint32_t bufferFill;
};

HostFile files[handleLimit];
bool filesReady = false;
int64_t bytesReadSoFar = 0;

void prepareFiles() {
    if (filesReady) return;
    for (auto& f : files) f = HostFile{-1, false, 0, nullptr, 0, 0};
    filesReady = true;
}

HostFile* fileFor(uint16_t handle) {
    prepareFiles();
    if (handle < firstFileHandle || handle >= handleLimit || files[handle].fd < 0) return nullptr;
    return &files[handle];
}

uint16_t errorFromHost(int err, bool creating) {
    switch (err) {
    case ENOENT: return creating ? dosErrPathNotFound : dosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dosErrPathNotFound;
    case EMFILE:
    case ENFILE: return dosErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return dosErrAccessDenied;
    case EBADF: return dosErrInvalidHandle;
    case ENOMEM: return dosErrInsufficientMemory;
    default: return dosErrGeneralFailure;
    }
}

enum class OpenKind { readOnly, create, createNew, writeExisting };

DosResult openHost(const char* path, OpenKind kind) {
    bool creating = kind == OpenKind::create || kind == OpenKind::createNew;
    prepareFiles();
    char host[4096];
    if (!dosHostPath(path, host, sizeof host)) return {false, dosErrPathNotFound};
    uint16_t handle = firstFileHandle;
    while (handle < handleLimit && files[handle].fd >= 0) ++handle;
    if (handle == handleLimit) return {false, dosErrTooManyOpenFiles};

    int fd;
    if (kind == OpenKind::createNew) {
        fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST) return {false, dosErrFileExists};
    } else if (kind == OpenKind::writeExisting) {
        struct stat st;
        if (stat(host, &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
            return {false, dosErrAccessDenied};
        }
        fd = open(host, O_WRONLY | O_CLOEXEC);
    } else if (creating) {
        // Most files are new: one exclusive create settles those without a
        // stat. Anything already there (a symbolic link too) takes the checks.
        fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            // DOS refuses to create over a read-only file or a directory. Test
            // the write permission bits ourselves: as root the host would let
            // it pass.
            // A name that is there but leads nowhere is a dangling symbolic
            // link: creating through it would write wherever it points.
            struct stat st;
            if (stat(host, &st) != 0) return {false, dosErrAccessDenied};
            if (S_ISDIR(st.st_mode)) return {false, dosErrAccessDenied};
            if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {false, dosErrAccessDenied};
            fd = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        }
    } else {
        fd = open(host, O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            return {false, dosErrAccessDenied};
        }
    }
    if (fd < 0) return {false, errorFromHost(errno, creating)};
    HostFile& f = files[handle];
    f = HostFile{fd, kind == OpenKind::readOnly, 0, nullptr, 0, 0};
    if (kind == OpenKind::readOnly) f.buffer = static_cast<uint8_t*>(std::malloc(readBufferSize));
    return {true, handle};
}

// One host read at the file's position, through the read-ahead when it has one.
ssize_t readAt(HostFile& f, uint8_t* out, uint32_t count) {
    if (f.buffer == nullptr) {
        if (lseek(f.fd, f.position, SEEK_SET) < 0) return -1;
        ssize_t n;
        do n = read(f.fd, out, count); while (n < 0 && errno == EINTR);
        return n;
    }
    // The header scan reads one byte per call: serve it from the read-ahead
    // without the general loop.
    if (count == 1 && f.position >= f.bufferStart && f.position < f.bufferStart + f.bufferFill) {
        *out = f.buffer[f.position - f.bufferStart];
        return 1;
    }
    uint32_t done = 0;
    while (done < count) {
        int64_t at = f.position + done;
        if (at < f.bufferStart || at >= f.bufferStart + f.bufferFill) {
            if (count - done >= readBufferSize) {
                // Large reads go straight into the caller's buffer.
                uint32_t want = count - done;
                ssize_t n;
                do n = pread(f.fd, out + done, want, at); while (n < 0 && errno == EINTR);
                if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
                done += static_cast<uint32_t>(n);
                if (static_cast<uint32_t>(n) < want) break;
                continue;
            }
            ssize_t n;
            do n = pread(f.fd, f.buffer, readBufferSize, at); while (n < 0 && errno == EINTR);
            if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
            f.bufferStart = at;
            f.bufferFill = static_cast<uint32_t>(n);
            if (n == 0) break;
        }
        uint32_t offset = static_cast<uint32_t>(at - f.bufferStart);
        uint32_t take = f.bufferFill - offset;
        if (take > count - done) take = count - done;
        std::memcpy(out + done, f.buffer + offset, take);
        done += take;
    }
    return done;
}

}  // namespace

bool dosHostPath(const char* dosPath, char* hostPath, uint32_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dosPath);
    // A drive prefix names the host's one file system; "C:\x" is /x, "C:x"
    // is x in the current directory.
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;
    uint32_t n = 0;
    for (; *p; ++p) {
        if (n + 1 >= size) return false;
        hostPath[n++] = *p == '\\' ? '/' : static_cast<char>(*p);
    }
    if (n + 1 >= size) return false;
    hostPath[n] = 0;
    return true;
}

DosResult dosOpenReadOnly(const char* path) { return openHost(path, OpenKind::readOnly); }

namespace {

// A created file becomes the interrupt's cleanup in the same step, with the
// interrupts held off in between, so that no moment leaves it behind.
DosResult createArmed(const char* path, OpenKind kind) {
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    DosResult made = openHost(path, kind);
    if (made.ok) dosSetInterruptCleanup(path);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return made;
}

}  // namespace

DosResult dosCreate(const char* path) { return createArmed(path, OpenKind::create); }

DosResult dosCreateNew(const char* path) { return createArmed(path, OpenKind::createNew); }

DosResult dosOpenWriteOnly(const char* path) { return openHost(path, OpenKind::writeExisting); }

DosResult dosReplaceFile(const char* from, const char* to) {
    char hostFrom[4096], hostTo[4096];
    if (!dosHostPath(from, hostFrom, sizeof hostFrom) || !dosHostPath(to, hostTo, sizeof hostTo)) {
        return {false, dosErrPathNotFound};
    }
    struct stat st;
    if (stat(hostTo, &st) == 0) chmod(hostFrom, st.st_mode & 07777);
    if (rename(hostFrom, hostTo) != 0) return {false, errorFromHost(errno, false)};
    return {true, 0};
}

DosResult dosRead(uint16_t handle, void* buffer, uint16_t count) {
    ++platformCounters.readCalls;
    HostFile* f = fileFor(handle);
    if (f == nullptr) return {false, dosErrInvalidHandle};
    if (platformConfig.readFaultAfter >= 0 && bytesReadSoFar + count > platformConfig.readFaultAfter) {
        return {false, dosErrReadFault};
    }
    // A DOS file ends at the last 32-bit position: nothing behind it is read,
    // so the position a read leaves is always one a seek can name again.
    if (f->position + count > 0xFFFFFFFFLL) {
        count = static_cast<uint16_t>(f->position < 0xFFFFFFFFLL ? 0xFFFFFFFFLL - f->position : 0);
    }
    ssize_t n = readAt(*f, static_cast<uint8_t*>(buffer), count);
    if (n < 0) return {false, errno == EIO ? dosErrReadFault : errorFromHost(errno, false)};
    f->position += n;
    bytesReadSoFar += n;
    platformCounters.bytesRead += static_cast<uint64_t>(n);
    return {true, static_cast<uint16_t>(n)};
}

DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return {false, dosErrInvalidHandle};
    if (f->readOnly) return {false, dosErrAccessDenied};
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(f->fd, bytes + done, count - done, f->position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A full disk or a size limit is a short write, as on DOS.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            if (done > 0) break;
            return {false, errno == EIO ? dosErrWriteFault : errorFromHost(errno, false)};
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    f->position += done;
    return {true, static_cast<uint16_t>(done)};
}

uint32_t dosSeek(uint16_t handle, int32_t offset, DosSeekMethod method) {
    ++platformCounters.seekCalls;
    HostFile* f = fileFor(handle);
    if (f == nullptr) return 0;
    int64_t base = 0;
    if (method == dosSeekFromCurrent) base = f->position;
    if (method == dosSeekFromEnd) {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? st.st_size : 0;
    }
    int64_t target = method == dosSeekFromStart ? static_cast<int64_t>(static_cast<uint32_t>(offset))
                                                : base + offset;
    if (target < 0) target = 0;
    if (target > 0xFFFFFFFFLL) target = 0xFFFFFFFFLL;
    f->position = target;
    return static_cast<uint32_t>(target);
}

uint32_t dosFileSize(uint16_t handle) {
    HostFile* f = fileFor(handle);
    struct stat st;
    if (f == nullptr || fstat(f->fd, &st) != 0) return 0;
    return st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

void dosClose(uint16_t handle) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    close(f->fd);
    std::free(f->buffer);
    *f = HostFile{-1, false, 0, nullptr, 0, 0};
}

void dosDelete(const char* path) {
    char host[4096];
    if (dosHostPath(path, host, sizeof host)) unlink(host);
}

void dosMakeDirectory(const char* path) {
    char host[4096];
    if (dosHostPath(path, host, sizeof host) && host[0] != 0) mkdir(host, 0777);
}

void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    // The packed words are local time.
    struct tm t {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1)) return;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(f->fd, times);
}

bool dosFindFirst(const char* path) {
    char host[4096];
    struct stat st;
    if (!dosHostPath(path, host, sizeof host) || stat(host, &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

PlatformCounters platformCounters = {0, 0, 0};

void platformResetFilesForTests() {
    prepareFiles();
    for (uint16_t h = firstFileHandle; h < handleLimit; ++h) dosClose(h);
    bytesReadSoFar = 0;
    platformCounters = PlatformCounters{0, 0, 0};
}
