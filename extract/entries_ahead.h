// Entries decoded ahead of the run on the host: while the run walks the
// archive and keeps the console, worker threads decode, check and write the
// entries behind the one it stands on, each into an unnamed file, and each
// output takes its file when the entry's turn comes. What the run prints,
// asks and exits with is unchanged; an entry that does not come prepared
// (the first after damage, say) is pumped as before.
#pragma once
#include <cstdint>

// `workers` 0 takes one for each core the process may run on; 1 keeps the
// run sequential. Empty on DOS.
void installEntriesAhead(uint32_t workers);
