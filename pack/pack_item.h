// One entry on its way through a create run: where its bytes come from, what
// the archive calls it, and what the chain says about it. The walk and the
// plan make the items; the pipeline packs and writes them in order.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct PackItem {
    std::string hostPath;    // the file its bytes are read from, as named in messages
    uint64_t offset = 0;     // the part of the file this entry holds
    uint64_t length = 0;     // as the walk found it
    uint64_t fileSize = 0;   // the whole file's, as the walk found it
    bool fromBytes = false;  // the entry holds `bytes`, not the file's contents
    std::string bytes;
    time_t mtime = 0;
    std::string dosName;
    ChainEntry chain;        // stored path, comments, further records
};
