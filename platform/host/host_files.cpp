// File services: DOS handles over host file descriptors.
//
// Handles 0 to 4 are the standard devices, as on DOS; files get 5 and up, at
// most 20 at a time. Reads through a handle go through a buffer of the host
// layer's own, so that a reader that takes one byte per call (the header
// scan) does not cost a host call per byte; what a DOS read or seek returns is
// unchanged by it.
//
// An entry's output is made through the run's writer (platform/host_tree.h):
// beneath the destination, which is opened once, at the first output, no
// link inside it followed; a file with no name until it is kept, then
// linked at its name or renamed over what it replaces. Where the host has
// no unnamed files, the output has a temporary name from the start, which
// the interrupt handler removes.
//
// A large output is written in blocks of 256 KB rather than in the
// program's 64 KB writes, which cost the host a third more time. Only what
// the file system has reserved room for waits in the block, so a write that
// returns has its bytes as surely as a direct one; where no room can be
// reserved (a full disk, a size limit, a file system without reservations)
// the writes go straight through and fail where they always did.
#include "platform/dos.h"
#include "platform/host_descriptors.h"
#include "platform/host_tree.h"
#include "platform/host.h"
#include "platform/host_names.h"
#include "platform/host_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr uint16_t firstFileHandle = 5;
constexpr uint16_t handleLimit = 20;
constexpr uint32_t readBufferSize = 32768;
constexpr uint32_t writeBlockSize = 1u << 18;
constexpr uint32_t reserveAhead = 1u << 20;

struct HostFile {
    int fd;           // -1 when the handle is free
    bool readOnly;
    int64_t position; // the DOS file position
    uint8_t* buffer;  // read-ahead, for read-only handles
    int64_t bufferStart;
    uint32_t bufferFill;
    bool output;      // an entry's output, made through the writer
    bool replacing;   // something is at the name and gives way when kept
    HostOutputs* outputs;  // the run's outputs it was made through
    HostTreeOutput made;   // the output's place and file
    // Writes waiting for a block write, and the room reserved for them.
    uint8_t* pending;
    int64_t pendingStart;
    uint32_t pendingFill;
    int64_t reservedEnd;
    uint32_t writes;     // writes so far: a file written once waits for nothing
    bool writeThrough;   // no room could be reserved: every write goes straight out
    int pendingError;    // a block write that failed after its writes had returned
};

constexpr HostFile freeFile = {-1, false, 0, nullptr, 0, 0, false, false, nullptr, hostTreeNoOutput,
                               nullptr, 0, 0, 0, 0, false, 0};

// The process's handles, as DOS has one table of them for each program, and
// what the file services learn once for the process.
struct HostFiles {
    HostFile files[handleLimit];
    bool ready;
    int64_t bytesRead;  // by every handle, for the test build's faults
    PlatformCounters counters;
    bool sizeLimitRead;
    int64_t sizeLimit;  // the file-size limit, -1 for none
    bool zoneRead;      // the time zone
} handles;

void prepareFiles() {
    if (handles.ready) return;
    for (auto& f : handles.files) f = freeFile;
    handles.ready = true;
}

