// Encoder for method 11 streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> encodeMethod11(const uint8_t* data, size_t size);
