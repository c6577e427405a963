// list and test for an archive that carries host records: one line per file,
// directory and link under its Unix name.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "pack/unix_items.h"

// Type and permission bits, size, local time and name (a link's target
// behind "->"); with `verbose` also the 8.3 entries that hold each file. A
// file's entry comments follow its line, through `showComment`.
void emitUnixListing(const ReadArchive& archive, const UnixTree& tree, bool verbose,
                     const std::function<void(const std::string&)>& showComment);
// One verdict line per item, "OK" or "FAILED" with the reason; the number
// that failed.
size_t testUnixItems(const ReadArchive& archive, const UnixTree& tree);
