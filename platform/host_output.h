// The outputs of one run of the extractor on the host: the writer on their
// destination (platform/host_tree.h) and what the run offers the next one.
// The run's context holds the record and passes it to every create; the
// handle of an output made through it keeps to it until it is kept or
// dropped.
//
// Outputs written ahead of their turn: a worker writes an entry into an
// unnamed file of its own, and when the entry's turn comes its output takes
// that file instead of a new one (or the file's bytes, where it cannot take
// the file itself).
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "platform/host_tree.h"

struct HostOutputs {
    // The writer, opened on the destination of the first output, and that
    // destination as a host path.
    HostTree tree;
    char* destination;
    // Whether the last output that could not be made or kept met a link on
    // its way.
    bool metLink;
    // The unnamed file offered to the next output (-1: none), its file
    // system and the bytes written to it; whether that output took it.
    int offered;
    uint64_t offeredDevice;
    uint64_t offeredSize;
    bool taken;
    // The folder looked at last, and its file system: the outputs of a
    // folder mostly come one after another.
    bool lastKnown;
    uint64_t lastDevice;
    char lastFolder[4096];
};

// A record with no writer open and nothing offered.
void hostOutputsStart(HostOutputs& outputs);
// Closes the writer (for a run that ends before the process does).
void hostOutputsClose(HostOutputs& outputs);

// An entry's output (see dosCreateOutput for the modes and the results),
// made beneath the destination that the first `destinationLength` bytes of
// `path` name in their DOS form: the run's writer opens it (making it) at
// the first output and every later one is resolved from that descriptor.
// What follows is the path below it as a host path ('/' between its parts,
// every other byte as it is). Missing folders on the way are made; none is
// made for a path too long for the host, and no link on the way is
// followed: both fail with 3.
DosResult hostCreateOutput(HostOutputs& outputs, const char* path, uint32_t destinationLength, DosOutputMode mode);
// Whether the last output that failed to be made or kept met a symbolic
// link on its way.
bool hostOutputMetLink(const HostOutputs& outputs);
// The run's writer itself, on the destination `destPrefix` names (in its
// DOS form), opened (and the destination made) when it is not yet: for the
// folders and links that records describe. Null with errno when the
// destination cannot be opened.
const HostTree* hostOutputTree(HostOutputs& outputs, const char* destPrefix);

// The unnamed file that the next output created takes as its own, when it
// lies on the file system of the output's folder: `fd` (-1 for none) on the
// file system `device`, with `size` bytes written.
void hostOfferOutput(HostOutputs& outputs, int fd, uint64_t device, uint64_t size);
// Whether the last hostCreateOutput took the offered file (which the output
// then owns).
bool hostOfferTaken(const HostOutputs& outputs);
// Appends the whole of the file `fd` to the output behind `handle`.
DosResult hostAppendOutput(uint16_t handle, int fd);
