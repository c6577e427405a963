// Start-up, the command line and the exit status.
#pragma once
#include <cstdint>

struct Options {
    uint8_t overwriteAll;  // /W
    uint8_t restorePaths;  // /P
    uint8_t noPause;       // /N
};
extern Options options;
// Empty, or the last destination token ending in a backslash or a colon.
extern char destPrefix[80];
// The last destination token did not fit in destPrefix; every entry then
// fails as a path that cannot be made.
extern uint8_t destPrefixTooLong;

void parseCommandLine();
// The whole program: parses the command tail, runs the extraction and ends
// the process with the exit status.
[[noreturn]] void programEntry();
