/*
 * Chooses how an entry's bytes are packed, and keeps a packed stream only once it has decoded back
 * to the same bytes. codeEntry either obeys the method asked for, with an error when that fails,
 * or tries the table's encoders in turn and falls back to stored. parseMethodChoice and
 * methodChoiceList draw on the same encoder table, so the choices offered follow it.
 */
#include "pack/entry_coding.h"

#include <cstring>

#include <algorithm>

#include "extract/crc16.h"
#include "pack/entry_decode.h"

namespace {

// Compared as it is produced, so that checking needs no second copy.
bool decodesBack(uint8_t method, const std::vector<uint8_t>& packed, const uint8_t* data, size_t size, uint16_t crc) {
    size_t at = 0;
    bool same = true;
    DecodeOutcome r = decodeInMemory(method, packed.data(), packed.size(), static_cast<uint32_t>(size),
                                     [&](const uint8_t* bytes, size_t n) {
                                         // The length is tested before memcmp, so a stream that
                                         // yields too much is stopped before the comparison reads
                                         // past `data`.
                                         if (at + n > size || (n != 0 && std::memcmp(data + at, bytes, n) != 0)) {
                                             same = false;
                                             return false;
                                         }
                                         at += n;
                                         return true;
                                     });
    // A stream that ends early matches as far as it goes; only at == size tells it from a whole
    // one.
    return same && r.end == DecodeEnd::finished && at == size && r.crc == crc;
}

}  // namespace

uint16_t crcOf(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t done = 0; done < size;) {
        // The count is 16 bits wide, so longer data go in pieces: 70000 bytes as 65535 and 4465.
        uint16_t n = static_cast<uint16_t>(size - done < 65535 ? size - done : 65535);
        crc = crc16Update(crc, n, data + done);
        done += n;
    }
    return crc;
}

bool packingPays(const uint8_t* sample, size_t size) {
    if (size == 0) return false;
    // The fastest level is a fair guess of what any level gains.
    std::vector<uint8_t> packed = encodeMethod11(sample, size, 1);
    // The gain must exceed a 32nd: a sample of 65536 bytes has to come out below 63488.
    return packed.size() + size / 32 < size;
}

EntryCoding codeEntry(const uint8_t* data, size_t size, uint16_t crc, const CodingSettings& settings,
                      const ParallelFor& parallel) {
    if (settings.method == MethodChoice::stored) return {methodStored, {}, ""};
    if (settings.method != MethodChoice::automatic) {
        uint8_t method = static_cast<uint8_t>(settings.method);
        const EncodeMethod* encoder = findEncodeMethod(method);
        std::vector<uint8_t> packed;
        if (encoder != nullptr) packed = encoder->encode(data, size, settings.level, parallel);
        // An empty stream means failure only when there was something to pack.
        if (encoder == nullptr || (packed.empty() && size != 0) || !decodesBack(method, packed, data, size, crc)) {
            return {method, {}, "method " + std::to_string(method) + " could not pack it"};
        }
        return {method, std::move(packed), ""};
    }
    EntryCoding best{methodStored, {}, ""};
    if (size == 0) return best;
    // Starting from the plain size makes a tie go to stored, and later to the encoder that came
    // first in the table.
    size_t bestSize = size;
    for (const EncodeMethod& encoder : encodeMethods) {
        if (settings.level < encoder.autoFromLevel) continue;
        std::vector<uint8_t> packed = encoder.encode(data, size, settings.level, parallel);
        if (packed.empty() || packed.size() >= bestSize) continue;
        // Decoding comes after the size test, so only a stream that would win is checked.
        if (!decodesBack(encoder.number, packed, data, size, crc)) continue;
        bestSize = packed.size();
        best = {encoder.number, std::move(packed), ""};
    }
    return best;
}

bool parseMethodChoice(const std::string& text, MethodChoice& choice) {
    if (text == "auto") {
        choice = MethodChoice::automatic;
        return true;
    }
    for (const DecodeMethod& m : decodeMethods) {
        // The text must be the exact decimal form; "02" does not match 2.
        if (text != std::to_string(m.number)) continue;
        // A method that can be decoded but has no encoder is refused; stored needs none.
        if (m.number != methodStored && findEncodeMethod(m.number) == nullptr) return false;
        choice = static_cast<MethodChoice>(m.number);
        return true;
    }
    return false;
}

std::string methodChoiceList() {
    std::vector<uint8_t> numbers{methodStored};
    for (const EncodeMethod& m : encodeMethods) numbers.push_back(m.number);
    std::sort(numbers.begin(), numbers.end());
    std::string list = "auto";
    for (size_t i = 0; i < numbers.size(); ++i) list += (i + 1 < numbers.size() ? ", " : " or ") + std::to_string(numbers[i]);
    return list;
}
