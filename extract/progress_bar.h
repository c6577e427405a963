// The ten-cell progress bar drawn behind "Expanding " and the name: how many
// of its cells stand for the bytes produced so far.
#pragma once
#include <cstdint>

constexpr uint16_t progressBarWidth = 10;  // its cells

uint16_t progressBarCells(uint16_t width, uint32_t total, uint32_t produced);