HostFile* fileFor(uint16_t handle) {
    prepareFiles();
    if (handle < firstFileHandle || handle >= handleLimit || handles.files[handle].fd < 0) return nullptr;
    return &handles.files[handle];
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

uint16_t freeHandle() {
    prepareFiles();
    uint16_t handle = firstFileHandle;
    while (handle < handleLimit && handles.files[handle].fd >= 0) ++handle;
    return handle;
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

DosResult dosOpenReadOnly(const char* path) {
    char host[4096];
    if (!dosHostPath(path, host, sizeof host)) return {false, dosErrPathNotFound};
    uint16_t handle = freeHandle();
    if (handle == handleLimit) return {false, dosErrTooManyOpenFiles};
    // Never a pipe or a device: a FIFO would block the open for ever.
    int fd = open(host, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {false, errorFromHost(errno, false)};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return {false, dosErrAccessDenied};
    }
    handles.files[handle] = freeFile;
    handles.files[handle].fd = fd;
    handles.files[handle].readOnly = true;
    handles.files[handle].buffer = static_cast<uint8_t*>(std::malloc(readBufferSize));
    return {true, handle};
}

namespace {

// The waiting writes, written out; 0 or the host's error.
int flushPending(HostFile& f) {
    if (f.pendingFill == 0) return 0;
    uint32_t done;
    bool ok = hostWriteAllAt(f.fd, f.pending, f.pendingFill, f.pendingStart, done);
    f.pendingFill = 0;
    return ok ? 0 : errno;
}

// Room on the file system for the file up to `end`, reserved a block ahead
// and never past the process's file-size limit.
bool reserveUpTo(HostFile& f, int64_t end) {
    int64_t& sizeLimit = handles.sizeLimit;
    if (!handles.sizeLimitRead) {
        handles.sizeLimitRead = true;
        struct rlimit limit;
        sizeLimit = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<int64_t>(limit.rlim_cur)
                        : -1;
    }
    int64_t want = end + reserveAhead;
    if (sizeLimit >= 0 && want > sizeLimit) want = sizeLimit;
    if (want < end || want <= f.reservedEnd) return false;
    if (fallocate(f.fd, FALLOC_FL_KEEP_SIZE, f.reservedEnd, want - f.reservedEnd) != 0) return false;
    f.reservedEnd = want;
    return true;
}

// The output as it is to stay: the waiting writes written (their error kept
// for the keep to report) and the room reserved past its end given back.
// Before its date is set, which both would move.
void settleOutput(HostFile& f) {
    if (f.pendingError == 0) f.pendingError = flushPending(f);
    if (f.reservedEnd > 0) {
        struct stat st;
        if (fstat(f.fd, &st) == 0 && st.st_size < f.reservedEnd) ftruncate(f.fd, st.st_size);
    }
    f.reservedEnd = 0;
    f.writeThrough = true;
}

void releaseOutput(HostFile& f) {
    std::free(f.pending);
    if (f.output) {
        hostTreeDropOutput(f.made);  // nothing left to do once it was kept
    } else {
        close(f.fd);
    }
    std::free(f.buffer);
    f = freeFile;
}

// The writer on the destination `path` names (in its DOS form), opened when
// it is not yet; 0, or the errno.
int openOutputTree(HostOutputs& o, const char* path, uint32_t destinationLength) {
    char prefix[4096];
    char host[4096];
    if (destinationLength >= sizeof prefix) return ENAMETOOLONG;
    std::memcpy(prefix, path, destinationLength);
    prefix[destinationLength] = 0;
    if (!dosHostPath(prefix, host, sizeof host)) return ENAMETOOLONG;
    if (host[0] == 0) std::memcpy(host, ".", 2);
    if (o.tree.root >= 0 && std::strcmp(host, o.destination) == 0) return 0;
    size_t size = std::strlen(host) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) return ENOMEM;
    std::memcpy(copy, host, size);
    o.tree.namedTemporaries = platformConfig().namedTemporaries != 0;
    int err = hostTreeOpen(o.tree, host);
    if (err != 0) {
        std::free(copy);
        return err;
    }
    std::free(o.destination);
    o.destination = copy;
    return 0;
}

}  // namespace

namespace {

// The offered file, when it can be the output at `out`: an unnamed file on
// the same file system as its folder (a link cannot cross to another).
int takeOffer(HostOutputs& o, const HostTreeOutput& out) {
    if (o.offered < 0 || o.tree.namedTemporaries) return -1;
    size_t folder = static_cast<size_t>(out.leaf - out.path);
    if (!o.lastKnown || folder >= sizeof o.lastFolder || std::memcmp(o.lastFolder, out.path, folder) != 0 ||
        o.lastFolder[folder] != 0) {
        struct stat there;
        if (fstat(out.dir, &there) != 0) return -1;
        o.lastKnown = folder < sizeof o.lastFolder;
        if (o.lastKnown) {
            std::memcpy(o.lastFolder, out.path, folder);
            o.lastFolder[folder] = 0;
        }
        o.lastDevice = there.st_dev;
    }
    if (o.lastDevice != o.offeredDevice) return -1;
    int fd = o.offered;
    o.offered = -1;
    o.taken = true;
    return fd;
}

}  // namespace

void hostOutputsStart(HostOutputs& o) {
    o.tree = hostTreeClosed;
    o.destination = nullptr;
    o.metLink = false;
    o.offered = -1;
    o.taken = false;
    o.lastKnown = false;
}

void hostOutputsClose(HostOutputs& o) {
    hostTreeClose(o.tree);
    std::free(o.destination);
    o.destination = nullptr;
}

void hostOfferOutput(HostOutputs& o, int fd, uint64_t device, uint64_t size) {
    o.offered = fd;
    o.offeredDevice = device;
    o.offeredSize = size;
    o.taken = false;
}

bool hostOfferTaken(const HostOutputs& o) { return o.taken; }

DosResult hostAppendOutput(uint16_t handle, int fd) {
    HostFile* f = fileFor(handle);
    if (f == nullptr || !f->output) return {false, dosErrInvalidHandle};
    int failure = flushPending(*f);
    f->writeThrough = true;
    if (failure == 0) failure = hostCopyWhole(fd, f->fd, &f->position);
    if (failure == 0) return {true, 0};
    // A full disk or a size limit is a short write, as on DOS.
    if (hostWriteFullDisk(failure)) return {false, dosErrShortWrite};
    return {false, failure == EIO ? dosErrWriteFault : errorFromHost(failure, false)};
}

DosResult hostCreateOutput(HostOutputs& o, const char* path, uint32_t destinationLength, DosOutputMode mode) {
    o.taken = false;
    o.metLink = false;
    uint16_t handle = freeHandle();
    if (handle == handleLimit) return {false, dosErrTooManyOpenFiles};
    const char* relative = path + destinationLength;
    size_t length = std::strlen(relative);
    // A name that ends in a separator (or is empty) names no file.
    if (length == 0 || relative[length - 1] == '/') return {false, dosErrPathNotFound};
    int err = openOutputTree(o, path, destinationLength);
    HostFile made = freeFile;
    if (err == 0) err = hostTreePlaceOutput(o.tree, relative, made.made);
    if (err != 0) {
        o.metLink = err == ELOOP;
        return {false, errorFromHost(err, true)};
    }

    // One look at the name tells what is there, without following a link or
    // opening a pipe or a device.
    HostTreeFound found = hostTreeFind(made.made.dir, made.made.leaf);
    uint16_t refusal = 0;
    if (found.standing == hostTreeUnknown) {
        refusal = errorFromHost(errno, true);
    } else if (found.standing != hostTreeNothing && mode == dosOutputNew) {
        refusal = dosErrFileExists;
    } else if (!hostTreeGivesWay(found, mode == dosOutputReplaceRecorded)) {
        // The bits of a read-only file are tested because the host would
        // let root write it.
        refusal = dosErrAccessDenied;
    }
    if (refusal != 0) {
        hostTreeDropOutput(made.made);
        return {false, refusal};
    }
    made.output = true;
    made.replacing = found.standing != hostTreeNothing;
    made.outputs = &o;
    // A file written ahead is taken as it stands, its bytes in place.
    int ahead = takeOffer(o, made.made);
    if (ahead >= 0) {
        made.made.fd = ahead;
        made.position = static_cast<int64_t>(o.offeredSize);
    }
    err = ahead >= 0 ? 0 : hostTreeOpenUnnamedOutput(o.tree, made.made, 0666);
    if (err == EOPNOTSUPP) {
        // A temporary name becomes the interrupt's cleanup in the same step.
        HostSignalsHeld held;
        err = hostTreeOpenOutput(o.tree, made.made, 0666);
        if (err == 0 && made.made.temporary[0] != 0) hostArmCleanup(made.made.dir, made.made.temporary);
    }
    if (err != 0) {
        hostTreeDropOutput(made.made);
        return {false, errorFromHost(err, true)};
    }
    made.fd = made.made.fd;
    if (found.standing == hostTreeWritableFile || found.standing == hostTreeReadOnlyFile) {
        // The owner and group too, as far as we may give the file away, as
        // when a file is written over in place; then the bits, which a
        // change of owner may have cleared.
        if (fchown(made.fd, found.owner, found.group) != 0 && fchown(made.fd, static_cast<uid_t>(-1), found.group) != 0) {
        }
        fchmod(made.fd, found.mode & 0777u);
    }
    handles.files[handle] = made;
    return {true, handle};
}

bool hostOutputMetLink(const HostOutputs& o) { return o.metLink; }

const HostTree* hostOutputTree(HostOutputs& o, const char* destPrefix) {
    int err = openOutputTree(o, destPrefix, static_cast<uint32_t>(std::strlen(destPrefix)));
    if (err == 0) return &o.tree;
    errno = err;
    return nullptr;
}

DosResult dosKeepOutput(uint16_t handle) {
    HostFile* f = fileFor(handle);
    if (f == nullptr || !f->output) return {false, dosErrInvalidHandle};
    settleOutput(*f);
    int failure = f->pendingError;
    if (failure != 0) {
        dosDropOutput(handle);
        return {false, failure == EIO ? dosErrWriteFault : errorFromHost(failure, true)};
    }
    if (f->made.temporary[0] != 0) {
        // No interrupt between the link and the cleanup's disarming.
        HostSignalsHeld held;
        failure = hostTreeKeepOutput(f->outputs->tree, f->made, f->replacing);
        hostArmCleanup(-1, nullptr);
    } else {
        failure = hostTreeKeepOutput(f->outputs->tree, f->made, f->replacing);
    }
    f->outputs->metLink = failure == ELOOP;
    releaseOutput(*f);
    if (failure == 0) return {true, 0};
    return {false, errorFromHost(failure, true)};
}

void dosDropOutput(uint16_t handle) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    if (f->output && f->made.temporary[0] != 0) {
        HostSignalsHeld held;
        hostTreeDropOutput(f->made);
        hostArmCleanup(-1, nullptr);
    }
    releaseOutput(*f);
}

