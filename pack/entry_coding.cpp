#include "pack/entry_coding.h"

#include "archive/records.h"
#include "extract/crc16.h"
#include "pack/archive_reader.h"
#include "pack/encode10.h"
#include "pack/encode11.h"

namespace {

bool decodesBack(uint8_t method, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& data, uint16_t crc) {
    std::vector<uint8_t> out;
    DecodeResult r = decodeEntryData(method, packed.data(), packed.size(), static_cast<uint32_t>(data.size()), &out);
    return !r.overran && r.crc == crc && out == data;
}

std::vector<uint8_t> encodeWith(uint8_t method, const std::vector<uint8_t>& data) {
    return method == method10 ? encodeMethod10(data.data(), data.size()) : encodeMethod11(data.data(), data.size());
}

}  // namespace

uint16_t crcOf(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (size_t done = 0; done < data.size();) {
        uint16_t n = static_cast<uint16_t>(data.size() - done < 65535 ? data.size() - done : 65535);
        crc = crc16Update(crc, n, data.data() + done);
        done += n;
    }
    return crc;
}

EntryCoding codeEntry(const std::vector<uint8_t>& data, uint16_t crc, MethodChoice choice) {
    if (choice == MethodChoice::stored) return {methodStored, data, ""};
    if (choice != MethodChoice::automatic) {
        uint8_t method = choice == MethodChoice::method10 ? method10 : method11;
        std::vector<uint8_t> packed = encodeWith(method, data);
        if ((packed.empty() && !data.empty()) || !decodesBack(method, packed, data, crc)) {
            return {method, {}, "method " + std::to_string(method) + " could not pack it"};
        }
        return {method, packed, ""};
    }
    EntryCoding best{methodStored, data, ""};
    if (data.empty()) return best;
    for (uint8_t method : {method11, method10}) {
        std::vector<uint8_t> packed = encodeWith(method, data);
        if (packed.empty() || packed.size() >= best.packed.size()) continue;
        if (!decodesBack(method, packed, data, crc)) continue;
        best = {method, std::move(packed), ""};
    }
    return best;
}
