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
