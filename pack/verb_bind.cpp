// wlxpack bind ARCHIVE OUTPUT [--stub EXTRACTOR | --dos]
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pack/archive_check.h"
#include "pack/archive_locator.h"
#include "pack/bind.h"
#include "pack/cli.h"
#include "pack/output_sink.h"

namespace {

// Copies the archive from `from` on to the sink, in pieces. Empty on success.
std::string copyArchive(const std::string& path, uint32_t from, OutputSink& sink) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::vector<uint8_t> buffer(1 << 18);
    off_t at = from;
    for (;;) {
        ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = std::strerror(errno);
            close(fd);
            return why;
        }
        if (n == 0) break;
        sinkWrite(sink, buffer.data(), static_cast<size_t>(n));
        at += n;
    }
    close(fd);
    return "";
}

// Why `archive` would fail test, in one phrase; empty when it passes.
std::string archiveDamage(const std::string& archive) {
    std::string first;
    ArchiveCheck check = checkArchive(archive, [&first](const std::string& line, bool fault) {
        if (fault && first.empty()) first = line.substr(line.find_first_not_of(' ', 7));
    });
    if (!check.error.empty()) return "damaged: " + check.error;
    if (checkPassed(check)) return "";
    return "damaged: " + first + " (" + checkSummary(check) + ")";
}

}  // namespace

int bindVerb(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string stubPath = defaultStubPath();
    bool force = false;
    CommandLine line;
    line.verb = "bind";
    line.options = stubOptions("bind", stubPath);
    line.options.push_back({'f', "force", false, setTo(force, true)});
    line.positional = collectInto(positional);
    int status = parseCommandLine(line, argc, argv);
    if (status != goOn) return status;
    if (positional.size() != 2) return usageError("bind", "bind needs ARCHIVE and OUTPUT");
    const std::string& archive = positional[0];
    const std::string& output = positional[1];
    // A self-extractor's archive can be bound again: the part behind its
    // extractor is copied.
    uint32_t offset;
    std::string error = locateBindable(archive, offset);
    if (!error.empty()) {
        reportError(archive, error);
        return exitUsage;
    }
    error = outputRefusal(output, force);
    if (!error.empty()) {
        reportError(output, error);
        return exitUsage;
    }
    // What test would fail is not bound silently: a self-extractor of a
    // damaged archive unpacks part of it and reports the rest to whoever
    // receives it.
    std::string damage = archiveDamage(archive);
    if (!damage.empty() && !force) {
        reportError(archive, damage + "; not bound (--force binds it as it is)");
        return exitUsage;
    }
    std::vector<uint8_t> stub;
    if (!readWholeFile(stubPath, stub, error)) {
        reportError(stubPath, error);
        return exitUsage;
    }
    std::string warning;
    error = patchStub(stub, output, warning);
    if (!error.empty()) {
        reportError(stubPath, error);
        return exitUsage;
    }
    OutputSink sink;
    error = openSink(sink, output);
    if (error.empty()) {
        sinkWrite(sink, stub.data(), stub.size());
        error = copyArchive(archive, offset, sink);
        if (!error.empty()) {
            abandonSink(sink);
            reportError(archive, error);
            return exitUsage;
        }
        error = finishSink(sink, true);
    }
    if (!error.empty()) {
        reportError(output, error);
        return exitUsage;
    }
    if (!warning.empty()) reportNote("note: " + warning);
    if (!damage.empty()) {
        reportNote("warning: " + archive + ": " + damage + "; bound as it is");
        return exitFailed;
    }
    return exitOk;
}
