// Console output, the yes/no question, error reporting and the exit status.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// The exit status, which the run holds (its `status`) and these services
// raise; only ever raised. 0 when everything was extracted (or the user
// declined); 1 when an entry was not extracted as the archive describes it
// (a damaged header or record, a CRC mismatch, an unsupported method, an
// unsafe name, a file that could not be opened, a question left unanswered);
// 2 when memory ran short; 3 for a command-line error or a program with no
// archive; 7 after a DOS error.
constexpr uint8_t exitCommandLine = 3;
void raiseExitCode(uint8_t& status, uint8_t atLeast);

void printText(const char* text);
void printLine(const char* text);
// A path whose first `typed` bytes are the destination as the user typed it
// (on a Unix host text in the host's own characters, not code page 437) and
// the rest the archive's bytes.
void printPath(const char* path, uint32_t typed);
// Whether an entry shows its progress bar, drawn and passed over with
// backspaces: always on DOS; on a host unless the console writes text lines
// (the output of an archive with host records to a pipe or a file).
bool consoleDrawsBar();
// The decimal digits of value and a NUL; the buffer holds at least 11 bytes.
void formatDecimal(uint32_t value, char* buffer);
void printDecimal(uint32_t value);
// 1 for yes, 0 for no. Input that has ended answers no and raises the exit
// status to 1.
uint16_t askYesNo(uint8_t& status);

void reportDosError(uint8_t& status, uint16_t code);
void reportNoMemory(uint8_t& status);
// The handle of a successful open or create, or noHandle after reporting
// ("Could not open " raises the exit status to 1). The path is shown as
// printPath shows it.
uint16_t checkOpenResult(uint8_t& status, DosResult outcome, const char* path, uint32_t typed = 0);
