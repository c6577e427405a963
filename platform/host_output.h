// Outputs written ahead of their turn, on the host: a worker writes an
// entry into an unnamed file of its own, and when the entry's turn comes
// its output takes that file instead of a new one (or the file's bytes,
// where it cannot take the file itself).
#pragma once
#include <cstdint>

#include "platform/dos.h"

// The unnamed file that the next output created takes as its own, when it
// lies on the file system of the output's folder: `fd` (-1 for none) on the
// file system `device`, with `size` bytes written.
void hostOfferOutput(int fd, uint64_t device, uint64_t size);
// Whether the last dosCreateOutput took the offered file (which the output
// then owns).
bool hostOfferTaken();
// Appends the whole of the file `fd` to the output behind `handle`.
DosResult hostAppendOutput(uint16_t handle, int fd);
