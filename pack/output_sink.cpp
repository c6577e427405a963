#include "pack/output_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string openSink(OutputSink& sink, const std::string& output) {
    sink.output = output;
    std::vector<char> name(output.begin(), output.end());
    const char suffix[] = ".wlxtmp.XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    sink.fd = mkstemp(name.data());
    if (sink.fd < 0) return std::string("cannot write: ") + std::strerror(errno);
    sink.temp = name.data();
    sink.error = 0;
    return "";
}

void sinkWrite(OutputSink& sink, const uint8_t* bytes, size_t count) {
    while (count > 0 && sink.error == 0) {
        ssize_t n = write(sink.fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink.error = n < 0 ? errno : ENOSPC;
            break;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

void abandonSink(OutputSink& sink) {
    if (sink.fd >= 0) close(sink.fd);
    sink.fd = -1;
    if (!sink.temp.empty()) std::remove(sink.temp.c_str());
    sink.temp.clear();
}

std::string finishSink(OutputSink& sink, bool executable) {
    int err = sink.error;
    if (close(sink.fd) != 0 && err == 0) err = errno;
    sink.fd = -1;
    if (err == 0) {
        mode_t mask = umask(0);
        umask(mask);
        chmod(sink.temp.c_str(), (executable ? 0777 : 0666) & ~mask);
        if (std::rename(sink.temp.c_str(), sink.output.c_str()) != 0) err = errno;
    }
    if (err != 0) {
        abandonSink(sink);
        return std::string("cannot write: ") + std::strerror(err);
    }
    sink.temp.clear();
    return "";
}
