// Method 10 encoder: the run stage in reverse, then a dictionary coder that
// keeps the decoder's own model (mode, width, history, ages, replacement
// scan) and updates it code for code as the decoder will.
//
// Codes are found by walking a child map keyed by (prefix value, suffix
// byte) from a literal. Every key in the map names a slot whose prefix and
// suffix are exactly that key, so a walk follows the decoder's chains from
// the literal up: each code sent is defined and its chain ends at a literal
// with the very bytes walked. A slot whose chain a reuse has made circular is
// not reachable from any literal and is therefore never sent.
#include "encode/encode10.h"

#include <algorithm>
#include <array>
#include <memory>

#include "decode/method10_model.h"
#include "decode/method10_state.h"

namespace {

using Method10::kHighestSlot;
using Method10::kHistorySize;
using Method10::kPlainModeCount;
using Method10::kRunMarker;
using Method10::kTableSize;

// Repeats shorter than this stay as bytes: a marker and its count take two.
constexpr size_t kMinRunCopies = 3;
constexpr size_t kMaxRunCopies = 254;
// How many shorter choices the one-code lookahead weighs against the longest.
constexpr size_t kLookaheadChoices = 8;
// A shorter choice wastes the entry it makes (its own string and next byte
// are known already), so it must reach this much further to be taken.
constexpr size_t kLookaheadGain = 2;

// The run stage in reverse. A run repeats the last ordinary byte, which a
// literal 0x90 (sent as 0x90 0x00) leaves unchanged.
std::vector<uint8_t> packRuns(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + size / 16 + 16);
    int lastOrdinary = -1;
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        if (b == kRunMarker) {
            out.push_back(kRunMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < size && data[i + run] == b) ++run;
        i += run;
        size_t copies = run;
        if (lastOrdinary != b) {
            out.push_back(b);
            lastOrdinary = b;
            --copies;
        }
        while (copies >= kMinRunCopies) {
            const size_t n = std::min(copies, kMaxRunCopies);
            out.push_back(kRunMarker);
            out.push_back(static_cast<uint8_t>(n + 1));
            copies -= n;
        }
        out.insert(out.end(), copies, b);
    }
    return out;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    unsigned count = 0;

    void put(uint32_t value, unsigned width) {
        pending |= static_cast<uint64_t>(value) << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(static_cast<uint8_t>(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    void finish() {
        if (count != 0) bytes.push_back(static_cast<uint8_t>(pending));
        pending = 0;
        count = 0;
    }
};

// The decoder's dictionary state, kept in step with it.
struct Model {
    unsigned codeWidth = 1;
    uint16_t widthLimit = 2;
    bool flaggedMode = true;
    uint16_t highestCode = 0;
    int16_t previousCode = 0;
    uint16_t scanPosition = 1;
    int stringCodeCount = 0;
    unsigned historyPosition = 0;
    std::array<int16_t, kTableSize> prefixTable{};
    std::array<uint8_t, kTableSize> suffixTable{};
    std::array<uint8_t, kTableSize> ageTable{};
    std::array<uint8_t, kHistorySize> codeHistory{};
    // Slot of the entry (prefix value + 256, suffix byte); 0 = none.
    std::vector<uint16_t> child = std::vector<uint16_t>(size_t{8192} * 256, 0);
};

inline size_t childKey(int prefix, uint8_t suffix) {
    return static_cast<size_t>(prefix + 256) << 8 | suffix;
}

inline int16_t literalValue(uint8_t b) { return static_cast<int16_t>(-(b + 1)); }

void sendCode(const Model& m, BitWriter& bits, int16_t code) {
    if (!m.flaggedMode) {
        bits.put(static_cast<uint16_t>(code + 256), m.codeWidth);
    } else if (code < 0) {
        bits.put(static_cast<uint32_t>(static_cast<uint8_t>(~code)) << 1, 9);
    } else {
        bits.put(static_cast<uint32_t>(code) << 1 | 1u, m.codeWidth + 1);
    }
}

// The update that follows every code but the end code.
void updateDictionary(Model& m, int16_t code, uint8_t firstByte) {
    if (m.previousCode != 0) {
        const bool reuse = m.highestCode == kHighestSlot;
        const uint16_t slot = Method10::takeSlot(m, m.codeHistory.data(), code > 0, m.ageTable.data());
        if (reuse) {
            // The slot's old string leaves the map; strings through it now
            // extend its new one, as they do in the decoder.
            uint16_t& old = m.child[childKey(m.prefixTable[slot], m.suffixTable[slot])];
            if (old == slot) old = 0;
        }
        m.prefixTable[slot] = m.previousCode;
        m.suffixTable[slot] = firstByte;
        m.ageTable[slot] = 2;
        // A duplicate keeps the mapped entry, whose longer strings it would
        // otherwise hide.
        uint16_t& entry = m.child[childKey(m.previousCode, firstByte)];
        if (entry == 0) entry = slot;
    }
    m.previousCode = code;
}

// Length of the longest string at data[i..n) that the dictionary holds (at
// least 1: the literal). Fills path[1..len] with the value naming each
// prefix of it, when given.
size_t longestMatch(const Model& m, const uint8_t* d, size_t i, size_t n, int16_t* path) {
    int16_t node = literalValue(d[i]);
    size_t len = 1;
    if (path) path[1] = node;
    while (i + len < n) {
        const uint16_t s = m.child[childKey(node, d[i + len])];
        if (s == 0) break;
        node = static_cast<int16_t>(s);
        ++len;
        if (path) path[len] = node;
    }
    return len;
}

}  // namespace

std::vector<uint8_t> encodeMethod10(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> runs = packRuns(data, size);
    const uint8_t* d = runs.data();
    const size_t n = runs.size();

    auto model = std::make_unique<Model>();
    Model& m = *model;
    BitWriter bits;
    bits.bytes.reserve(n / 2 + 16);
    std::vector<int16_t> path(Method10::kStackSize + 2);

    size_t i = 0;
    while (i < n) {
        const size_t longest = longestMatch(m, d, i, n, path.data());
        // One code of lookahead: a shorter string may let the next code
        // reach further, and fewer codes cover the same bytes.
        size_t chosen = longest;
        if (longest > 1 && i + longest < n) {
            size_t bestReach = longest + longestMatch(m, d, i + longest, n, nullptr);
            size_t needed = bestReach + kLookaheadGain;
            const size_t lowest = longest > kLookaheadChoices ? longest - kLookaheadChoices : 1;
            for (size_t len = longest - 1; len >= lowest; --len) {
                const size_t reach = len + longestMatch(m, d, i + len, n, nullptr);
                if (reach >= needed) {
                    bestReach = reach;
                    needed = reach + 1;
                    chosen = len;
                }
            }
        }
        // The same code twice running, followed by its own first byte, would
        // make the same entry twice; one byte less breaks the cycle.
        if (chosen == longest && longest > 1 && path[chosen] == m.previousCode && i + chosen < n &&
            d[i + chosen] == d[i])
            --chosen;
        const int16_t code = path[chosen];
        sendCode(m, bits, code);
        for (size_t k = 2; k <= chosen; ++k) m.ageTable[static_cast<uint16_t>(path[k])] = 4;
        updateDictionary(m, code, d[i]);
        i += chosen;
    }
    sendCode(m, bits, 0);
    bits.finish();
    return std::move(bits.bytes);
}
