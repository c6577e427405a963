// Encoder for method 11 streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Runs body(0) .. body(count - 1), in any order and possibly at once on
// several threads; returns when all have run. Empty: one after the other.
using ParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& body)>;

// Level 1 (fastest) to 9 (smallest). The input is parsed in fixed blocks, so
// the stream is the same however many threads `parallel` offers.
std::vector<uint8_t> encodeMethod11(const uint8_t* data, size_t size, int level, const ParallelFor& parallel = {});
// Level 9, on the calling thread.
std::vector<uint8_t> encodeMethod11(const uint8_t* data, size_t size);
