// What the host layer's files share among themselves, beyond the DOS
// services: the code page 437 glyphs, the console's held output, the
// terminal's modes and the signals' cleanup.
#pragma once
#include <cstdint>

#include "platform/host_signals.h"

// The UTF-8 of a code page 437 character.
const char* hostCp437Utf8(uint8_t ch);

// The console output held so far, written out from a signal handler.
void hostFlushConsoleAtSignal();
// The terminal in the mode the run needs while it is in the foreground (one
// key at a time, no echo); dosRestoreTerminal puts it back.
void hostPrepareTerminal();
void hostEnterRunMode();
