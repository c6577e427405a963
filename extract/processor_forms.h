// The processor's forms of the CRC-16 and the SHA-256, chosen once for the
// process, whichever threads ask first: the workers read them as they
// decode, and a table filled while another thread reads it gives that
// thread a wrong CRC. Host only; the DOS program has the portable forms
// alone.
#pragma once
#include <cstdint>

#include "platform/host_once.h"

using ProcessorCrcForm = uint16_t (*)(uint16_t, uint32_t, const uint8_t*);

struct ProcessorForms {
    HostOnce chosen;
    ProcessorCrcForm crc;           // crc16Update's: the fastest the processor runs
    ProcessorCrcForm crcBesideSha;  // crc16BesideSha256's (see crc16.h)
    bool sha;                       // whole blocks of a SHA-256 through the processor's instructions
    bool shaPortableOnly;           // the tests' switch: the portable rounds all the same
    uint16_t slice[16][256];        // the sliced CRC's tables (crc16MakeSlices)
};

// The record itself, zeros until chooseProcessorForms fills it in.
extern ProcessorForms processorFormsOnce;
void chooseProcessorForms();

inline const ProcessorForms& processorForms() {
    hostOnce(processorFormsOnce.chosen, chooseProcessorForms);
    return processorFormsOnce;
}
