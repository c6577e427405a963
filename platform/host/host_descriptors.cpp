/*
 * Wraps the host's descriptor calls; reads, writes and copies retry when a signal interrupts them.
 * hostReadAt and hostWriteAt may move fewer bytes than asked, while the whole-transfer functions
 * loop until done. Failures are left in errno, except that hostWriteAll and hostCopyWhole return
 * the error number, 0 for success.
 */
#include "platform/host_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

int hostOpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

int hostOpenDirectory(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The file has no name until it is linked; dir only picks its file system.
int hostOpenUnnamedFile(int dir) { return openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }

void hostCloseDescriptor(int fd) { close(fd); }

int64_t hostReadAt(int fd, void* into, uint32_t count, uint64_t offset) {
    ssize_t n;
    do n = pread(fd, into, count, static_cast<off_t>(offset)); while (n < 0 && errno == EINTR);
    return n;
}

int64_t hostWriteAt(int fd, const void* bytes, uint32_t count, uint64_t offset) {
    ssize_t n;
    do n = pwrite(fd, bytes, count, static_cast<off_t>(offset)); while (n < 0 && errno == EINTR);
    return n;
}

int hostWriteAll(int fd, const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this a write that takes nothing would loop for ever.
        if (n == 0) return ENOSPC;
        from += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

// On failure done still counts what went out: 4 of 10 bytes before an error leaves 4.
bool hostWriteAllAt(int fd, const void* bytes, uint32_t count, uint64_t offset, uint32_t& done) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    done = 0;
    while (done < count) {
        int64_t n = hostWriteAt(fd, from + done, count - done, offset + done);
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Reads from offset 0 whatever from's own position. *at advances after each chunk, so it stays
// right on failure; a null at uses and moves to's own position.
int hostCopyWhole(int from, int to, int64_t* at) {
    loff_t read = 0;
    for (;;) {
        loff_t written = at != nullptr ? *at : 0;
        ssize_t n = copy_file_range(from, &read, to, at != nullptr ? &written : nullptr, 1u << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (at != nullptr) *at = written;
    }
}

bool hostWriteFullDisk(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT; }

bool hostDeviceOf(int fd, uint64_t& device) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    device = st.st_dev;
    return true;
}
