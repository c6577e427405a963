/*
 * Answers every input with an empty vector, reading none of it.
 */
#include "pack/encode10.h"

std::vector<uint8_t> encodeMethod10(const uint8_t*, size_t) { return {}; }
