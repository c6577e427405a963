// The ten-cell progress bar drawn behind "Expanding " and the name.
#pragma once
#include <cstdint>

void updateProgressBar(uint16_t* cellsDrawn, uint16_t width, uint32_t total, uint32_t produced);
