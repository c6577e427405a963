// The method-11 decoder's tree table: the check that a node table can be
// walked, and the multi-level view of the walk built from it.
#include <cstddef>
#include <cstring>

#include "decode/method11_tables.h"

namespace Method11Decoder {
namespace {

constexpr uint16_t kLeaf = 0x8000;

// Kept in the work area, which need not be aligned.
#pragma pack(push, 1)
struct Open {  // a pair still to walk on from, and the code that reaches it
    uint16_t pair;
    uint16_t code;
};
struct Pending {
    uint16_t pair;
};
#pragma pack(pop)

// A leaf or a pair reached after `levels` levels, in the table's form.
uint32_t tableEntry(uint16_t nodeEntry, unsigned levels) {
    const uint32_t head = levels;
    if (!(nodeEntry & kLeaf)) return head | uint32_t(nodeEntry) << 16;
    const unsigned symbol = nodeEntry & 0x7FFF;
    if (symbol < 256) return head | kLiteralEntry | symbol << 16;
    if (symbol > Method11::kEndSymbol && symbol < Method11::kSymbolLimit)
        return head | kMatchEntry | (symbol - Method11::kLengthBias) << 16;
    return head | uint32_t(nodeEntry) << 16;
}

}  // namespace

// A cycle is no fault: a walk takes one stream bit per level, so it ends with
// the input at the latest, and the table below only views the walk several
// levels at a time. The search keeps its state in the table's entries, which
// are built next, rather than on the stack (whose every byte counts in the
// DOS program).
bool pairsInRange(const DecoderWorkArea& wa, DecoderTables& tables) {
    static_assert(sizeof tables.entry >= 3 * Method11::kMaxNodes);
    const uint16_t count = wa.nodeCount;
    uint8_t* const scratch = reinterpret_cast<uint8_t*>(&tables) + offsetof(DecoderTables, entry);
    Pending* const pending = reinterpret_cast<Pending*>(scratch);
    uint8_t* const seen = scratch + 2 * Method11::kMaxNodes;
    std::memset(seen, 0, Method11::kMaxNodes);
    int top = 0;
    pending[0].pair = uint16_t(count - 2);
    seen[count - 2] = 1;
    while (top >= 0) {
        const uint16_t pair = pending[top--].pair;
        for (unsigned side = 0; side < 2; ++side) {
            const uint16_t e = wa.nodeTable[pair + side];
            if (e & kLeaf) continue;
            if (e + 1u >= count) return false;
            if (seen[e]) continue;
            seen[e] = 1;
            pending[++top].pair = e;
        }
    }
    return true;
}

// Level by level from the root: once the entries of the codes up to d levels
// are in place among the first 2^d, the entries of the next level repeat
// them (a leaf of d levels covers every index whose low d bits are its
// code), and the nodes one level down then overwrite the places of the
// pairs: each entry is written once and copied in blocks. A pair still open at `bits` levels stays in the table as it is. The
// open pairs of a level (at most 2^(bits - 1), a cycle may reach one pair by
// several codes) wait in `scratch`, two levels of 4 bytes each.
void buildTreeTable(const DecoderWorkArea& wa, DecoderTables& tables, unsigned bits, uint8_t* scratch) {
    constexpr unsigned kOpenPerLevel = 1u << (kTableBitsMost - 1);
    // The area need not be aligned: the entries are reached through the
    // packed record, and copied as bytes.
    uint8_t* const entryBytes = reinterpret_cast<uint8_t*>(&tables) + offsetof(DecoderTables, entry);
    tables.tableBits = uint16_t(bits);
    Open* const open = reinterpret_cast<Open*>(scratch);
    unsigned openCount = 1, thisAt = 0, nextAt = kOpenPerLevel;
    open[0] = {uint16_t(wa.nodeCount - 2), 0};
    for (unsigned depth = 1; depth <= bits; ++depth) {
        if (depth > 1) std::memcpy(entryBytes + (4u << (depth - 1)), entryBytes, 4u << (depth - 1));
        unsigned nextCount = 0;
        for (unsigned k = 0; k < openCount; ++k) {
            const Open o = open[thisAt + k];
            for (unsigned side = 0; side < 2; ++side) {
                const uint16_t e = wa.nodeTable[o.pair + side];
                const uint16_t code = uint16_t(o.code | side << (depth - 1));
                tables.entry[code] = tableEntry(e, depth);
                if (!(e & kLeaf) && depth < bits) open[nextAt + nextCount++] = {e, code};
            }
        }
        openCount = nextCount;
        const unsigned swap = thisAt;
        thisAt = nextAt;
        nextAt = swap;
    }
}

}  // namespace Method11Decoder
