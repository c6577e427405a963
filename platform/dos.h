// The DOS services the extractor calls, provided over the host's own services.
//
// Every service that can fail returns a DosResult: ok with a value (a handle,
// a byte count, a segment), or not ok with a DOS error code in `value`.
#pragma once
#include <cstdint>

#include "platform/target.h"

struct DosResult {
    bool ok;
    uint16_t value;
};

// A handle's place where no file is open.
constexpr uint16_t noHandle = 0xFFFF;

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
// The program's own code for a write that wrote fewer bytes than asked (a
// full disk, or on the host a size limit): "Disk full or write error".
constexpr uint16_t dosErrShortWrite = 101;

// What the host layer is set up with, for the process. The program itself
// never changes it; the test build of the extractor sets it from its
// environment.
struct PlatformConfig {
    uint32_t arenaParagraphs;  // conventional memory, in 16-byte paragraphs
    uint8_t dosMajorVersion;   // below 3: the program's own path is not known
    int64_t readFaultAfter;    // fail file reads once this many bytes were read (-1: never)
    // Once this many bytes were read, reads wait until the file named by
    // readPauseUntil exists (-1: never), so that a test can act mid-entry.
    int64_t readPauseAfter;
    const char* readPauseUntil;
    // Outputs get a temporary name from the start, as on a file system that
    // has no unnamed files.
    uint8_t namedTemporaries;
};
PlatformConfig& platformConfig();

// Set up the process: the command tail from the host's arguments, the
// console, the memory arena. Called once before anything else.
void platformStart(int argc, char** argv);

// Console (int 21h functions 01h and 02h).
void dosPutChar(uint8_t ch);
// Waits for one keystroke and echoes it; -1 when input has ended.
int dosGetCharEcho();
// The host may hold console output back and write it in batches (DOS writes
// each character at once): this writes out what is held. Reading a key and
// ending the process write it out too.
void dosFlushConsole();
// Drops the keys typed before a question was shown, so that none answers a
// question nobody has read (on a terminal; input from a file is all kept).
void dosDiscardTypeAhead();

// Process (30h, 62h, 4Ch).
uint8_t dosGetVersion();
const uint8_t* dosCommandTail();  // the tail, ended by a carriage return
// Whether the blank at `at` in the tail parts two words. On DOS every blank
// does. A Unix host hands over its arguments one word each, joined by
// blanks, and only those blanks part them, so that "my dir" is one
// destination; tabs and other control bytes part words as on DOS. Host
// only: the DOS build never asks.
bool dosTailBlankPartsWords(const uint8_t* at);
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

// Files (3Dh, 3Fh, 40h, 42h, 3Eh, 39h, 57h).
DosResult dosOpenReadOnly(const char* path);
DosResult dosRead(uint16_t handle, void* buffer, uint16_t count);
DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count);
enum DosSeekMethod : uint8_t { dosSeekFromStart = 0, dosSeekFromCurrent = 1, dosSeekFromEnd = 2 };
// The new position; the callers never look at a failure.
uint32_t dosSeek(uint16_t handle, int32_t offset, DosSeekMethod method);
// The size of an open file, for readers that must not move past its end.
uint32_t dosFileSize(uint16_t handle);
void dosClose(uint16_t handle);
// DOS only: the host makes the folders on an output's way itself, beneath
// the destination (hostCreateOutput).
void dosMakeDirectory(const char* path);
void dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);
// The fields of the DOS packed date and time words (a file's, an entry
// header's): bits 15-9 of the date the year - 1980, 8-5 the month, 4-0 the
// day; bits 15-11 of the time the hours, 10-5 the minutes, 4-0 the seconds / 2.
struct DosDateTime {
    int year, month, day, hours, minutes, seconds;
};
inline DosDateTime unpackDosDateTime(uint16_t date, uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2};
}

// An entry's output file. It is written where no one sees it (a file with no
// name yet, or a temporary one beside its name) and reaches its name only
// when it is complete, so that a failed or interrupted entry leaves nothing
// behind and a file it replaces keeps its contents until then.
//   dosOutputNew:     nothing may be at `path`: fails with 80 when anything
//                     is there (a file, a folder, a link, a device).
//   dosOutputReplace: what is at `path` gives way when the entry is kept. A
//                     read-only file and anything but a file or a link
//                     (a folder, a device, a pipe) is refused with 5 and is
//                     never opened. A replaced file keeps its permissions,
//                     without set-user, set-group and sticky bits; a link
//                     is replaced itself, not followed.
//   dosOutputReplaceRecorded: as dosOutputReplace, and a read-only file gives
//                     way too: the archive's own host record describes the
//                     file (host only).
// A missing folder on the way fails with 3, as a create does. DOS only: the
// host makes its outputs with hostCreateOutput.
constexpr uint16_t dosErrFileExists = 80;
enum DosOutputMode : uint8_t { dosOutputNew, dosOutputReplace, dosOutputReplaceRecorded };
DosResult dosCreateOutput(const char* path, DosOutputMode mode);
// Puts the finished file at its name, in one step, and closes the handle.
DosResult dosKeepOutput(uint16_t handle);
// Closes the handle and removes the file.
void dosDropOutput(uint16_t handle);

// The host path a DOS path stands for: backslashes become slashes and a drive
// prefix maps onto the host's one file system ("C:\tmp" is /tmp, "C:x" is x).
// Returns false when the result would not fit in `size` bytes.
bool dosHostPath(const char* dosPath, char* hostPath, uint32_t size);

// The name that a name or stored path from the archive (code page 437) has
// on the host: the same bytes on DOS; a Unix host writes bytes 0x80 to 0xFF
// as the UTF-8 of their characters. False when it does not fit in `size`.
bool dosArchiveName(const char* dosName, char* hostName, uint32_t size);

// Whether the host takes Unix paths on its command line (/tmp/out is a
// folder, a word that begins with - is an option) and so how long a path
// may be, its NUL included: DOS keeps the program's 80 bytes.
constexpr bool hostTakesUnixPaths = !targetIsDos;
constexpr uint32_t dosPathCapacity = hostTakesUnixPaths ? 4096 : 80;
// Whether `path` names an existing folder (4Eh with the directory bit).
bool dosIsDirectory(const char* path);

// Standard error (handle 2), for the messages that are not the console's:
// command-line errors and the note of a program with no archive.
void dosErrorText(const char* text);
void dosErrorLineEnd();

// Put the terminal back as it was before the program started.
void dosRestoreTerminal();

// Test-only services, so that one process can run the program many times
// (fuzz targets, in-process tests) and measure the work a run does. The
// program itself never calls them.
// Put the host layer back as a fresh process finds it: the memory arena
// freed, every file handle closed (and every output dropped), the counters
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
PlatformCounters& platformCounters();
