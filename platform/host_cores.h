// The processor cores of the host.
#pragma once
#include <cstdint>

// How many cores this process may run on: those of its affinity mask, else
// those online; at least 1.
uint32_t hostCores();
