// The command line of wlxpack create.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "pack/entry_coding.h"

struct CreateOptions {
    bool recursive = false;
    bool paths = true;     // each file below its directory; -j flattens
    bool verbose = false;  // every name shortened for DOS, not only their count
    bool archiveOnly = false;
    bool quiet = false;
    bool force = false;    // replace an OUTPUT that is not one of ours
    bool dosOnly = false;      // no host records: only what a DOS reader knows
    bool dereference = false;  // store what links point at, not the links
    unsigned threads = 0;  // 0: all available cores
    CodingSettings coding;
    bool hasComment = false;
    std::string comment;
    std::string commentFile;
    std::vector<std::pair<std::string, std::string>> entryComments;  // NAME, TEXT
    std::string stub;
    std::string output;
    std::vector<std::string> inputs;
    std::vector<std::string> nameLists;  // -@ and --files-from: files of names ("-": standard input)
    bool nulSeparated = false;           // --null: the lists' names end in NUL, not a line end
    std::vector<std::string> excludes;   // --exclude patterns
};

// -1 when the options are sound, else the exit status: 0 after --help, 2 on
// wrong usage (reported).
int parseCreateOptions(int argc, char** argv, CreateOptions& o);
