// The data pump: one entry's packed data through its decoder into the output
// file, with the CRC check and the progress bar.
#pragma once
#include <cstdint>

#include "extract/decoder.h"

// 1 when every byte was produced and written and the CRC matched; 0 after a
// failure has been reported.
uint16_t pumpEntryData();

// Decoded data collect here before they are written; the decoders keep their
// state in the work area (decoderWorkAreaSize bytes). The run allocates both
// once per process.
extern uint8_t* outputBuffer;
extern uint16_t outputBufferSize;
extern uint8_t* decoderWorkArea;