DosResult dosRead(uint16_t handle, void* buffer, uint16_t count) {
    ++handles.counters.readCalls;
    HostFile* f = fileFor(handle);
    if (f == nullptr) return {false, dosErrInvalidHandle};
    const PlatformConfig& config = platformConfig();
    if (config.readFaultAfter >= 0 && handles.bytesRead + count > config.readFaultAfter) {
        return {false, dosErrReadFault};
    }
    if (config.readPauseAfter >= 0 && handles.bytesRead + count > config.readPauseAfter &&
        config.readPauseUntil != nullptr) {
        while (access(config.readPauseUntil, F_OK) != 0) usleep(10000);
    }
    // A DOS file ends at the last 32-bit position: nothing behind it is read,
    // so the position a read leaves is always one a seek can name again.
    if (f->position + count > 0xFFFFFFFFLL) {
        count = static_cast<uint16_t>(f->position < 0xFFFFFFFFLL ? 0xFFFFFFFFLL - f->position : 0);
    }
    ssize_t n = readAt(*f, static_cast<uint8_t*>(buffer), count);
    if (n < 0) return {false, errno == EIO ? dosErrReadFault : errorFromHost(errno, false)};
    f->position += n;
    handles.bytesRead += n;
    handles.counters.bytesRead += static_cast<uint64_t>(n);
    return {true, static_cast<uint16_t>(n)};
}

DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return {false, dosErrInvalidHandle};
    if (f->readOnly) return {false, dosErrAccessDenied};
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // A file that ends within its first block is written straight out, as
    // is a first write: a reservation would cost more calls than it saves.
    if (f->output && !f->writeThrough && f->writes++ > 0 && f->position + count > writeBlockSize) {
        // A block waits only for writes that follow on from it.
        int failure = 0;
        if (f->pendingFill > 0 &&
            (f->pendingStart + f->pendingFill != f->position || f->pendingFill + count > writeBlockSize))
            failure = flushPending(*f);
        if (failure == 0 && f->pending == nullptr) f->pending = static_cast<uint8_t*>(std::malloc(writeBlockSize));
        if (failure == 0 && f->pending != nullptr &&
            (f->position + count <= f->reservedEnd || reserveUpTo(*f, f->position + count))) {
            if (f->pendingFill == 0) f->pendingStart = f->position;
            std::memcpy(f->pending + f->pendingFill, bytes, count);
            f->pendingFill += count;
            f->position += count;
            return {true, count};
        }
        if (failure == 0) failure = flushPending(*f);
        f->writeThrough = true;
        if (failure != 0) return {false, failure == EIO ? dosErrWriteFault : errorFromHost(failure, false)};
    }
    uint32_t done = 0;
    if (!hostWriteAllAt(f->fd, bytes, count, f->position, done)) {
        // A full disk or a size limit is a short write, as on DOS.
        if (!hostWriteFullDisk(errno) && done == 0)
            return {false, errno == EIO ? dosErrWriteFault : errorFromHost(errno, false)};
    }
    f->position += done;
    return {true, static_cast<uint16_t>(done)};
}

