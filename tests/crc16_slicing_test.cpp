// crc16Update takes eight bytes at a time; it must agree with the plain
// one-bit-at-a-time definition for every length, alignment and starting CRC.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "extract/crc16.h"

namespace {

uint16_t bitwiseCrc(uint16_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

TEST(Crc16, CheckValueOfTheNineDigits) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16Update(0, 9, digits), 0xBB3D);
    EXPECT_EQ(crc16Update(0x1234, 0, digits), 0x1234);
}

TEST(Crc16, AgreesWithTheBitwiseDefinitionForEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(65535 + 16);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t count = 0; count <= 40; ++count) {
            const uint16_t start = static_cast<uint16_t>(rng());
            ASSERT_EQ(crc16Update(start, static_cast<uint16_t>(count), data.data() + offset),
                      bitwiseCrc(start, data.data() + offset, count))
                << "offset " << offset << ", count " << count;
        }
    }
    EXPECT_EQ(crc16Update(0, 65535, data.data() + 3), bitwiseCrc(0, data.data() + 3, 65535));
    // Pieces give the CRC of the whole.
    uint16_t crc = crc16Update(0, 4093, data.data());
    crc = crc16Update(crc, 4099, data.data() + 4093);
    EXPECT_EQ(crc, bitwiseCrc(0, data.data(), 8192));
}

}  // namespace
