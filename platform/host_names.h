// Host-only services for the entries that host records describe: their
// names are UTF-8 text rather than code page 437 bytes, and their files take
// the permission bits and the time the records give. The DOS build has none
// of them and never calls them.
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "platform/host_tree.h"

// Prints a name from a host record: on a terminal as UTF-8 text, with
// control characters shown as stand-ins (and, on a terminal that is not
// UTF-8, every other byte above ASCII as '?'); on a pipe its bytes as they
// are, or, once the console writes text, as valid UTF-8 with stand-ins.
void hostPrintName(const char* name, uint32_t length);

// The program as it was started: its first argument (a path, or the name
// the shell found it by), as tools name themselves in what they print;
// empty when it was started without one.
const char* hostInvokedAs();

// From now on console output that goes to a pipe or a file is text, as Unix
// tools write it: every byte as the UTF-8 of its code page 437 character, a
// line ending in a line feed alone, no backspaces, control characters as
// their pictures. On a terminal nothing changes. For the runs of archives
// that carry host records: their users read logs with Unix tools.
void hostConsoleAsText();
// Whether the console writes text: the progress bar, which lives by
// backspaces, is then left out.
bool hostConsoleWritesText();
// The error of the first write to standard output that failed (0: none).
int hostConsoleWriteError();

// The attributes of its host record that an output file takes when it is
// kept, in place of the rules for DOS entries (hostTreeFinishFile).
void hostFinishOutput(uint16_t handle, const HostAttributes& attributes);

// An entry's output (see dosCreateOutput for the modes and the results),
// made beneath the destination that the first `destinationLength` bytes of
// `path` name in their DOS form: the run's writer opens it (making it) at
// the first output and every later one is resolved from that descriptor.
// What follows is the path below it as a host path ('/' between its parts,
// every other byte as it is). Missing folders on the way are made; none is
// made for a path too long for the host, and no link on the way is
// followed: both fail with 3.
DosResult hostCreateOutput(const char* path, uint32_t destinationLength, DosOutputMode mode);
// Whether the last output that failed to be made or kept met a symbolic
// link on its way.
bool hostOutputMetLink();
// The run's writer itself, on the destination `destPrefix` names (in its
// DOS form), opened (and the destination made) when it is not yet: for the
// folders and links that records describe. Null with errno when the
// destination cannot be opened.
const HostTree* hostOutputTree(const char* destPrefix);
