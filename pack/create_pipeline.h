// The packing of a create run: entries read and packed on several threads,
// written to the output in their order as they become ready.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/entry_coding.h"
#include "pack/output_sink.h"
#include "pack/pack_item.h"

struct PipelineProgress {
    size_t entriesDone;
    size_t entryCount;
    uint64_t bytesDone;
    uint64_t bytesTotal;
};

struct PipelineSettings {
    CodingSettings coding;
    unsigned threads = 1;
    // The memory the entries ahead of the writing may take, as planned by
    // their sizes; the entry next in line is always taken.
    uint64_t memoryBudget = UINT64_MAX;
    // Sees each entry's unpacked bytes in order, in one or more pieces, on
    // whichever thread reads them; never two threads for one item.
    std::function<void(PackItem&, const uint8_t*, size_t)> observe;
    std::function<void(const PipelineProgress&)> progress;  // on the writing thread
};

struct PipelineOutcome {
    std::vector<size_t> written;        // the items written, in order
    std::vector<std::string> warnings;  // "PATH: REASON": skipped, or changed while read
    std::string fatal;                  // "PATH: REASON": the run cannot go on
};

// The entries read or packed ahead of the writing stay within the memory
// budget, so memory is bounded by the budget, not by the archive. A large
// stored entry is copied from its file to the output in pieces.
PipelineOutcome packItems(std::vector<PackItem>& items, const PipelineSettings& settings, OutputSink& sink);
