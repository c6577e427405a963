// The progress line of a create run on a terminal: entries, bytes and rate,
// shown once the run has lasted a moment, and wiped at the end.
#pragma once
#include <chrono>

#include "pack/create_pipeline.h"

struct ProgressLine {
    bool enabled = false;
    bool shown = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last;
};

// Enabled only when standard error is a terminal and not `quiet`.
ProgressLine startProgress(bool quiet);
void showProgress(ProgressLine& line, const PipelineProgress& p);
void endProgress(ProgressLine& line);
