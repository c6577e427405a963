// The files that a create run packs: the arguments, and with -r the files
// below each directory argument.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

struct InputFile {
    std::string hostPath;           // to open it by
    std::vector<std::string> dirs;  // its directory, relative to the argument it came from
    std::string name;               // its host file name
    uint64_t size;
    time_t mtime;
};

struct WalkResult {
    std::vector<InputFile> files;
    std::vector<std::string> errors;    // "PATH: REASON", one per input that refuses the run
    std::vector<std::string> warnings;  // "PATH: REASON; skipped", one per input left out
};

// Every regular file named or found, in argument order and, below a
// directory, in byte order of the names. A file the size limit refuses is an
// error. A name that is gone or cannot be read, a directory without -r, a
// directory loop and anything that is neither file nor directory are left
// out with a warning. The file `skipDev`/`skipIno` (the output being
// replaced) is left out.
WalkResult collectInputs(const std::vector<std::string>& args, bool recursive, dev_t skipDev, ino_t skipIno);
