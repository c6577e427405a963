// What the console shows of an entry: the run's policy for the extraction
// (its line, bar, verdict and the question before a file is replaced) and
// the messages for what an entry came to.
#pragma once
#include "extract/extraction.h"

#if !defined(WLX_DOS)
// The console's side of the policy; the DOS program calls them directly
// (extract/extraction.h declares them there).
void consoleEntryBegins(void* context, const char* name, uint32_t typed);
void consoleBarMoves(void* context, uint16_t drawn, uint16_t cells, bool live);
void consoleLineEnds(void* context, LineEnd end, uint16_t drawn, uint16_t code);
bool consoleMayReplace(void* context, const char* name, uint32_t typed);
// The policy on the run's own context.
ExtractionPolicy entryConsole(Extraction& x);
#endif
// The message for an entry that was not extracted, with the exit status it
// raises; nothing for one that was (its line has shown its verdict). The
// one home of "compression type N not supported." and of the refusals.
void showEntryReport(Extraction& x, const EntryReport& report);
