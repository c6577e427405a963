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

// The age of entry k, 0 ... 4, in the low three bits of its age byte; the
// top five keep the length of its string as it was last known, 2 ... 31, or
// 0 when it is not known (a reuse of a slot on its chain changes the string,
// so every use checks the length against the chain).
constexpr uint8_t kAgeMask = 0x07;
constexpr unsigned kLengthShift = 3;
constexpr unsigned kLongestKept = 31;
constexpr unsigned ageOf(uint8_t ageByte) { return ageByte & kAgeMask; }
constexpr unsigned keptLength(uint8_t ageByte) { return ageByte >> kLengthShift; }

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
    // string of a code lies in reading order from the top to the end. Only
    // strings that cannot be written straight into the output go there.
    uint8_t expansionStack[kStackSize];
    int16_t prefixTable[kTableSize];
    uint8_t suffixTable[kTableSize];
    uint8_t ageTable[kTableSize];  // age and kept length of entry k
    uint8_t codeHistory[kHistorySize];
};
#pragma pack(pop)

}  // namespace Method10
