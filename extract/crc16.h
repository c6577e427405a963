// CRC-16 with the reflected polynomial 0xA001, initial value 0 and no final
// exclusive-or; "123456789" gives 0xBB3D.
#pragma once
#include <cstdint>

uint16_t crc16Update(uint16_t crc, uint16_t count, const uint8_t* bytes);
