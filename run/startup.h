// Start-up, the command line and the exit status.
#pragma once
#include <cstdint>

#include "archive/options.h"

// Empty, or the last destination token ending in a backslash or a colon.
extern char destPrefix[80];

void parseCommandLine();
// The whole program: parses the command tail, runs the extraction and ends
// the process with the exit status.
[[noreturn]] void programEntry();
