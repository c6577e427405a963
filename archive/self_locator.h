// The program's own SelfLocator record, and the signature by which the
// binding step finds it in the built program.
#pragma once
#include <cstdint>

#include "archive/records.h"

// The 16 bytes that stand directly in front of the record in the program
// file, kept here exclusive-or 0xA5: so the signature itself appears in the
// built program once, in the record's data, and not again wherever this
// constant is (debug information, the packer).
constexpr uint8_t selfLocatorSignatureMask = 0xA5;
constexpr uint8_t selfLocatorSignatureMasked[16] = {0xF2, 0xE9, 0xFD, 0x84, 0x28, 0x9E, 0x63, 0xBC,
                                                    0xFB, 0x07, 0xD1, 0xAA, 0x44, 0xC3, 0x8E, 0x35};

extern SelfLocator& selfLocator;
// The offset a program holds until an archive is bound to it.
constexpr uint32_t unboundArchiveOffset = 0xFFFFFFFFu;
