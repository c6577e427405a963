// File services on DOS: each one the DOS call of its name.
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

namespace {

DosResult handleCall(uint16_t ax, uint16_t cx, const char* path) {
    DosRegs r{ax, 0, cx, 0};
    return dosOutcome(dosCallAt(r, path), r);
}

// The attribute byte of what find-first (4Eh) finds at `path` with the
// attribute mask given, or -1 when it finds nothing.
int findFirst(const char* path, uint16_t mask) {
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
    DosRegs find{0x4E00, 0, mask, 0};
    bool failed = dosCallAt(find, path);
    uint16_t ax = 0x1A00, dx = oldOffset;
    asm volatile("push %%ds\n\tmov %[segment], %%ds\n\tint $0x21\n\tpop %%ds"
                 : "+a"(ax), "+d"(dx)
                 : [segment] "r"(oldSegment)
                 : "memory");
    return failed ? -1 : result[0x15];
}

constexpr uint16_t anyEntry = 0x17;  // read-only, hidden, system files and directories
constexpr uint8_t readOnlyBit = 0x01;
constexpr uint8_t directoryBit = 0x10;

DosResult createNew(const char* path) {
    // 5Bh came with DOS 3; before it a find-first stands in for the test.
    if (dosGetVersion() < 3) {
        if (findFirst(path, anyEntry) >= 0) return {false, dosErrFileExists};
        return handleCall(0x3C00, 0, path);
    }
    return handleCall(0x5B00, 0, path);
}

DosResult renameOnto(const char* from, const char* to) {
    // DOS renames (56h) only onto a name that is free: the old file goes
    // just before, so a failure between the two leaves the new file under
    // its temporary name and the old one gone.
    handleCall(0x4100, 0, to);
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

// The one output at a time: DOS has no file without a name, so a new file
// is written at its name and a replacement beside it, under a temporary
// name that then takes the old file's place.
constexpr uint32_t outputPathSize = 2 * dosPathCapacity;
char outputPath[outputPathSize];
char temporaryPath[outputPathSize];
bool replacing;

void copyPath(char* to, const char* from) {
    uint32_t i = 0;
    for (; from[i] != 0 && i + 1 < outputPathSize; ++i) to[i] = from[i];
    to[i] = 0;
}

// A free name beside `path`; DOS names are 8.3, so the suffix takes the
// place of the extension (A.TXT becomes A.~0).
DosResult createTemporaryBeside(const char* path) {
    uint32_t length = 0;
    while (path[length] != 0) ++length;
    for (uint32_t i = length; i > 0 && path[i - 1] != '\\' && path[i - 1] != '/' && path[i - 1] != ':'; --i) {
        if (path[i - 1] == '.') {
            length = i - 1;
            break;
        }
    }
    if (length + 5 > outputPathSize) return {false, dosErrPathNotFound};
    for (uint16_t attempt = 0; attempt < 100; ++attempt) {
        for (uint32_t i = 0; i < length; ++i) temporaryPath[i] = path[i];
        char* suffix = temporaryPath + length;
        *suffix++ = '.';
        *suffix++ = '~';
        if (attempt >= 10) *suffix++ = static_cast<char>('0' + attempt / 10);
        *suffix++ = static_cast<char>('0' + attempt % 10);
        *suffix = 0;
        DosResult made = createNew(temporaryPath);
        if (made.ok || made.value != dosErrFileExists) return made;
    }
    return {false, dosErrAccessDenied};
}

}  // namespace

DosResult dosOpenReadOnly(const char* path) { return handleCall(0x3D00, 0, path); }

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

void dosMakeDirectory(const char* path) { handleCall(0x3900, 0, path); }

void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    DosRegs r{0x5701, handle, time, date};
    dosCall(r);
}

bool dosIsDirectory(const char* path) {
    int attributes = findFirst(path, directoryBit);
    return attributes >= 0 && (attributes & directoryBit) != 0;
}

bool dosArchiveName(const char* dosName, char* hostName, uint32_t size) {
    uint32_t i = 0;
    for (; dosName[i] != 0; ++i) {
        if (i + 1 >= size) return false;
        hostName[i] = dosName[i];
    }
    hostName[i] = 0;
    return true;
}

// The file that Ctrl-C must remove, from its creation until it is kept or
// dropped: the break handler in start.S deletes it before DOS ends the
// program. One of the two names above, so its offset is below 64 KB.
extern "C" const char* interruptCleanup;
const char* interruptCleanup;

DosResult dosCreateOutput(const char* path, DosOutputMode mode) {
    int attributes = findFirst(path, anyEntry);
    copyPath(outputPath, path);
    replacing = attributes >= 0;
    DosResult made;
    if (!replacing) {
        made = handleCall(0x3C00, 0, path);
    } else if (mode == dosOutputNew) {
        return {false, dosErrFileExists};
    } else if ((attributes & (readOnlyBit | directoryBit)) != 0) {
        return {false, dosErrAccessDenied};
    } else {
        made = createTemporaryBeside(path);
    }
    // Ctrl-C is only seen inside a DOS call, so nothing comes between the
    // create and this.
    if (made.ok) interruptCleanup = replacing ? temporaryPath : outputPath;
    return made;
}

DosResult dosKeepOutput(uint16_t handle) {
    interruptCleanup = nullptr;  // it passed its check: an interrupt leaves it
    dosClose(handle);
    if (!replacing) return {true, 0};
    DosResult moved = renameOnto(temporaryPath, outputPath);
    if (!moved.ok) handleCall(0x4100, 0, temporaryPath);
    return moved;
}

void dosDropOutput(uint16_t handle) {
    dosClose(handle);
    handleCall(0x4100, 0, replacing ? temporaryPath : outputPath);
    interruptCleanup = nullptr;
}
