// Every form of the CRC-16 (byte-wise, sliced, folded where the processor
// can, and the chosen one) must agree with the plain one-bit-at-a-time
// definition for every length, alignment and starting CRC.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "extract/crc16.h"
#include "tests/support/crc16_of.h"

namespace {

using Form = uint16_t (*)(uint16_t, uint32_t, const uint8_t*);
uint16_t chosen(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    return crc16Update(crc, static_cast<uint16_t>(count), bytes);
}

struct Named {
    const char* name;
    Form form;
};

std::vector<Named> forms() {
    std::vector<Named> v = {{"chosen", chosen}, {"byte-wise", crc16Bytewise}, {"beside a SHA-256", crc16BesideSha256}};
#ifndef WLX_CRC16_BYTEWISE
    v.push_back({"sliced", crc16Sliced});
    if (crc16CanFold()) v.push_back({"folded", crc16Folded});
    if (crc16CanFoldWide()) v.push_back({"folded wide", crc16FoldedWide});
#endif
    return v;
}

TEST(Crc16, CheckValueOfTheNineDigits) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (const Named& f : forms()) {
        EXPECT_EQ(f.form(0, 9, digits), 0xBB3D) << f.name;
        EXPECT_EQ(f.form(0x1234, 0, digits), 0x1234) << f.name;
    }
}

TEST(Crc16, EveryFormAgreesWithTheBitwiseDefinitionForEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(65535 + 16);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (const Named& f : forms()) {
        for (size_t offset = 0; offset < 17; ++offset) {
            // Around every block size the wide forms switch at: 16, 64, 128,
            // 256 and 512, and past a second round of the widest.
            for (size_t count = 0; count <= 1100; ++count) {
                const uint16_t start = static_cast<uint16_t>(rng());
                ASSERT_EQ(f.form(start, static_cast<uint32_t>(count), data.data() + offset),
                          wlxtest::crc16Of(data.data() + offset, count, start))
                    << f.name << ": offset " << offset << ", count " << count;
            }
        }
        EXPECT_EQ(f.form(0xFFFF, 65535, data.data() + 3), wlxtest::crc16Of(data.data() + 3, 65535, 0xFFFF)) << f.name;
        // Pieces give the CRC of the whole.
        uint16_t crc = f.form(0, 4093, data.data());
        crc = f.form(crc, 4099, data.data() + 4093);
        EXPECT_EQ(crc, wlxtest::crc16Of(data.data(), 8192, 0)) << f.name;
    }
}

}  // namespace
