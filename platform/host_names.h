// Host-only services for the entries that host records describe: their
// names are UTF-8 text rather than code page 437 bytes, and their files take
// the permission bits and the time the records give. The DOS build has none
// of them and never calls them.
#pragma once
#include <cstdint>

// Prints a name from a host record: on a terminal as UTF-8 text, with
// control characters shown as stand-ins (and, on a terminal that is not
// UTF-8, every other byte above ASCII as '?'); on a pipe its bytes as they
// are.
void hostPrintName(const char* name, uint32_t length);

// The permission bits (already under the umask) and the modification time
// that an output file takes when it is kept, in place of the rules for DOS
// entries.
void hostSetOutputMode(uint16_t handle, uint16_t mode);
void hostSetOutputTime(uint16_t handle, int64_t seconds, uint32_t nanoseconds);
