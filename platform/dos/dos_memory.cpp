// Memory on DOS: blocks from 48h above the program, reached through the
// flat limits that the start-up code set (an offset from the program's
// segment of up to the top of conventional memory).
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

// The end of the program's stack, from the linker script: the program's
// block never shrinks below it.
extern "C" char __program_end[];

DosAllocation dosAllocate(uint16_t paragraphs) {
    DosRegs r{0x4800, paragraphs, 0, 0};
    if (dosCall(r)) return {false, 0, r.bx};
    return {true, r.ax, 0};
}

void dosResizeProgramBlock(uint16_t paragraphs) {
    uint16_t needed = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__program_end) + 15) >> 4);
    DosRegs r{0x4A00, paragraphs < needed ? needed : paragraphs, 0, 0};
    dosCall(r);  // ES is the program segment prefix
}

uint8_t* dosFarPointer(uint16_t segment) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(segment - programSegment) << 4));
}
