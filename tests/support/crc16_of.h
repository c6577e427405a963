// The CRC-16 of the archive's entries (reflected polynomial 0xA001, no final
// exclusive-or), computed bit by bit here so that no test trusts the
// extractor's tables or folds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wlxtest {

inline uint16_t crc16Of(const uint8_t* data, size_t size, uint16_t crc = 0) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}
inline uint16_t crc16Of(const std::string& bytes) {
    return crc16Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline uint16_t crc16Of(const std::vector<uint8_t>& bytes) { return crc16Of(bytes.data(), bytes.size()); }

}  // namespace wlxtest
