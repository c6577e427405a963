// CRC-16 with the reflected polynomial 0xA001, initial value 0 and no final
// exclusive-or; "123456789" gives 0xBB3D.
#pragma once
#include <stdint.h>

uint16_t crc16Update(uint16_t crc, uint16_t count, const uint8_t* bytes);
// The same for a block that the same thread also takes a SHA-256 over: the
// fastest form short of the 512-bit fold, which on a processor that has it
// slowed the SHA instructions run beside it to about half their speed (a
// one-core extraction of large stored files took a third longer).
uint16_t crc16BesideSha256(uint16_t crc, uint32_t count, const uint8_t* bytes);

// The forms behind crc16Update. The byte-wise table is the portable one and
// needs nothing beyond a freestanding compiler; a build that defines
// WLX_CRC16_BYTEWISE uses it alone. Otherwise crc16Update takes the fastest
// form the processor runs, chosen at the first call: folding by carry-less
// multiplication over 512-bit or 128-bit registers, or slicing by 16 bytes
// (the choice is extract/processor_forms').
uint16_t crc16Bytewise(uint16_t crc, uint32_t count, const uint8_t* bytes);
#ifndef WLX_CRC16_BYTEWISE
// The sliced form's tables: slice[k][i] is the CRC of byte i followed by k
// zero bytes.
void crc16MakeSlices(uint16_t slice[16][256]);
uint16_t crc16Sliced(uint16_t crc, uint32_t count, const uint8_t* bytes);
bool crc16CanFold();  // the processor has carry-less multiplication
uint16_t crc16Folded(uint16_t crc, uint32_t count, const uint8_t* bytes);  // only where crc16CanFold
bool crc16CanFoldWide();  // and has it over 512-bit registers
uint16_t crc16FoldedWide(uint16_t crc, uint32_t count, const uint8_t* bytes);  // only where crc16CanFoldWide
#endif
