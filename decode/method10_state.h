// The method-10 layout of the shared decoder work area, and the limits of the
// format that the encoder mirrors.
#pragma once
#include <cstdint>

namespace Method10 {

constexpr uint16_t kHighestSlot = 7935;   // string codes are 1 ... 7935
constexpr uint16_t kTableSize = 7936;     // index 0 of the tables is never used
constexpr uint16_t kStackSize = 7936;     // 7,935 suffixes and the closing literal
constexpr uint16_t kHistorySize = 500;    // recent codes that choose the mode
constexpr int16_t kPlainModeCount = 375;  // string codes among them for plain mode
constexpr uint8_t kRunMarker = 0x90;

#pragma pack(push, 1)
struct Method10WorkArea {
    uint8_t codeWidth;
    uint16_t widthLimit;
    uint8_t flaggedMode;
    uint16_t highestCode;
    uint16_t firstByte;
    int16_t previousCode;
    int16_t currentCode;
    uint16_t scanPosition;
    uint16_t stackDepth;
    int16_t stringCodeCount;
    int16_t historyPosition;
    uint16_t runPending;
    uint16_t runLeft;
    uint16_t lastByte;
    uint16_t bitPosition;
    uint16_t flagBit;
    uint16_t bitsWanted;
    uint16_t resumePoint;
    // The stack grows downwards: its bottom is the last element, so the
    // string of a code lies in reading order from the top to the end.
    uint8_t expansionStack[kStackSize];
    int16_t prefixTable[kTableSize];
    uint8_t suffixTable[kTableSize];
    uint8_t ageTable[kTableSize];
    uint8_t codeHistory[kHistorySize];
};
#pragma pack(pop)

static_assert(sizeof(Method10WorkArea) == 40214, "the work area is 40,214 bytes");

}  // namespace Method10
