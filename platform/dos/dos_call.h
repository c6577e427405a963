// The DOS function call (int 21h) from the program's flat data space.
//
// Every segment register holds the program segment prefix, and data
// pointers are 32-bit offsets from it, so a pointer becomes a segment and an
// offset below 16 (its linear address split) for a call that takes DS:DX.
#pragma once
#include <cstdint>

#include "platform/dos.h"

struct DosRegs {
    uint16_t ax, bx, cx, dx;
};

// The program segment prefix: the segment that every pointer is based on.
extern uint16_t programSegment;

// A far address for DOS: segment and offset of a flat pointer.
struct DosFarAddress {
    uint16_t segment, offset;
};
inline DosFarAddress farAddressOf(const void* pointer) {
    uint32_t linear = (static_cast<uint32_t>(programSegment) << 4) + reinterpret_cast<uintptr_t>(pointer);
    return {static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
}

// int 21h with the registers as given; true when DOS set the carry flag.
inline bool dosCall(DosRegs& r) {
    bool carry;
    asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry) : : "memory");
    return carry;
}

// int 21h with DS:DX at `pointer` (dx is set from it).
inline bool dosCallAt(DosRegs& r, const void* pointer) {
    DosFarAddress at = farAddressOf(pointer);
    r.dx = at.offset;
    bool carry;
    asm volatile("push %%ds\n\tmov %[segment], %%ds\n\tint $0x21\n\tpop %%ds"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 : [segment] "r"(at.segment)
                 : "memory");
    return carry;
}

// A failed call's result: the error code DOS left in AX.
inline DosResult dosOutcome(bool carry, const DosRegs& r) { return {!carry, r.ax}; }
