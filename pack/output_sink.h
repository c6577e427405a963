// The packer's output file: written under a temporary name beside it and put
// in its place only when complete, so that a failed or interrupted run never
// leaves a half-written OUTPUT (nor replaces an existing one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct OutputSink {
    std::string output;
    std::string temp;
    int fd = -1;
    int error = 0;  // the first write error, errno
};

// Empty string on success, else the reason.
std::string openSink(OutputSink& sink, const std::string& output);
void sinkWrite(OutputSink& sink, const uint8_t* bytes, size_t count);
// Closes, sets the permissions (executable for a self-extractor) and renames;
// on any failure the temporary file goes. Empty string on success.
std::string finishSink(OutputSink& sink, bool executable);
void abandonSink(OutputSink& sink);
