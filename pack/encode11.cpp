/*
 * Answers every input with an empty vector, reading none of it.
 */
#include "pack/encode11.h"

std::vector<uint8_t> encodeMethod11(const uint8_t*, size_t) { return {}; }
