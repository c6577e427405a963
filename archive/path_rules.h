// The names and paths an archive holds, judged by the rules of where they
// are used: a stored 8.3 path as DOS reads it, and a host record's path as a
// Unix host does. Both extractors and the packer judge by these.
#pragma once
#include <cstdint>

// A name that DOS opens as a device, with any extension and in either case:
// CON, PRN, AUX, NUL, CLOCK$ (always there), COM1-COM9 and LPT1-LPT9. DOS
// gives the standard ports only COM1-COM4 and LPT1-LPT3, but a driver for
// further ports takes the higher numbers (and DOS sessions of later systems
// have them all); an extractor cannot tell which drivers are loaded, so it
// refuses every one of them, and the packer never makes one.
bool isDosDeviceName(const char* name, uint32_t length);

// Whether a stored path with the entry's name behind it (an 8.3 path, '\' or
// '/' between its parts) is safe to use: it stays below the destination (no
// drive, no leading separator, no ".." part; on DOS no device name) and holds
// no control byte and none of * ? < > | ".
bool isContainedPath(const char* path);
// ... and names a folder by each of its parts, for a writer that makes the
// folders itself: no empty part, and no "." as the last. A "." part between
// others names the folder it stands in, as on DOS.
bool plainPathSafe(const char* path);

// A host record's path: relative and staying below the directory it is
// taken from: not empty, no leading '/', no empty, "." or ".." part, no NUL.
// Every other byte belongs to a name, so "a:b" and "back\slash" are names.
bool isSafeRecordPath(const char* path, uint32_t length);
