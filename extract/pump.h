// The data pump: one entry's packed data through its decoder into the output
// file, with the CRC check, the bar moved as the bytes come and the verdict
// that ends the entry's line, both through the run's policy.
#pragma once
#include <cstdint>

struct Extraction;

// 1 when every byte was produced and written and the checks passed; 0 after
// the line has ended with the failure. The entry is the reader's current
// one; its packed data are read through the reader's entry handle into its
// buffer, and written to the context's output handle.
uint16_t pumpEntryData(Extraction& x);
// Ends an open line with the damage verdict: a file whose last parts never
// came, or whose parts do not add up.
void endLineDamaged(Extraction& x);
