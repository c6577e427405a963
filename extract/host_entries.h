// The self-extractor's use of host records on a Unix host: an entry that a
// record describes is written under its Unix name (below its path with /P),
// the parts of a split file are joined into one, every entry is checked by
// its SHA-256 as by its CRC-16, a file takes the recorded permission bits and
// time, and once all entries are out the recorded links and (with /P)
// directories are made. Safe as wlxpack extract is: no name leaves the
// destination or passes through a symbolic link. Host builds only; the DOS
// build has no such file's contents and leaves the entry seam empty.
#pragma once

// Fills the entry seam and the chain reader's hook, with nothing pending.
// Called once, before the run, by the host program's start.
void installHostEntries();
