// Conventional memory: one arena of 16-byte paragraphs, 640 KB unless the
// test build sets less. The program's own block starts at segment 0 and, as
// on DOS, holds all of memory until it is resized; blocks are never freed,
// so the free memory is everything above the last block handed out.
#include "platform/dos.h"

#include <cstdlib>

namespace {

// The process's memory, as DOS has one for each program.
struct HostMemory {
    uint8_t* arena;
    uint32_t freeFrom;  // first free paragraph
} memory = {nullptr, 0};

void prepareArena() {
    HostMemory& m = memory;
    if (m.arena != nullptr) return;
    PlatformConfig& config = platformConfig();
    if (config.arenaParagraphs > 0xFFFF) config.arenaParagraphs = 0xFFFF;
    m.arena = static_cast<uint8_t*>(std::calloc(config.arenaParagraphs + 1, 16));
    if (m.arena == nullptr) std::abort();
    m.freeFrom = config.arenaParagraphs;
}

}  // namespace

DosAllocation dosAllocate(uint16_t paragraphs) {
    prepareArena();
    uint32_t largest = platformConfig().arenaParagraphs - memory.freeFrom;
    if (paragraphs > largest) return {false, 0, static_cast<uint16_t>(largest)};
    uint16_t segment = static_cast<uint16_t>(memory.freeFrom);
    memory.freeFrom += paragraphs;
    return {true, segment, 0};
}

void dosResizeProgramBlock(uint16_t paragraphs) {
    prepareArena();
    // Only the program's block is ever resized, before anything else is taken.
    uint32_t all = platformConfig().arenaParagraphs;
    if (memory.freeFrom == all && paragraphs <= all) memory.freeFrom = paragraphs;
}

uint8_t* dosFarPointer(uint16_t segment) {
    prepareArena();
    return memory.arena + static_cast<uint32_t>(segment) * 16;
}

void platformResetMemoryForTests() {
    std::free(memory.arena);
    memory = HostMemory{nullptr, 0};
}
