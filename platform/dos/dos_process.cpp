// The process on DOS: the command tail, the DOS version, the program's own
// path and termination. The program enters in start.S.
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

uint16_t programSegment;  // set by the start-up code

const uint8_t* dosCommandTail() { return reinterpret_cast<const uint8_t*>(0x81); }

uint8_t dosGetVersion() {
    DosRegs r{0x3000, 0, 0, 0};
    dosCall(r);
    return static_cast<uint8_t>(r.ax);
}

namespace {

// The environment lies below the program, where no flat pointer reaches
// without wrapping round: its bytes are read through DS.
uint8_t farByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("push %%ds\n\tmov %[segment], %%ds\n\tmovb (%%bx), %[value]\n\tpop %%ds"
                 : [value] "=r"(value)
                 : [segment] "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

char programPath[128];

}  // namespace

const char* dosProgramPath() {
    // Behind the environment's strings (ended by an empty one) and a count
    // word stands the full path under which DOS started the program.
    // (From DOS 3 on, where 62h names the program segment prefix.)
    DosRegs prefix{0x6200, 0, 0, 0};
    dosCall(prefix);
    uint16_t environment = *reinterpret_cast<const uint16_t*>(
        reinterpret_cast<uintptr_t>(dosFarPointer(prefix.bx)) + 0x2C);
    uint16_t at = 0;
    while (farByte(environment, at) != 0) {
        while (farByte(environment, at) != 0) ++at;
        ++at;
    }
    at = static_cast<uint16_t>(at + 3);
    for (uint16_t i = 0; i + 1 < sizeof programPath; ++i) {
        programPath[i] = static_cast<char>(farByte(environment, static_cast<uint16_t>(at + i)));
        if (programPath[i] == 0) break;
    }
    return programPath;
}

void dosTerminate(uint8_t exitStatus) {
    DosRegs r{static_cast<uint16_t>(0x4C00 | exitStatus), 0, 0, 0};
    dosCall(r);
    __builtin_unreachable();
}

