// list and test for an archive that carries host records: one line per file,
// directory and link under its Unix name.
#pragma once
#include <cstddef>

#include "pack/unix_items.h"

// Type and permission bits, size, local time and name (a link's target
// behind "->"); with `verbose` also the 8.3 entries that hold each file.
void emitUnixListing(const ReadArchive& archive, const UnixTree& tree, bool verbose);
// One verdict line per item, "OK" or "FAILED" with the reason; the number
// that failed.
size_t testUnixItems(const ReadArchive& archive, const UnixTree& tree);
