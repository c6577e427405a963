// The lines of list for an archive that carries host records: one line per
// file, directory and link under its Unix name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/unix_items.h"

// The column titles; with `verbose` a column of `dosWidth` for the 8.3
// entries that hold each file.
std::string unixListingHeader(bool verbose, size_t dosWidth);
// Type and permission bits, size, local time and name (a link's target
// behind "->"), and why it is refused; with `verbose` the 8.3 entries
// (`entries`) that hold a file.
std::string unixListingLine(const UnixItem& item, bool verbose, const std::string& entries, size_t dosWidth);
std::string unixListingTotal(uint64_t items, uint64_t bytes);
// The width of a name that is UTF-8: its characters.
size_t textWidth(const std::string& text);
