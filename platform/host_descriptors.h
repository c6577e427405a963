// Files by the host's own descriptors, for the workers that decode entries
// ahead of the run: each reads the program's own file at positions of its
// own and writes a file of its own, beside the DOS handles, which are the
// run's. Failures are -1 with errno set, as the host gives them.
#pragma once
#include <cstddef>
#include <cstdint>

// Open for reading; the descriptor, or -1.
int hostOpenForReading(const char* path);
// An existing directory, opened to make files in; the descriptor, or -1.
int hostOpenDirectory(const char* path);
// A new file with no name in the directory `dir`, open for reading and
// writing; the descriptor, or -1.
int hostOpenUnnamedFile(int dir);
void hostCloseDescriptor(int fd);
// One read (or write) of up to `count` bytes at `offset`, an interrupted
// call taken again: the bytes moved (0 at the end of the file), or -1.
int64_t hostReadAt(int fd, void* into, uint32_t count, uint64_t offset);
int64_t hostWriteAt(int fd, const void* bytes, uint32_t count, uint64_t offset);
// All `count` bytes at the file's position, in as many writes as it takes:
// 0, or the errno (ENOSPC where a write took nothing).
int hostWriteAll(int fd, const void* bytes, size_t count);
// All `count` bytes at `offset`, in as many writes as it takes: true, or
// false with errno set (ENOSPC where a write took nothing) and `done` the
// bytes that went out before.
bool hostWriteAllAt(int fd, const void* bytes, uint32_t count, uint64_t offset, uint32_t& done);
// The whole of the file `from`, from its start, copied into `to`: at `*at`,
// which passes each part as it goes out, or at the position of `to` (which
// moves) where `at` is null; 0, or the errno.
int hostCopyWhole(int from, int to, int64_t* at);
// Whether a write failed for a full disk or a size limit, which the
// program takes for a short write, as DOS reports a full disk.
bool hostWriteFullDisk(int err);
// The file system that the file lies on; false when it cannot be told.
bool hostDeviceOf(int fd, uint64_t& device);
