// Lists of names to pack, read from a file or standard input (-@,
// --files-from): one name a line, or NUL-separated as find -print0 writes.
#pragma once
#include <string>
#include <vector>

// Appends every name of `source` ("-": standard input) to `names`; empty
// lines and empty names are passed over. A line's own bytes are kept as
// they are (a name may hold blanks). Empty string on success, else why not.
// A pipe is read as a stream; a device, a directory or a socket is refused.
std::string readNameList(const std::string& source, bool nulSeparated, std::vector<std::string>& names);
