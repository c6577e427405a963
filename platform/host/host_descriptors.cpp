#include "platform/host_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int hostOpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

int hostOpenDirectory(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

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

bool hostDeviceOf(int fd, uint64_t& device) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    device = st.st_dev;
    return true;
}
