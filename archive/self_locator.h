// The program's own SelfLocator record, and the signature by which the
// binding step finds it in the built program.
#pragma once
#include <cstdint>

#include "archive/records.h"

// The 16 bytes that stand directly in front of the record in the program file.
constexpr uint8_t selfLocatorSignature[16] = {0x57, 0x4C, 0x58, 0x21, 0x8D, 0x3B, 0xC6, 0x19,
                                              0x5E, 0xA2, 0x74, 0x0F, 0xE1, 0x66, 0x2B, 0x90};

extern SelfLocator& selfLocator;
