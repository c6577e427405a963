// The packer's output file: written under a temporary name beside it and put
// in its place only when complete, so that a failed or interrupted run never
// leaves a half-written OUTPUT (nor replaces an existing one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OutputSink {
    std::string output;
    std::string temp;
    int fd = -1;
    int error = 0;          // the first write error, errno
    uint64_t position = 0;  // bytes written so far
    std::vector<uint8_t> pending;  // written, not yet handed to the file
};

// Empty string on success, else the reason. From here until the sink is
// finished or abandoned, an interrupt removes the temporary file.
std::string openSink(OutputSink& sink, const std::string& output);
void sinkWrite(OutputSink& sink, const uint8_t* bytes, size_t count);
// Overwrites bytes already written (a header whose fields are known last).
void sinkPatch(OutputSink& sink, uint64_t at, const uint8_t* bytes, size_t count);
// Drops everything from `at` on (an entry that could not be completed).
void sinkCutBack(OutputSink& sink, uint64_t at);
// Closes, sets the permissions (executable for a self-extractor) and renames;
// on any failure the temporary file goes. Empty string on success.
std::string finishSink(OutputSink& sink, bool executable);
void abandonSink(OutputSink& sink);
