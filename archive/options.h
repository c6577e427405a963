// The switches of the command line. Set once by start-up before any file is
// touched; read by the extended-record reader (the "Continue?" question) and
// by the output-file creation (overwriting, stored paths).
#pragma once
#include <cstdint>

struct Options {
    uint8_t overwriteAll;  // /W
    uint8_t restorePaths;  // /P
    uint8_t noPause;       // /N
};
extern Options options;
