// Console output, the yes/no question, error reporting and the exit status.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// The exit status; only ever raised.
extern uint8_t exitCode;
void raiseExitCode(uint8_t atLeast);

void printText(const char* text);
void printLine(const char* text);
// The decimal digits of value and a NUL; the buffer holds at least 11 bytes.
void formatDecimal(uint32_t value, char* buffer);
void printDecimal(uint32_t value);
// 1 for yes, 0 for no. Input that has ended answers no.
uint16_t askYesNo();

void reportDosError(uint16_t code);
void reportNoMemory();
constexpr uint16_t noHandle = 0xFFFF;
// The handle of a successful open or create, or noHandle after reporting.
uint16_t checkOpenResult(DosResult outcome, const char* path);
