// What the host layer's files share among themselves, beyond the DOS
// services: the code page 437 glyphs, the console's held output, the
// terminal's modes and the interrupt's cleanup.
#pragma once
#include <cstdint>
#include <csignal>

// The UTF-8 of a code page 437 character.
const char* hostCp437Utf8(uint8_t ch);

// The console output held so far, written out from a signal handler.
void hostFlushConsoleAtSignal();
// The terminal in the mode the run needs while it is in the foreground (one
// key at a time, no echo); dosRestoreTerminal puts it back.
void hostPrepareTerminal();
void hostEnterRunMode();

// The file that an interrupt must remove (a named temporary output, `name`
// in the directory `dir`), or none (nullptr). Called with the signals held.
void hostArmCleanup(int dir, const char* name);

// Holds the signals that end or stop the process for as long as it lives,
// so that steps which must not be parted (a create and the arming of its
// cleanup, a link and a rename) are not.
struct HostSignalsHeld {
    sigset_t previous;
    HostSignalsHeld();
    ~HostSignalsHeld();
    HostSignalsHeld(const HostSignalsHeld&) = delete;
    HostSignalsHeld& operator=(const HostSignalsHeld&) = delete;
};
