// What the console shows of an entry: the run's policy for the extraction
// (its line, bar, verdict and the question before a file is replaced) and
// the messages for what an entry came to.
#pragma once
#include "extract/extraction.h"

#if !defined(WLX_DOS)
// The policy on the run's own context (extract/extraction.h declares the
// console's side of it).
ExtractionPolicy entryConsole(Extraction& x);
#endif
// The message for an entry that was not extracted, with the exit status it
// raises; nothing for one that was (its line has shown its verdict). The
// one home of "compression type N not supported." and of the refusals.
void showEntryReport(Extraction& x, const EntryReport& report);
