// Encoder for method 10 streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> encodeMethod10(const uint8_t* data, size_t size);
