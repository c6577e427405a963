// wlxpack: makes archives and self-extractors.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/bind.h"

namespace {

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    if (!ok) error = "read error";
    std::fclose(f);
    return ok;
}

int usage() {
    std::fprintf(stderr, "usage: wlxpack bind ARCHIVE OUTPUT [--stub EXTRACTOR]\n");
    return 2;
}

int bindVerb(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string stubPath = defaultStubPath();
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stub") {
            if (++i == argc) return usage();
            stubPath = argv[i];
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usage();
    std::vector<uint8_t> stub, archive;
    std::string error, warning;
    if (!readWholeFile(positional[0], archive, error)) {
        std::fprintf(stderr, "wlxpack: %s: %s\n", positional[0].c_str(), error.c_str());
        return 1;
    }
    if (!readWholeFile(stubPath, stub, error)) {
        std::fprintf(stderr, "wlxpack: %s: %s\n", stubPath.c_str(), error.c_str());
        return 1;
    }
    error = bindArchive(stub, archive, positional[1], warning);
    if (!warning.empty()) std::fprintf(stderr, "wlxpack: warning: %s\n", warning.c_str());
    if (!error.empty()) {
        std::fprintf(stderr, "wlxpack: %s: %s\n", positional[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string verb = argv[1];
    if (verb == "bind") return bindVerb(argc - 2, argv + 2);
    return usage();
}
