// Making files, directories and links below a destination directory on the
// host without ever following a symbolic link inside it: every directory on
// the way is opened relative to the one before it and refused when it is a
// link (whether the archive made it or it was there before), so that nothing
// an archive says can reach outside the destination. Host-only; callers
// give paths relative to the destination, '/' between components, already
// checked to hold no empty, "." or ".." component.
#pragma once
#include <cstddef>
#include <cstdint>

// The destination, made with its parents when missing, opened as a
// directory: a descriptor, or -1 with errno set.
int hostTreeOpenRoot(const char* path);

// The directory that holds the last component of `relative`, opened (and
// made, with every missing directory on the way, when `make` is set); `leaf`
// then points at that last component. -1 with errno set: ELOOP when a
// component is a symbolic link, ENOTDIR when it is no directory.
int hostTreeOpenParent(int root, const char* relative, bool make, const char** leaf);

enum HostTreeKind : uint8_t { hostTreeNone, hostTreeFile, hostTreeDirectory, hostTreeLink, hostTreeOther };
// What stands at `leaf` in `dir`, links not followed.
HostTreeKind hostTreeLookup(int dir, const char* leaf);

// A new empty file beside `leaf` in `dir` under a name no other file has,
// open for writing, readable by its owner only until it is committed. Its
// name goes to `tempName`. The descriptor, or -1 with errno set.
int hostTreeCreateTemporary(int dir, const char* leaf, char* tempName, size_t size);

// Gives the written file its permission bits (under the umask, without
// setuid, setgid and sticky) and its modification time.
void hostTreeFinishFile(int fd, uint16_t mode, int64_t seconds, uint32_t nanoseconds);

// Puts the temporary file (or link) in the place of `leaf`: replacing what is
// there when `replace` is set (never a directory), else only when nothing is
// there. 0, or the errno.
int hostTreeCommit(int dir, const char* tempName, const char* leaf, bool replace);

// A symbolic link under a temporary name beside `leaf`, for hostTreeCommit.
// 0, or the errno.
int hostTreeMakeLinkTemporary(int dir, const char* leaf, const char* target, char* tempName, size_t size);
void hostTreeSetLinkTime(int dir, const char* leaf, int64_t seconds, uint32_t nanoseconds);

// `leaf` as a directory: made when missing (accessible to its owner, so
// that its contents can be written first), kept when it is one. 0, or the
// errno (EEXIST when something else stands there).
int hostTreeMakeDirectory(int dir, const char* leaf);
// A directory's own bits and time, applied once its contents are complete,
// and only to a directory this process made: one that was there before keeps
// its own. 0, or the errno.
int hostTreeFinishDirectory(int dir, const char* leaf, uint16_t mode, int64_t seconds, uint32_t nanoseconds);

// Whether a directory on the way to `relative` below `base` (a host path)
// is a symbolic link or no directory: a file made by that path would land
// elsewhere. Directories that are missing do not count: they are made.
bool hostTreeLinkOnWay(const char* base, const char* relative);

// Notes `name` in `dir` as a directory this process has just made.
void hostTreeNoteMadeDirectory(int dir, const char* name);

// The process's umask, read once.
uint16_t hostUmask();
