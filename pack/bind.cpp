#include "pack/bind.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/records.h"
#include "archive/self_locator.h"
#include "pack/cp437.h"
#include "pack/dos_names.h"
#include "pack/dos_program.h"

LocatorSearch findSelfLocator(const std::vector<uint8_t>& program) {
    uint8_t sig[sizeof selfLocatorSignatureMasked];
    for (size_t i = 0; i < sizeof sig; ++i) sig[i] = selfLocatorSignatureMasked[i] ^ selfLocatorSignatureMask;
    size_t found = 0, count = 0;
    if (program.size() >= sizeof sig + sizeof(SelfLocator)) {
        size_t last = program.size() - sizeof sig - sizeof(SelfLocator);
        for (size_t i = 0; i <= last; ++i) {
            if (program[i] == sig[0] && std::memcmp(&program[i], sig, sizeof sig) == 0) {
                found = i + sizeof sig;
                ++count;
            }
        }
    }
    if (count == 0) return {false, 0, "no self-locator record found: not a wlx extractor"};
    if (count > 1) return {false, 0, "more than one self-locator record found"};
    return {true, found, ""};
}

namespace {

// The size of an MZ program's file as its header declares it (the load
// image with the header), or 0 when the stub is no MZ program (whose header
// takes 28 bytes at least).
uint64_t mzFileSize(const std::vector<uint8_t>& stub) {
    return stub.size() < 28 ? 0 : mzDeclaredSize(stub.data(), stub.size());
}

}  // namespace

std::string patchStub(std::vector<uint8_t>& stub, const std::string& outputPath, std::string& warning) {
    LocatorSearch where = findSelfLocator(stub);
    if (!where.found) return where.error;
    if (stub.size() > 0xFFFFFFFFu) return "extractor too large";
    uint64_t declared = mzFileSize(stub);
    if (declared != 0 && declared != stub.size()) {
        return "DOS extractor whose file is not its load image (" + std::to_string(stub.size()) + " bytes, " +
               std::to_string(declared) + " declared): already bound?";
    }

    std::string base = outputPath.substr(outputPath.find_last_of('/') + 1);
    DosName own = toDosName(base);
    if (own.changed) warning = "'" + base + "' has no 8.3 form; its own name is recorded as " + dosTextAsUtf8(own.name);

    SelfLocator locator{};
    locator.archiveOffset = static_cast<uint32_t>(stub.size());
    std::memcpy(locator.ownName, own.name.data(), own.name.size() < entryNameLimit ? own.name.size() : entryNameLimit);
    std::memcpy(&stub[where.offset], &locator, sizeof locator);
    return "";
}

namespace {

// The first of the candidates, relative to this program's directory, that is
// a regular file; the first candidate when none is.
std::string besideThisProgram(std::initializer_list<const char*> candidates) {
    char self[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
    if (n <= 0) return *candidates.begin();
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    struct stat st;
    for (const char* candidate : candidates) {
        std::string p = dir + candidate;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
    }
    return dir + *candidates.begin();
}

}  // namespace

// Installed side by side, or in the build tree below run/.
std::string defaultStubPath() { return besideThisProgram({"wlx", "../run/wlx", "../libexec/wlx/wlx"}); }

// Beside wlxpack, in the build tree's dos/, or installed in share/wlx/.
std::string defaultDosStubPath() {
    return besideThisProgram({"WLXDOS.EXE", "../dos/WLXDOS.EXE", "../share/wlx/WLXDOS.EXE"});
}