HostWrote hostWriteWide(uint16_t handle, const void* buffer, uint32_t count) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return {false, dosErrInvalidHandle, 0};
    if (f->readOnly) return {false, dosErrAccessDenied, 0};
    // What waits in a block goes first, and nothing waits after this.
    int failure = flushPending(*f);
    f->writeThrough = true;
    if (failure != 0) return {false, failure == EIO ? dosErrWriteFault : errorFromHost(failure, false), 0};
    uint32_t done = 0;
    if (!hostWriteAllAt(f->fd, buffer, count, f->position, done)) {
        // A full disk or a size limit is a short write, as on DOS.
        if (!hostWriteFullDisk(errno) && done == 0)
            return {false, errno == EIO ? dosErrWriteFault : errorFromHost(errno, false), 0};
    }
    f->position += done;
    return {true, 0, done};
}

uint32_t dosSeek(uint16_t handle, int32_t offset, DosSeekMethod method) {
    ++handles.counters.seekCalls;
    HostFile* f = fileFor(handle);
    if (f == nullptr) return 0;
    int64_t base = 0;
    if (method == dosSeekFromCurrent) base = f->position;
    if (method == dosSeekFromEnd) {
        flushPending(*f);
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
    if (f != nullptr) flushPending(*f);
    if (f == nullptr || fstat(f->fd, &st) != 0) return 0;
    return st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

void dosClose(uint16_t handle) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    if (f->output) {
        dosDropOutput(handle);
        return;
    }
    releaseOutput(*f);
}

int64_t hostSecondsOfDosTime(uint16_t date, uint16_t time) {
    // The time zone is read once per process: without TZ the C library
    // looks at /etc/localtime again on every conversion, with it set to that
    // same file only once.
    bool& zoneRead = handles.zoneRead;
    if (!zoneRead) {
        if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
        tzset();
        zoneRead = true;
    }
    DosDateTime d = unpackDosDateTime(date, time);
    struct tm t {};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = d.hours;
    t.tm_min = d.minutes;
    t.tm_sec = d.seconds;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    int64_t when = hostSecondsOfDosTime(date, time);
    if (when == -1) return;
    if (f->output) settleOutput(*f);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(f->fd, times);
}

bool dosIsDirectory(const char* path) {
    char host[4096];
    struct stat st;
    return dosHostPath(path, host, sizeof host) && stat(host, &st) == 0 && S_ISDIR(st.st_mode);
}

bool dosArchiveName(const char* dosName, char* hostName, uint32_t size) {
    uint32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(dosName); *p; ++p) {
        // Below 0x80 code page 437 is ASCII; above it, each character's UTF-8.
        const char* bytes = *p < 0x80 ? nullptr : hostCp437Utf8(*p);
        uint32_t count = bytes == nullptr ? 1 : static_cast<uint32_t>(std::strlen(bytes));
        if (n + count + 1 > size) return false;
        if (bytes == nullptr) {
            hostName[n++] = static_cast<char>(*p);
        } else {
            std::memcpy(hostName + n, bytes, count);
            n += count;
        }
    }
    if (n + 1 > size) return false;
    hostName[n] = 0;
    return true;
}

PlatformCounters& platformCounters() { return handles.counters; }

void platformResetFilesForTests() {
    prepareFiles();
    for (uint16_t h = firstFileHandle; h < handleLimit; ++h) dosClose(h);
    handles.bytesRead = 0;
    handles.counters = PlatformCounters{0, 0, 0};
}

void hostFinishOutput(uint16_t handle, const HostAttributes& attributes) {
    HostFile* f = fileFor(handle);
    if (f == nullptr) return;
    // The writes still held would move the time again.
    if (f->output) settleOutput(*f);
    hostTreeFinishFile(f->fd, attributes);
}
