// The DOS services the extractor calls, provided over the host's own services.
//
// Every service that can fail returns a DosResult: ok with a value (a handle,
// a byte count, a segment), or not ok with a DOS error code in `value`.
#pragma once
#include <cstdint>

struct DosResult {
    bool ok;
    uint16_t value;
};

// DOS error codes, with their DOS meanings. A host read that fails (an I/O
// error) is reported as 100, the code whose text is "Disk read error".
constexpr uint16_t dosErrInvalidFunction = 1;
constexpr uint16_t dosErrFileNotFound = 2;
constexpr uint16_t dosErrPathNotFound = 3;
constexpr uint16_t dosErrTooManyOpenFiles = 4;
constexpr uint16_t dosErrAccessDenied = 5;
constexpr uint16_t dosErrInvalidHandle = 6;
constexpr uint16_t dosErrInsufficientMemory = 8;
constexpr uint16_t dosErrInvalidDrive = 15;
constexpr uint16_t dosErrWriteFault = 29;
constexpr uint16_t dosErrGeneralFailure = 31;
constexpr uint16_t dosErrReadFault = 100;

// What the host layer is set up with. The program itself never changes it;
// the test build of the extractor sets it from its environment.
struct PlatformConfig {
    uint32_t arenaParagraphs;  // conventional memory, in 16-byte paragraphs
    uint8_t dosMajorVersion;   // below 3: the program's own path is not known
    int64_t readFaultAfter;    // fail file reads once this many bytes were read (-1: never)
};
extern PlatformConfig platformConfig;

// Set up the process: the command tail from the host's arguments, the
// console, the memory arena. Called once before anything else.
void platformStart(int argc, char** argv);

// Console (int 21h functions 01h and 02h).
void dosPutChar(uint8_t ch);
// Waits for one keystroke and echoes it; -1 when input has ended.
int dosGetCharEcho();

// Process (30h, 62h, 4Ch).
uint8_t dosGetVersion();
const uint8_t* dosCommandTail();  // the tail, ended by a carriage return
const char* dosProgramPath();     // the full path of the running program
[[noreturn]] void dosTerminate(uint8_t exitStatus);

// Memory (48h, 4Ah). A failed allocation reports the largest free block in
// `largest`, in paragraphs.
struct DosAllocation {
    bool ok;
    uint16_t segment;
    uint16_t largest;
};
DosAllocation dosAllocate(uint16_t paragraphs);
void dosResizeProgramBlock(uint16_t paragraphs);
uint8_t* dosFarPointer(uint16_t segment);

// Files (3Dh, 3Ch, 3Fh, 40h, 42h, 3Eh, 41h, 39h, 57h, 4Eh).
DosResult dosOpenReadOnly(const char* path);
DosResult dosCreate(const char* path);
DosResult dosRead(uint16_t handle, void* buffer, uint16_t count);
DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count);
enum DosSeekMethod : uint8_t { dosSeekFromStart = 0, dosSeekFromCurrent = 1, dosSeekFromEnd = 2 };
// The new position; the callers never look at a failure.
uint32_t dosSeek(uint16_t handle, int32_t offset, DosSeekMethod method);
// The size of an open file, for readers that must not move past its end.
uint32_t dosFileSize(uint16_t handle);
void dosClose(uint16_t handle);
void dosDelete(const char* path);
void dosMakeDirectory(const char* path);
void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);
// Find-first with attribute mask 7: an ordinary, read-only, hidden or system
// file of that name exists. Directories never match.
bool dosFindFirst(const char* path);

// The host path a DOS path stands for: backslashes become slashes and a drive
// prefix maps onto the host's one file system ("C:\tmp" is /tmp, "C:x" is x).
// Returns false when the result would not fit in `size` bytes.
bool dosHostPath(const char* dosPath, char* hostPath, uint32_t size);

// Put the terminal back as it was before a keystroke was read.
void dosRestoreTerminal();

// The file that an interrupt (Ctrl-C, SIGTERM) must remove, because it is an
// entry's partial output; nullptr when there is none. A file that dosCreate
// or dosCreateNew makes becomes it at once.
void dosSetInterruptCleanup(const char* path);

// Create a file that must not exist yet (5Bh); 80 when it does.
constexpr uint16_t dosErrFileExists = 80;
DosResult dosCreateNew(const char* path);
// Open an existing file for writing without truncating it (3Dh, mode 1):
// tells whether it may be rewritten (5 when it is read-only).
DosResult dosOpenWriteOnly(const char* path);
// Put the file `from` in the place of `to`, replacing it in one step and
// keeping the permissions `to` had (56h, with replacement).
DosResult dosReplaceFile(const char* from, const char* to);

// Test-only services, so that one process can run the program many times
// (fuzz targets, in-process tests) and measure the work a run does. The
// program itself never calls them.
// Put the host layer back as a fresh process finds it: the memory arena
// freed, every file handle closed, no interrupt cleanup armed, the counters
// cleared.
void platformResetForTests();
void platformResetMemoryForTests();
void platformResetFilesForTests();
// The path that dosProgramPath reports from now on.
void platformSetProgramPath(const char* path);
// Calls of the file services and the bytes they delivered.
struct PlatformCounters {
    uint64_t readCalls;
    uint64_t bytesRead;
    uint64_t seekCalls;
};
extern PlatformCounters platformCounters;
