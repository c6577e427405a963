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
    uint32_t mtimeNanoseconds = 0;
    uint16_t mode = 0644;           // permission bits
};

// A directory below an argument, or a symbolic link kept as a link: what a
// host record carries for things that are not files.
struct InputTreeEntry {
    bool isLink;
    std::string hostPath;
    std::vector<std::string> dirs;  // the directory it lies in, relative to its argument
    std::string name;
    std::string target;             // of a link
    uint16_t mode;
    time_t mtime;
    uint32_t mtimeNanoseconds;
};

struct WalkOptions {
    bool recursive = false;
    bool keepLinks = false;  // a symbolic link is kept as a link, not followed
    // Left out without a word: each name's path below its argument (an
    // argument by its own name) as name_pattern.h's excludedByPatterns sees it.
    std::vector<std::string> excludes;
};

struct WalkResult {
    std::vector<InputFile> files;
    // With keepLinks: the directories below the arguments and the links, each
    // after everything inside it (so a directory comes after its contents).
    std::vector<InputTreeEntry> tree;
    std::vector<std::string> errors;    // "PATH: REASON", one per input that refuses the run
    std::vector<std::string> warnings;  // "PATH: REASON; skipped", one per input left out
    std::vector<std::string> notes;     // "PATH: REASON; skipped": left out on purpose (the output itself)
};

// Every regular file named or found, in argument order and, below a
// directory, in byte order of the names; with keepLinks every link kept as a
// link and every directory below an argument too. A file the size limit
// refuses is an error. A name that is gone or cannot be read, a directory
// without -r, a directory loop and anything that is neither file, directory
// nor kept link are left out with a warning. The file `skipDev`/`skipIno`
// (the output being replaced) is left out with a note.
WalkResult collectInputs(const std::vector<std::string>& args, const WalkOptions& options, dev_t skipDev, ino_t skipIno);
// The note for an input that is the output itself.
std::string outputSkippedNote(const std::string& path);
