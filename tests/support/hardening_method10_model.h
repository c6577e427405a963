// A method-10 stream whose dictionary, once full, is made circular by a slot
// reuse; its last code then names a slot on the circle. Built by following
// the decoder's own rules for the code width, the mode and the replacement
// scan, so that every code lands as intended.
#pragma once
#include <cstdint>
#include <vector>

// Empty when no reuse closed a circle.
std::vector<uint8_t> circularMethod10Stream();
