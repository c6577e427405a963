// Making files, directories and links below a destination directory on the
// host without ever following a symbolic link inside it: every directory on
// the way is resolved from the destination's descriptor and refused when it
// is a link (whether the archive made it, it was there before or it was put
// there during the run), so that nothing an archive says can reach outside
// the destination. The only link followed is the destination itself, as the
// user named it. Host-only; callers give paths relative to the destination,
// '/' between components, already checked to hold no "." or ".." component.
//
// The writer (HostTree) is what every extraction creates through: the
// self-extractor's file services hold one for the run, wlxpack extract one
// of its own. Its functions may be called from several threads for
// different files: the tree itself is not changed once open but for the
// directories it notes as made (under their lock), and each output's state
// lives in the HostTreeOutput its caller holds.
#pragma once
#include <cstddef>
#include <cstdint>

// What a file, directory or link made from a host record takes from it: its
// permission bits (of which a link has none) and its modification time. A
// new field the record carries for the host joins these and is applied where
// they are (hostTreeApply in host_tree.cpp).
struct HostAttributes {
    uint16_t mode;     // the low 12 bits of a Unix mode; applied under the umask, without setuid, setgid and sticky
    int64_t seconds;   // since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds;
};

// A DOS packed date and time read as the host's local time, in seconds since
// 1970-01-01 00:00:00 UTC: the time of an item that has only an entry's
// header. -1 when the host cannot tell.
int64_t hostSecondsOfDosTime(uint16_t date, uint16_t time);

// The destination, made with its parents when missing, opened as a
// directory: a descriptor, or -1 with errno set.
int hostTreeOpenRoot(const char* path);

struct HostTree;

// The directory that holds the last component of `relative`, opened (and
// made, with every missing directory on the way, when `make` is set); `leaf`
// then points at that last component. -1 with errno set: ELOOP when a
// component is a symbolic link, ENOTDIR when it is no directory,
// ENAMETOOLONG when the path cannot be a host path (see hostTreePathFits),
// found before anything is made.
// Each directory made is noted as the tree's own.
int hostTreeOpenParent(const HostTree& tree, const char* relative, bool make, const char** leaf);
// Closes a directory that hostTreeOpenParent opened.
void hostTreeCloseDirectory(int dir);

// Whether a path of `length` bytes below the destination can be made at
// all: shorter than a host path may be (4,096 bytes with its NUL) and no
// component longer than a name may be (255 bytes). A deeper path is refused
// whole, so that a run leaves no folders of a file it cannot make.
bool hostTreePathFits(const char* relative, size_t length);

// A hidden name beside `leaf` for a temporary, unlikely to be taken (the
// attempt number varies it). False when it does not fit in `size`.
bool hostTreeTemporaryName(const char* leaf, unsigned attempt, char* out, size_t size);

// A new empty file beside `leaf` in `dir` under a name no other file has,
// open for writing, readable by its owner only until it is committed. Its
// name goes to `tempName`. The descriptor, or -1 with errno set.
int hostTreeCreateTemporary(int dir, const char* leaf, char* tempName, size_t size);

// Gives the written file its attributes.
void hostTreeFinishFile(int fd, const HostAttributes& attributes);

// Puts the temporary file (or link) in the place of `leaf`: replacing what is
// there when `replace` is set (never a directory), else only when nothing is
// there. 0, or the errno.
int hostTreeCommit(int dir, const char* tempName, const char* leaf, bool replace);

// A symbolic link under a temporary name beside `leaf`, for hostTreeCommit.
// 0, or the errno.
int hostTreeMakeLinkTemporary(int dir, const char* leaf, const char* target, char* tempName, size_t size);
// The symbolic link `leaf` -> `target` in `dir`, with its time: made under a
// temporary name and put in place in one step (hostTreeCommit), the ending
// signals held between the two so that the temporary is never left. 0, or
// the errno.
int hostTreeMakeLink(int dir, const char* leaf, const char* target, bool replace, const HostAttributes& attributes);

// `leaf` as a directory: made when missing (accessible to its owner, so
// that its contents can be written first, and noted as the tree's own),
// kept when it is one. 0, or the errno (EEXIST when something else stands
// there).
int hostTreeMakeDirectory(const HostTree& tree, int dir, const char* leaf);
// A directory's own attributes, applied once its contents are complete, and
// only to a directory the tree made: one that was there before keeps its
// own. 0, or the errno.
int hostTreeFinishDirectory(const HostTree& tree, int dir, const char* leaf, const HostAttributes& attributes);

// The process's umask, read once.
uint16_t hostUmask();

