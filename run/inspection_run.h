// The self-extractor looks inside itself on a host (--list, --test): the
// archive walked as wlxpack list and test walk it, through the same review
// walk and decode driver, and nothing written. Returns the exit status: 0,
// 1 when damage was met, 2 or 7 as a run would end.
#pragma once

int inspectArchive(bool list);
