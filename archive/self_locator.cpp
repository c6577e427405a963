#include "archive/self_locator.h"

namespace {

constexpr uint8_t unmask(int i) {
    return static_cast<uint8_t>(selfLocatorSignatureMasked[i] ^ selfLocatorSignatureMask);
}

struct LocatorBlock {
    uint8_t signature[16];
    SelfLocator locator;
};

// Written once, in the program file, by the binding step; the program only
// reads it. It must stay in initialised data, so it is neither const nor
// zero-filled.
#pragma pack(push, 1)
[[gnu::used]] LocatorBlock locatorBlock = {
    {unmask(0), unmask(1), unmask(2), unmask(3), unmask(4), unmask(5), unmask(6), unmask(7), unmask(8),
     unmask(9), unmask(10), unmask(11), unmask(12), unmask(13), unmask(14), unmask(15)},
    {unboundArchiveOffset, "WLX.EXE"},
};
#pragma pack(pop)

}  // namespace

SelfLocator& selfLocator = locatorBlock.locator;