// Test-only: the walk, one folder at a time, in place of the kernel's
// one-call resolution (as on a kernel without it), or back to the choice.
void hostTreeResolveByWalkForTests(bool byWalk);

// The writer: the destination, opened once, and the directories made
// through it (host_tree.cpp).
struct HostTreeMade;
struct HostTree {
    int root;               // -1 until opened
    bool namedTemporaries;  // outputs get a temporary name from the start, as
                            // where the file system has no unnamed files
    bool unnamedFiles;      // the host can link an unnamed file (found at the open)
    HostTreeMade* made;     // null until opened (or without the memory for it)
};
constexpr HostTree hostTreeClosed = {-1, false, false, nullptr};

// Opens the destination, making it and its missing parents by name (links
// in it are followed: it is the user's). Open it before the threads that
// write through it start (the umask is read here). Opened again on another
// destination, the tree keeps the directories it made. 0, or the errno.
int hostTreeOpen(HostTree& tree, const char* destination);
// Closes the destination and forgets the directories made.
void hostTreeClose(HostTree& tree);

// What stands at `leaf` in `dir`, links not followed: the one look at a name,
// for the rules on what a new file may replace and for the writer's own
// checks before it commits.
enum HostTreeStanding : uint8_t {
    hostTreeNothing,
    hostTreeWritableFile,
    hostTreeReadOnlyFile,  // a regular file with no write bit at all
    hostTreeSymlink,
    hostTreeFolder,
    hostTreeSpecial,       // a FIFO, a device or a socket: never opened, never replaced
    hostTreeUnknown,       // it could not be looked at (errno says why)
};
struct HostTreeFound {
    HostTreeStanding standing;
    uint32_t owner;
    uint32_t group;
    uint16_t mode;  // its permission bits
};
HostTreeFound hostTreeFind(int dir, const char* leaf);
// Whether what was found gives way to a new file of an item (`recorded`: one
// a host record describes): nothing, a writable file or a link does; a
// read-only file only for a recorded item (as the DOS program refuses it);
// a folder, a pipe, a device or a socket never, nor what could not be
// looked at. With `recorded` set, whether any item may take the name.
bool hostTreeGivesWay(const HostTreeFound& found, bool recorded);

// One output file: made with no name (or, without unnamed files, under a
// temporary one) in the directory of its place, and linked at its name by
// hostTreeKeepOutput, which resolves that directory from the destination
// again, so that a folder swapped for a link or moved away while the file
// was written is seen then.
struct HostTreeOutput {
    int fd;            // open for writing once opened; -1 before
    int dir;           // the directory it is made in; -1 when it has no place
    char* path;        // the relative path (its own copy)
    const char* leaf;  // the last component, in `path`
    char temporary[64];  // its temporary name in `dir`, or empty when unnamed
};
constexpr HostTreeOutput hostTreeNoOutput = {-1, -1, nullptr, nullptr, {}};

// The place of an output: its directory, with the missing ones on the way
// made. Nothing is created yet, so that the caller can look at what stands
// at the name first (hostTreeFind(out.dir, out.leaf)). 0, or the errno
// (ELOOP when a link stands on the way, ENOTDIR, ENAMETOOLONG, ENOMEM).
int hostTreePlaceOutput(const HostTree& tree, const char* relative, HostTreeOutput& out);
// The file itself, open for writing with `mode` (under the umask) until it
// is kept. A named temporary is for the caller's interrupt cleanup to
// remove (out.dir, out.temporary): create it with the ending signals held
// and arm the cleanup before they are let through. 0, or the errno.
int hostTreeOpenOutput(const HostTree& tree, HostTreeOutput& out, uint16_t mode);
// The same when the file can be unnamed, which needs no cleanup and so no
// signals held; EOPNOTSUPP when it cannot (the writer's setting, or a file
// system without unnamed files): hostTreeOpenOutput then makes it named.
int hostTreeOpenUnnamedOutput(const HostTree& tree, HostTreeOutput& out, uint16_t mode);
// Puts the finished file at its name and releases the output. Without
// `replace` only where nothing stands: EEXIST otherwise, whatever came in
// the meantime, so that no look is needed beforehand, and the output stays
// as it was, for the caller to keep replacing (once it has asked) or to
// drop. With `replace` whatever file or link stands there gives way, in one
// step (never a folder: EISDIR). 0, or the errno (ELOOP when its directory
// has become a link since); on every other error the output is released.
int hostTreeKeepOutput(const HostTree& tree, HostTreeOutput& out, bool replace);
// Removes the unfinished file (a named temporary too) and releases the output.
void hostTreeDropOutput(HostTreeOutput& out);
