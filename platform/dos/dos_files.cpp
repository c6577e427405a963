// File services on DOS: each one the DOS call of its name.
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

namespace {

DosResult handleCall(uint16_t ax, uint16_t cx, const char* path) {
    DosRegs r{ax, 0, cx, 0};
    return dosOutcome(dosCallAt(r, path), r);
}

}  // namespace

DosResult dosOpenReadOnly(const char* path) { return handleCall(0x3D00, 0, path); }

DosResult dosOpenWriteOnly(const char* path) { return handleCall(0x3D01, 0, path); }

DosResult dosCreate(const char* path) { return handleCall(0x3C00, 0, path); }

DosResult dosCreateNew(const char* path) {
    // 5Bh came with DOS 3; before it a find-first stands in for the test.
    if (dosGetVersion() < 3) {
        if (dosFindFirst(path)) return {false, dosErrFileExists};
        return dosCreate(path);
    }
    return handleCall(0x5B00, 0, path);
}

DosResult dosRead(uint16_t handle, void* buffer, uint16_t count) {
    DosRegs r{0x3F00, handle, count, 0};
    return dosOutcome(dosCallAt(r, buffer), r);
}

DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    DosRegs r{0x4000, handle, count, 0};
    return dosOutcome(dosCallAt(r, buffer), r);
}

uint32_t dosSeek(uint16_t handle, int32_t offset, DosSeekMethod method) {
    uint32_t bits = static_cast<uint32_t>(offset);
    DosRegs r{static_cast<uint16_t>(0x4200 | method), handle, static_cast<uint16_t>(bits >> 16),
              static_cast<uint16_t>(bits)};
    dosCall(r);
    return static_cast<uint32_t>(r.dx) << 16 | r.ax;
}

uint32_t dosFileSize(uint16_t handle) {
    uint32_t here = dosSeek(handle, 0, dosSeekFromCurrent);
    uint32_t size = dosSeek(handle, 0, dosSeekFromEnd);
    dosSeek(handle, static_cast<int32_t>(here), dosSeekFromStart);
    return size;
}

void dosClose(uint16_t handle) {
    DosRegs r{0x3E00, handle, 0, 0};
    dosCall(r);
}

void dosDelete(const char* path) { handleCall(0x4100, 0, path); }

void dosMakeDirectory(const char* path) { handleCall(0x3900, 0, path); }

void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    DosRegs r{0x5701, handle, time, date};
    dosCall(r);
}

bool dosFindFirst(const char* path) {
    // The search writes its result to the disk transfer address: give it a
    // record of ours and put the previous address back.
    uint8_t result[43];
    uint16_t get = 0x2F00, oldSegment, oldOffset;
    asm volatile("push %%es\n\tint $0x21\n\tmov %%es, %1\n\tpop %%es"
                 : "+a"(get), "=r"(oldSegment), "=b"(oldOffset)
                 :
                 : "memory");
    DosRegs set{0x1A00, 0, 0, 0};
    dosCallAt(set, result);
    DosRegs find{0x4E00, 0, 7, 0};
    bool failed = dosCallAt(find, path);
    uint16_t ax = 0x1A00, dx = oldOffset;
    asm volatile("push %%ds\n\tmov %[segment], %%ds\n\tint $0x21\n\tpop %%ds"
                 : "+a"(ax), "+d"(dx)
                 : [segment] "r"(oldSegment)
                 : "memory");
    return !failed;
}

DosResult dosReplaceFile(const char* from, const char* to) {
    // DOS renames (56h) only onto a name that is free: the old file goes
    // just before, so a failure between the two leaves the new file under
    // its temporary name and the old one gone.
    dosDelete(to);
    DosFarAddress target = farAddressOf(to);
    DosRegs r{0x5600, 0, 0, 0};
    uint16_t di = target.offset;
    DosFarAddress source = farAddressOf(from);
    r.dx = source.offset;
    bool carry;
    asm volatile("push %%ds\n\tpush %%es\n\tmov %[toSegment], %%es\n\tmov %[fromSegment], %%ds\n\t"
                 "int $0x21\n\tpop %%es\n\tpop %%ds"
                 : "+a"(r.ax), "+d"(r.dx), "+D"(di), "=@ccc"(carry)
                 : [toSegment] "r"(target.segment), [fromSegment] "r"(source.segment)
                 : "memory");
    return dosOutcome(carry, r);
}
