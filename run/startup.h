// Start-up, the command line and the exit status.
#pragma once
#include <cstdint>

#include "archive/options.h"
#include "platform/dos.h"

// Empty, or the last destination token ending in a backslash or a colon.
// 80 bytes on DOS; a host may take longer paths.
extern char destPrefix[dosPathCapacity];

// What the run is to do: extract, or (on a host, --list and --test) show or
// check the archive and write nothing.
enum class RunMode : uint8_t { extract, list, test };
extern RunMode runMode;

// Fills Options, destPrefix and runMode. Notes, without acting on them yet, whether
// the usage text was asked for and the first word that is a mistake.
void parseCommandLine();
// The whole program: parses the command tail, runs the extraction and ends
// the process with the exit status.
[[noreturn]] void programEntry();
