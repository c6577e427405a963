// The data pump: one entry's packed data through its decoder into the output
// file, with the CRC check and the progress bar.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "extract/decoder.h"

// 1 when every byte was produced and written and the CRC matched; 0 after a
// failure has been reported.
// The entry is the reader's current one; its packed data are read through
// the reader's entry handle into its buffer.
uint16_t pumpEntryData(ArchiveReader& reader);

// The console line of a file whose bytes lie in several entries (a host
// record's file): its first part opens the line and draws the bar, every
// part moves the one bar over the whole file, and the last part ends the
// line with the verdict. Left as it starts, every entry is a line of its own.
struct PumpLine {
    bool spans;       // the entry is a part of such a file
    bool continues;   // a part after the first: the line is open, the bar drawn
    bool goesOn;      // a part before the last: no verdict yet
    uint64_t total;   // the whole file's size
    uint64_t before;  // its bytes in the parts before this one
};
extern PumpLine pumpLine;
// Ends an open line with "CRC mismatch, file damaged.": a file whose last
// parts never came.
void endLineDamaged();

// Decoded data collect here before they are written; the decoders keep their
// state in the work area (decoderWorkAreaSize bytes). The run allocates both
// once per process.
extern uint8_t* outputBuffer;
extern uint16_t outputBufferSize;
extern uint8_t* decoderWorkArea;
