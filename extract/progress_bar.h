// The ten-cell progress bar drawn behind "Expanding " and the name: how many
// of its cells stand for the bytes produced so far.
#pragma once
#include <cstdint>

uint16_t progressBarCells(uint16_t width, uint32_t total, uint32_t produced);
