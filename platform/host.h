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

// A write wider than the DOS service's 16-bit count, for a caller that
// hands over large pieces itself: `count` bytes at the handle's position in
// one host write, past the blocks that gather small writes. Ok with the
// bytes written (fewer on a full disk or at a size limit), or not ok with
// a DOS error code, as dosWrite.
struct HostWrote {
    bool ok;
    uint16_t code;
    uint32_t count;
};
HostWrote hostWriteWide(uint16_t handle, const void* buffer, uint32_t count);
