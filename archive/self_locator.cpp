#include "archive/self_locator.h"

namespace {

struct LocatorBlock {
    uint8_t signature[16];
    SelfLocator locator;
};

// Written once, in the program file, by the binding step; the program only
// reads it. It must stay in initialised data, so it is neither const nor
// zero-filled.
#pragma pack(push, 1)
[[gnu::used]] LocatorBlock locatorBlock = {
    {0x57, 0x4C, 0x58, 0x21, 0x8D, 0x3B, 0xC6, 0x19, 0x5E, 0xA2, 0x74, 0x0F, 0xE1, 0x66, 0x2B, 0x90},
    {0xFFFFFFFFu, "WLX.EXE"},
};
#pragma pack(pop)

}  // namespace

SelfLocator& selfLocator = locatorBlock.locator;
