#include "pack/output_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host_descriptors.h"
#include "platform/host_signals.h"

std::string openSink(OutputSink& sink, const std::string& output) {
    sink.output = output;
    std::vector<char> name(output.begin(), output.end());
    const char suffix[] = ".wlxtmp.XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    // Signals wait while the temporary file is made and its cleanup armed:
    // one that came between the two would leave the file behind.
    int made = 0;
    {
        HostSignalsHeld held;
        sink.fd = mkostemp(name.data(), O_CLOEXEC);
        made = errno;
        if (sink.fd >= 0) hostArmCleanup(AT_FDCWD, name.data());
    }
    if (sink.fd < 0) return std::string("cannot write: ") + std::strerror(made);
    sink.temp = name.data();
    sink.error = 0;
    sink.position = 0;
    sink.pending.clear();
    return "";
}

namespace {

constexpr size_t pendingLimit = 1 << 18;

void writeOut(OutputSink& sink, const uint8_t* bytes, size_t count) {
    if (sink.error == 0) sink.error = hostWriteAll(sink.fd, bytes, count);
}

void flushPending(OutputSink& sink) {
    writeOut(sink, sink.pending.data(), sink.pending.size());
    sink.pending.clear();
}

}  // namespace

// Small pieces (headers, small entries) are gathered into one write.
void sinkWrite(OutputSink& sink, const uint8_t* bytes, size_t count) {
    if (sink.pending.size() + count > pendingLimit) flushPending(sink);
    if (count >= pendingLimit) {
        writeOut(sink, bytes, count);
    } else {
        sink.pending.insert(sink.pending.end(), bytes, bytes + count);
    }
    sink.position += count;
}

void sinkPatch(OutputSink& sink, uint64_t at, const uint8_t* bytes, size_t count) {
    flushPending(sink);
    uint32_t done;
    // A patch is a header, far below a write's 32-bit count.
    if (sink.error == 0 && !hostWriteAllAt(sink.fd, bytes, static_cast<uint32_t>(count), at, done)) sink.error = errno;
}

void sinkCutBack(OutputSink& sink, uint64_t at) {
    flushPending(sink);
    if (sink.error != 0) return;
    if (ftruncate(sink.fd, static_cast<off_t>(at)) != 0 || lseek(sink.fd, static_cast<off_t>(at), SEEK_SET) < 0) {
        sink.error = errno;
        return;
    }
    sink.position = at;
}

void abandonSink(OutputSink& sink) {
    if (sink.fd >= 0) close(sink.fd);
    sink.fd = -1;
    hostArmCleanup(-1, nullptr);
    if (!sink.temp.empty()) std::remove(sink.temp.c_str());
    sink.temp.clear();
}

namespace {

// The directory holding `path`, flushed so that the rename into it lasts.
void syncDirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // some filesystems refuse a directory's fsync; the data are safe already
    close(fd);
}

}  // namespace

std::string finishSink(OutputSink& sink, bool executable) {
    flushPending(sink);
    int err = sink.error;
    // The data reach the disk before the rename: a crash soon after must not
    // leave a short file where a good one was.
    if (err == 0 && fsync(sink.fd) != 0 && errno != EINVAL) err = errno;  // EINVAL: a filesystem without syncing
    if (close(sink.fd) != 0 && err == 0) err = errno;
    sink.fd = -1;
    if (err == 0) {
        mode_t mask = umask(0);
        umask(mask);
        chmod(sink.temp.c_str(), (executable ? 0777 : 0666) & ~mask);
        // Renamed and disarmed in one step: a signal between the two would
        // remove whatever took the temporary name since.
        HostSignalsHeld held;
        if (std::rename(sink.temp.c_str(), sink.output.c_str()) != 0) {
            err = errno;
        } else {
            hostArmCleanup(-1, nullptr);
        }
    }
    if (err != 0) {
        abandonSink(sink);
        return std::string("cannot write: ") + std::strerror(err);
    }
    sink.temp.clear();
    syncDirectoryOf(sink.output);
    return "";
}
