// The data pump: one entry's packed data through its decoder into the output
// file, with the CRC check and the progress bar.
#pragma once
#include <cstdint>

// 1 when every byte was produced and written and the CRC matched; 0 after a
// failure has been reported.
uint16_t pumpEntryData();
