/*
 * Fills the record that processorForms() hands out after running this through hostOnce; reading
 * the record directly may find its pointers still null.
 */
#if !defined(WLX_DOS)
#include "extract/processor_forms.h"

#include "extract/crc16.h"
#include "extract/sha256.h"

ProcessorForms processorFormsOnce;

void chooseProcessorForms() {
    ProcessorForms& f = processorFormsOnce;
#ifndef WLX_CRC16_BYTEWISE
    crc16MakeSlices(f.slice);
    // The most capable first.
    f.crc = crc16CanFoldWide() ? crc16FoldedWide : crc16CanFold() ? crc16Folded : crc16Sliced;
    // The wide form is not considered here.
    f.crcBesideSha = crc16CanFold() ? crc16Folded : crc16Sliced;
#endif
    f.sha = sha256ProcessorHasSha();
}
#endif
