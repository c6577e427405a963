// Conventional memory: one arena of 16-byte paragraphs, 640 KB unless the
// test build sets less. The program's own block starts at segment 0 and, as
// on DOS, holds all of memory until it is resized; blocks are never freed,
// so the free memory is everything above the last block handed out.
#include "platform/dos.h"

#include <cstdlib>

namespace {

uint8_t* arena = nullptr;
uint32_t freeFrom = 0;  // first free paragraph

void prepareArena() {
    if (arena != nullptr) return;
    if (platformConfig.arenaParagraphs > 0xFFFF) platformConfig.arenaParagraphs = 0xFFFF;
    arena = static_cast<uint8_t*>(std::calloc(platformConfig.arenaParagraphs + 1, 16));
    if (arena == nullptr) std::abort();
    freeFrom = platformConfig.arenaParagraphs;
}

}  // namespace

DosAllocation dosAllocate(uint16_t paragraphs) {
    prepareArena();
    uint32_t largest = platformConfig.arenaParagraphs - freeFrom;
    if (paragraphs > largest) return {false, 0, static_cast<uint16_t>(largest)};
    uint16_t segment = static_cast<uint16_t>(freeFrom);
    freeFrom += paragraphs;
    return {true, segment, 0};
}

void dosResizeProgramBlock(uint16_t paragraphs) {
    prepareArena();
    // Only the program's block is ever resized, before anything else is taken.
    if (freeFrom == platformConfig.arenaParagraphs && paragraphs <= platformConfig.arenaParagraphs) {
        freeFrom = paragraphs;
    }
}

uint8_t* dosFarPointer(uint16_t segment) {
    prepareArena();
    return arena + static_cast<uint32_t>(segment) * 16;
}

void platformResetMemoryForTests() {
    std::free(arena);
    arena = nullptr;
    freeFrom = 0;
}
