// Method 11 encoder: an LZ77 parse over the 8,192-byte history (which starts
// as spaces), coded with one code tree for the whole entry.
//
// The tree must be sent before the symbols, so the parse is kept as tokens
// until the tree is known. Levels 1 to 6 parse greedily or lazily with a
// bounded chain search; levels 7 to 9 make a cost-based parse: the first parse
// prices symbols from a rough model, each later parse prices them by the code
// lengths of the tree built from the parse before it.
//
// Every parse works in fixed blocks of the input: a match never crosses a
// block's end, and the match finder of a block starts from the 8,192 bytes
// before it, which is all a match can reach. So blocks can be parsed on
// several threads at once and the stream stays the same.
#include "encode/encode11.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "decode/method11_format.h"

namespace {

using Method11::kEndSymbol;
using Method11::kMaxLeaves;  // 2 * 315 - 2 = 628 entries, within 629
using Method11::kMaxMatch;
using Method11::kMinMatch;
using Method11::kWindow;
constexpr unsigned kSymbolCount = Method11::kSymbolLimit;  // literals, end, lengths 3..255
constexpr unsigned kMaxCodeLength = 24;
constexpr uint32_t kInfinite = 0x3FFFFFFF;

// Hash table bits: enough for the input, so that a small entry does not
// pay for clearing a large table (a function of the input alone, so the
// stream does not depend on the threads).
unsigned hashBitsFor(size_t size) { return std::clamp(unsigned(std::bit_width(size)) + 1u, 12u, 16u); }
constexpr unsigned kNiceLength = 160;  // a match this long is taken without weighing
constexpr uint32_t kBlock = 1u << 16;  // positions per parse block

// How hard each level looks. Levels 1 to 6 take the longest match found
// (lazily from level 4: a longer match at the next byte wins), levels 7 to 9
// weigh every match by its cost.
struct Effort {
    unsigned depth;       // chain positions searched
    unsigned nice;        // a match this long ends the search
    unsigned good;        // lazy: a match this long quarters the next search
    bool lazy;
    bool lookTwo;         // lazy: also weighs the match two bytes on
    bool costBased;
    unsigned passes;      // cost-based: parses in all, the last one written
    unsigned surveyDepth; // chain depth of the parses before the last
};

Effort effortFor(int level) {
    switch (level) {
        case 1: return {4, 16, 0, false, false, false, 1, 0};
        case 2: return {8, 32, 0, false, false, false, 1, 0};
        case 3: return {16, 64, 0, false, false, false, 1, 0};
        case 4: return {16, 64, 16, true, false, false, 1, 0};
        case 5: return {48, 128, 32, true, false, false, 1, 0};
        case 6: return {128, 160, 32, true, true, false, 1, 0};
        case 7: return {64, kMaxMatch, 0, false, false, true, 2, 16};
        case 8: return {128, kMaxMatch, 0, false, false, true, 3, 32};
        default: return {512, kMaxMatch, 0, false, false, true, 4, 64};
    }
}

// One block's parse: per token a 0 byte (a literal: the data byte at that
// place) or its length (3..255) and its distance in two bytes.
struct Tokens {
    std::vector<uint8_t> ops;
    void literal() { ops.push_back(0); }
    void match(unsigned len, unsigned dist) {
        ops.push_back(uint8_t(len));
        ops.push_back(uint8_t(dist));
        ops.push_back(uint8_t(dist >> 8));
    }
};

unsigned lengthSymbol(unsigned len) { return len + Method11::kLengthBias; }

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Low distance bits for a match after `produced` bytes of the entry.
unsigned lowBitCount(size_t produced) {
    return produced >= Method11::kWindow ? 7 : Method11::lowBitCount(uint32_t(Method11::kCounterStart + produced));
}

// The fixed code of a distance's high part, codewords in stream order (first
// bit in bit 0), from the tables the decoder reads it with.
struct DistanceCode {
    uint8_t length[64];
    uint8_t code[64];
};

constexpr DistanceCode makeDistanceCode() {
    DistanceCode dc{};
    for (unsigned h = 0; h < 64; ++h) {
        dc.length[h] = Method11::distanceCodeLength[h];
        dc.code[h] = Method11::distanceCodeword(h);
    }
    return dc;
}

constexpr DistanceCode kDistance = makeDistanceCode();

struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t acc = 0;
    unsigned count = 0;
    void put(uint32_t value, unsigned bits) {  // bits <= 32
        acc |= uint64_t(value) << count;
        count += bits;
        while (count >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    void flush() {
        if (count > 0) out.push_back(uint8_t(acc));
        acc = 0;
        count = 0;
    }
};

// Code lengths of a Huffman code over the symbols with a nonzero count.
std::vector<uint8_t> huffmanLengths(const std::vector<uint64_t>& freq) {
    std::vector<uint8_t> lengths(freq.size(), 0);
    std::vector<uint64_t> weight(freq.begin(), freq.end());
    for (;;) {
        std::vector<unsigned> syms;
        for (unsigned s = 0; s < weight.size(); ++s)
            if (weight[s] > 0) syms.push_back(s);
        std::sort(syms.begin(), syms.end(), [&](unsigned a, unsigned b) {
            return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
        });
        const size_t leaves = syms.size();
        // Two-queue Huffman: leaves in order, joined nodes appended in order.
        std::vector<uint64_t> w(2 * leaves);
        std::vector<int> parent(2 * leaves, -1);
        for (size_t i = 0; i < leaves; ++i) w[i] = weight[syms[i]];
        size_t leafNext = 0, nodeNext = leaves, nodeEnd = leaves;
        auto takeSmallest = [&]() {
            if (leafNext < leaves && (nodeNext >= nodeEnd || w[leafNext] <= w[nodeNext])) return leafNext++;
            return nodeNext++;
        };
        for (size_t k = 1; k < leaves; ++k) {
            const size_t a = takeSmallest(), b = takeSmallest();
            w[nodeEnd] = w[a] + w[b];
            parent[a] = parent[b] = int(nodeEnd);
            ++nodeEnd;
        }
        std::vector<unsigned> depth(nodeEnd, 0);
        unsigned deepest = 0;
        for (size_t i = nodeEnd - 1; i-- > 0;) {
            depth[i] = depth[size_t(parent[i])] + 1;
            if (i < leaves) deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= kMaxCodeLength) {
            for (size_t i = 0; i < leaves; ++i) lengths[syms[i]] = uint8_t(depth[i]);
            return lengths;
        }
        for (auto& x : weight)
            if (x > 0) x = (x >> 1) | 1;  // flatten and try again
    }
}

struct CodeTree {
    std::vector<uint16_t> entries;  // raw node-table entries in stream form
    unsigned entryWidth = 0;
    uint32_t code[kSymbolCount] = {};   // codeword, first bit in bit 0
    uint8_t length[kSymbolCount] = {};  // 0: no code
};

// Lays the tree out level by level from the root pair at the end of the
// table downwards: each level's leaves first, then its inner nodes, whose
// pairs form the next level in the same order.
CodeTree buildTree(const std::vector<uint8_t>& lengths) {
    CodeTree tree;
    unsigned maxLen = 0, leaves = 0;
    for (unsigned s = 0; s < kSymbolCount; ++s)
        if (lengths[s]) {
            maxLen = std::max<unsigned>(maxLen, lengths[s]);
            ++leaves;
        }
    const unsigned n = 2 * leaves - 2;
    tree.entries.assign(n, 0);
    std::vector<std::vector<unsigned>> byLevel(maxLen + 1);
    for (unsigned s = 0; s < kSymbolCount; ++s)
        if (lengths[s]) byLevel[lengths[s]].push_back(s);
    std::vector<uint32_t> parentCodes{0};  // codes of the inner nodes of the level above
    unsigned start = n - 2, nodes = 2;
    for (unsigned d = 1; d <= maxLen; ++d) {
        const auto& here = byLevel[d];
        const unsigned inner = nodes - unsigned(here.size());
        const unsigned nextNodes = 2 * inner;
        const unsigned nextStart = start - nextNodes;
        std::vector<uint32_t> innerCodes;
        for (unsigned j = 0; j < nodes; ++j) {
            const uint32_t code = parentCodes[j / 2] | uint32_t(j & 1) << (d - 1);
            if (j < here.size()) {
                tree.entries[start + j] = uint16_t(n + here[j]);
                tree.code[here[j]] = code;
                tree.length[here[j]] = uint8_t(d);
            } else {
                tree.entries[start + j] = uint16_t(nextStart + 2 * (j - here.size()));
                innerCodes.push_back(code);
            }
        }
        parentCodes = std::move(innerCodes);
        start = nextStart;
        nodes = nextNodes;
    }
    const uint16_t largest = *std::max_element(tree.entries.begin(), tree.entries.end());
    tree.entryWidth = std::max(1u, unsigned(std::bit_width(largest)));
    return tree;
}

struct Costs {
    uint32_t literal[256];
    uint32_t length[kMaxMatch + 1];  // kInfinite: no code for that length
};

Costs costsFromTree(const CodeTree& tree) {
    Costs c;
    for (unsigned b = 0; b < 256; ++b) c.literal[b] = tree.length[b] ? tree.length[b] : kInfinite;
    for (unsigned l = 0; l <= kMaxMatch; ++l)
        c.length[l] = l >= kMinMatch && tree.length[lengthSymbol(l)] ? tree.length[lengthSymbol(l)] : kInfinite;
    return c;
}

// Before any parse: literals priced by their share of the input, lengths by a
// guess that favours short ones as real parses do.
Costs initialCosts(const uint64_t (&histogram)[256], size_t size) {
    Costs c;
    for (unsigned b = 0; b < 256; ++b) {
        if (histogram[b] == 0) {
            c.literal[b] = kInfinite;
            continue;
        }
        const double bits = std::log2(double(size) / double(histogram[b]));
        c.literal[b] = std::clamp(uint32_t(bits + 0.5), 1u, 16u);
    }
    for (unsigned l = 0; l <= kMaxMatch; ++l)
        c.length[l] = l < kMinMatch ? kInfinite : l < 8 ? 4 + (l - 3) / 2 : l < 32 ? 7 : 9;
    return c;
}

struct Parser {
    const uint8_t* data;
    size_t size;
    unsigned chainDepth = 64;
    unsigned niceLength = kMaxMatch;
    unsigned hashBits;
    std::vector<uint8_t> head;  // 8,192 spaces and the first bytes of the data
    std::vector<int32_t> hashHead;
    std::vector<int32_t> prev;
    // Per block: cost to reach each position and the step that reached it.
    std::vector<uint32_t> cost;
    std::vector<uint16_t> stepLen;
    std::vector<uint16_t> stepDist;

    Parser(const uint8_t* d, size_t n, bool costBased) : data(d), size(n), hashBits(hashBitsFor(n)) {
        head.assign(kWindow, 0x20);
        head.insert(head.end(), d, d + std::min<size_t>(n, kMaxMatch + 1));
        if (costBased) {
            cost.resize(kBlock + 1);
            stepLen.resize(kBlock + 1);
            stepDist.resize(kBlock + 1);
        }
    }

    // Position x counts the 8,192 initial spaces first.
    const uint8_t* at(size_t x) const { return x < kWindow ? head.data() + x : data + (x - kWindow); }
    size_t end() const { return kWindow + size; }

    uint32_t hashAt(size_t x) const {
        const uint8_t* p = at(x);
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - hashBits);
    }
    void insert(size_t x) {
        if (x + 2 >= end()) return;
        const uint32_t h = hashAt(x);
        prev[x & (kWindow - 1)] = hashHead[h];
        hashHead[h] = int32_t(x);
    }
    // The match finder as it stands at data position `start`: the history
    // before it, as far as a match reaches.
    void startAt(size_t start) {
        hashHead.assign(size_t(1) << hashBits, -1);
        prev.assign(kWindow, -1);
        size_t x = start;
        if (start == 0 && end() >= kWindow + 2) {
            // The initial spaces but the last two all hash alike: one chain,
            // the same for every entry.
            static const std::vector<int32_t> spaceChain = [] {
                std::vector<int32_t> chain(kWindow, -1);
                for (size_t k = 1; k + 2 < kWindow; ++k) chain[k] = int32_t(k - 1);
                return chain;
            }();
            prev = spaceChain;
            hashHead[hashAt(0)] = int32_t(kWindow - 3);
            x = kWindow - 2;
        }
        for (; x < kWindow + start; ++x) insert(x);
    }

    // Matches at data position i, each longer than the one before and at the
    // nearest distance for its length; returns how many.
    unsigned findMatches(size_t i, unsigned maxLen, uint16_t* lens, uint16_t* dists) const {
        if (maxLen < kMinMatch || kWindow + i + 2 >= end()) return 0;
        const size_t p = kWindow + i;
        const size_t limit = p - (size_t(64) << lowBitCount(i));
        const uint8_t* cur = data + i;
        unsigned best = kMinMatch - 1, found = 0;
        int32_t cand = hashHead[hashAt(p)];
        for (unsigned depth = chainDepth; depth > 0 && cand >= 0 && size_t(cand) >= limit; --depth) {
            const uint8_t* m = at(size_t(cand));
            // A candidate must beat `best`: its bytes up to index best first.
            const bool mayBeat = best >= 3 ? load32(m + best - 3) == load32(cur + best - 3)
                                           : m[best] == cur[best];
            if (mayBeat && m[0] == cur[0] && m[1] == cur[1]) {
                unsigned len = 0;
                while (len + 8 <= maxLen && load64(m + len) == load64(cur + len)) len += 8;
                while (len < maxLen && m[len] == cur[len]) ++len;
                if (len > best) {
                    best = len;
                    lens[found] = uint16_t(len);
                    dists[found] = uint16_t(p - size_t(cand));
                    ++found;
                    if (len >= maxLen || len >= niceLength) break;
                }
            }
            const int32_t next = prev[size_t(cand) & (kWindow - 1)];
            if (next >= cand) break;
            cand = next;
        }
        return found;
    }

    static uint32_t distanceCost(unsigned dist, unsigned low) {
        return kDistance.length[(dist - 1) >> low] + low;
    }

    // The cost-based parse of the block at `blockStart`. `emit` receives
    // every token in order: (length 0, literal byte) or (length, distance).
    template <typename Emit>
    void parseWeighed(size_t blockStart, const Costs& costs, Emit&& emit) {
        startAt(blockStart);
        uint16_t lens[kMaxMatch + 1], dists[kMaxMatch + 1];
        {
            const uint32_t blockLen = uint32_t(std::min<size_t>(kBlock, size - blockStart));
            std::fill(cost.begin(), cost.begin() + blockLen + 1, kInfinite);
            cost[0] = 0;
            for (uint32_t j = 0; j < blockLen; ++j) {
                const size_t i = blockStart + j;
                const uint32_t here = cost[j];
                const uint32_t lit = here + costs.literal[data[i]];
                if (lit < cost[j + 1]) {
                    cost[j + 1] = lit;
                    stepLen[j + 1] = 0;
                }
                const unsigned maxLen = std::min<uint32_t>(kMaxMatch, blockLen - j);
                const unsigned found = findMatches(i, maxLen, lens, dists);
                insert(kWindow + i);
                if (found == 0) continue;
                const unsigned low = lowBitCount(i);
                unsigned from = kMinMatch;
                for (unsigned k = 0; k < found; ++k) {
                    const uint32_t base = here + distanceCost(dists[k], low);
                    for (unsigned l = from; l <= lens[k]; ++l) {
                        const uint32_t c = base + costs.length[l];
                        if (c < cost[j + l]) {
                            cost[j + l] = c;
                            stepLen[j + l] = uint16_t(l);
                            stepDist[j + l] = dists[k];
                        }
                    }
                    from = lens[k] + 1u;
                }
                const unsigned longest = lens[found - 1];
                if (longest >= kNiceLength && costs.length[longest] < kInfinite) {
                    // Take it: the positions it covers only feed the history.
                    for (unsigned l = 1; l < longest; ++l) insert(kWindow + i + l);
                    j += longest - 1;
                    cost[j + 1] = here + distanceCost(dists[found - 1], low) + costs.length[longest];
                    stepLen[j + 1] = uint16_t(longest);
                    stepDist[j + 1] = dists[found - 1];
                }
            }
            // Walk back from the block end, then hand the tokens out in order.
            std::vector<uint32_t> path;
            for (uint32_t j = blockLen; j > 0;) {
                path.push_back(j);
                j -= stepLen[j] ? stepLen[j] : 1;
            }
            for (size_t k = path.size(); k-- > 0;) {
                const uint32_t j = path[k];
                if (stepLen[j] == 0)
                    emit(0u, unsigned(data[blockStart + j - 1]));
                else
                    emit(unsigned(stepLen[j]), unsigned(stepDist[j]));
            }
        }
    }

    // The greedy or lazy parse of the block at `blockStart`.
    void parseGreedy(size_t blockStart, const Effort& effort, Tokens& out) {
        startAt(blockStart);
        niceLength = effort.nice;
        uint16_t lens[kMaxMatch + 1], dists[kMaxMatch + 1];
        const size_t blockEnd = std::min<size_t>(size, blockStart + kBlock);
        auto longestAt = [&](size_t i, unsigned depth, unsigned& dist) {
            chainDepth = depth;
            const unsigned found = findMatches(i, unsigned(std::min<size_t>(kMaxMatch, blockEnd - i)), lens, dists);
            if (found == 0) return 0u;
            dist = dists[found - 1];
            return unsigned(lens[found - 1]);
        };
        // `from`: the first position of the match not yet in the finder.
        auto take = [&](size_t i, unsigned len, unsigned dist, unsigned from) {
            out.match(len, dist);
            for (unsigned l = from; l < len; ++l) insert(kWindow + i + l);
        };
        size_t i = blockStart;
        while (i < blockEnd) {
            unsigned dist = 0;
            unsigned len = longestAt(i, effort.depth, dist);
            insert(kWindow + i);
            if (len < kMinMatch) {
                out.literal();
                ++i;
                continue;
            }
            // Lazy: while the next byte starts a longer match, this byte goes
            // out as a literal and that match is the one to beat.
            unsigned inserted = 1;
            while (effort.lazy && len < effort.nice && i + 1 < blockEnd) {
                unsigned nextDist = 0;
                const unsigned depth = len >= effort.good ? std::max(1u, effort.depth / 4) : effort.depth;
                unsigned nextLen = longestAt(i + 1, depth, nextDist);
                unsigned skip = 1;
                if (nextLen <= len && effort.lookTwo && len < effort.good && i + 2 < blockEnd) {
                    // Two bytes on: worth two literals when it is longer still.
                    insert(kWindow + i + 1);
                    inserted = 2;
                    nextLen = longestAt(i + 2, depth, nextDist);
                    if (nextLen <= len + 1) break;
                    skip = 2;
                } else if (nextLen <= len) {
                    break;
                }
                // Position i + 1 is in the finder already when two are skipped.
                for (unsigned k = 0; k < skip; ++k) out.literal();
                i += skip;
                insert(kWindow + i);
                inserted = 1;
                len = nextLen;
                dist = nextDist;
            }
            take(i, len, dist, inserted);
            i += len;
        }
    }
};

// The tree for the next parse: every byte of the input keeps a code (a later
// parse may need any of them as a literal); of the lengths, the most used
// ones that fit within the leaf limit.
CodeTree treeFromCounts(std::vector<uint64_t> freq, const uint64_t (&histogram)[256]) {
    unsigned leaves = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (histogram[b] > 0) {
            freq[b] = std::max<uint64_t>(freq[b], 1);
            ++leaves;
        }
    freq[kEndSymbol] = 1;
    ++leaves;
    std::vector<unsigned> usedLengths;
    for (unsigned s = kEndSymbol + 1; s < kSymbolCount; ++s)
        if (freq[s] > 0) usedLengths.push_back(s);
    const unsigned room = kMaxLeaves - leaves;
    if (usedLengths.size() > room) {
        std::stable_sort(usedLengths.begin(), usedLengths.end(),
                         [&](unsigned a, unsigned b) { return freq[a] > freq[b]; });
        for (size_t k = room; k < usedLengths.size(); ++k) freq[usedLengths[k]] = 0;
    }
    if (leaves == 1 && usedLengths.empty()) freq[0] = 1;  // a tree needs two leaves
    return buildTree(huffmanLengths(freq));
}


// The tokens of every block, and the counts of their symbols.
struct Parse {
    std::vector<Tokens> blocks;
};

// A match whose length has no code (the tree holds at most 315 leaves) goes
// out as matches of coded lengths at the same distance, then literals.
using LengthSet = std::array<bool, kMaxMatch + 1>;

// fn(length 0, byte) or fn(length, distance) for every symbol of the block.
template <typename Fn>
void forEachSymbol(const uint8_t* data, size_t blockStart, const Tokens& t, const LengthSet& coded, Fn&& fn) {
    size_t i = blockStart;
    for (size_t k = 0; k < t.ops.size();) {
        if (t.ops[k] == 0) {
            fn(0u, unsigned(data[i++]));
            ++k;
            continue;
        }
        unsigned left = t.ops[k];
        const unsigned dist = unsigned(t.ops[k + 1] | t.ops[k + 2] << 8);
        k += 3;
        while (left >= kMinMatch) {
            unsigned l = left;
            while (l >= kMinMatch && !coded[l]) --l;
            if (l < kMinMatch) break;
            fn(l, dist);
            left -= l;
            i += l;
        }
        for (; left > 0; --left) fn(0u, unsigned(data[i++]));
    }
}

void countSymbols(const uint8_t* data, const Parse& parse, const LengthSet& coded, std::vector<uint64_t>& freq) {
    std::fill(freq.begin(), freq.end(), 0);
    for (size_t b = 0; b < parse.blocks.size(); ++b) {
        forEachSymbol(data, b * kBlock, parse.blocks[b], coded,
                      [&](unsigned len, unsigned value) { ++freq[len == 0 ? value : lengthSymbol(len)]; });
    }
}

// The lengths the tree will hold: as treeFromCounts keeps them.
LengthSet codedLengths(const std::vector<uint64_t>& freq, const uint64_t (&histogram)[256]) {
    unsigned leaves = 1;  // the end symbol
    for (unsigned b = 0; b < 256; ++b) leaves += histogram[b] > 0;
    std::vector<unsigned> used;
    for (unsigned l = kMinMatch; l <= kMaxMatch; ++l)
        if (freq[lengthSymbol(l)] > 0) used.push_back(l);
    const unsigned room = kMaxLeaves - leaves;
    if (used.size() > room) {
        std::stable_sort(used.begin(), used.end(),
                         [&](unsigned a, unsigned b) { return freq[lengthSymbol(a)] > freq[lengthSymbol(b)]; });
        used.resize(room);
    }
    LengthSet coded{};
    for (unsigned l : used) coded[l] = true;
    return coded;
}

void forEachBlock(size_t blocks, const ParallelFor& parallel, const std::function<void(size_t)>& body) {
    if (blocks > 1 && parallel) {
        parallel(blocks, body);
    } else {
        for (size_t b = 0; b < blocks; ++b) body(b);
    }
}

Parse parseAll(const uint8_t* data, size_t size, const Effort& effort, const ParallelFor& parallel) {
    const size_t blocks = (size + kBlock - 1) / kBlock;
    Parse parse;
    parse.blocks.resize(blocks);
    if (!effort.costBased) {
        forEachBlock(blocks, parallel, [&](size_t b) {
            Parser parser(data, size, false);
            parser.parseGreedy(b * kBlock, effort, parse.blocks[b]);
        });
        return parse;
    }
    uint64_t histogram[256] = {};
    for (size_t i = 0; i < size; ++i) ++histogram[data[i]];
    Costs costs = initialCosts(histogram, size);
    for (unsigned pass = 1; pass <= effort.passes; ++pass) {
        const bool last = pass == effort.passes;
        std::vector<std::vector<uint64_t>> counts(blocks);
        forEachBlock(blocks, parallel, [&](size_t b) {
            Parser parser(data, size, true);
            parser.chainDepth = last ? effort.depth : effort.surveyDepth;
            if (!last) {
                counts[b].assign(kSymbolCount, 0);
                parser.parseWeighed(b * kBlock, costs, [&](unsigned len, unsigned value) {
                    ++counts[b][len == 0 ? value : lengthSymbol(len)];
                });
                return;
            }
            Tokens& t = parse.blocks[b];
            parser.parseWeighed(b * kBlock, costs, [&](unsigned len, unsigned value) {
                if (len == 0) {
                    t.literal();
                } else {
                    t.match(len, value);
                }
            });
        });
        if (last) break;
        std::vector<uint64_t> freq(kSymbolCount, 0);
        for (const auto& c : counts)
            for (unsigned s = 0; s < kSymbolCount; ++s) freq[s] += c[s];
        costs = costsFromTree(treeFromCounts(std::move(freq), histogram));
    }
    return parse;
}

}  // namespace

std::vector<uint8_t> encodeMethod11(const uint8_t* data, size_t size, int level, const ParallelFor& parallel) {
    uint64_t histogram[256] = {};
    for (size_t i = 0; i < size; ++i) ++histogram[data[i]];
    Parse parse = parseAll(data, size, effortFor(level), parallel);
    LengthSet all;
    all.fill(true);
    std::vector<uint64_t> freq(kSymbolCount, 0);
    countSymbols(data, parse, all, freq);
    // A length used once costs more as a leaf of the tree (two table entries)
    // than as a shorter coded match and the rest; such lengths go out so.
    LengthSet coded = all;
    for (unsigned l = kMinMatch + 1; l <= kMaxMatch; ++l) coded[l] = freq[lengthSymbol(l)] > 1;
    coded[kMinMatch] = true;
    countSymbols(data, parse, coded, freq);
    // The tree holds only the literals the entry sends, unless lengths must
    // be dropped to fit the leaf limit: then every byte keeps a code, since a
    // dropped length goes out partly as literals.
    uint64_t sent[256];
    unsigned leaves = 1;
    for (unsigned b = 0; b < 256; ++b) {
        sent[b] = freq[b];
        leaves += freq[b] > 0;
    }
    for (unsigned l = kMinMatch; l <= kMaxMatch; ++l) leaves += freq[lengthSymbol(l)] > 0;
    const bool fits = leaves <= kMaxLeaves;
    if (!fits) {
        coded = codedLengths(freq, histogram);
        countSymbols(data, parse, coded, freq);
    }
    const CodeTree tree = treeFromCounts(std::move(freq), fits ? sent : histogram);

    std::vector<uint8_t> out;
    out.reserve(size / 3 + 2048);
    const uint16_t nodeCount = uint16_t(tree.entries.size());
    out.push_back(uint8_t(nodeCount));
    out.push_back(uint8_t(nodeCount >> 8));
    out.push_back(uint8_t(tree.entryWidth));
    BitWriter bw{out};
    for (uint16_t e : tree.entries) bw.put(e, tree.entryWidth);
    size_t produced = 0;
    for (size_t b = 0; b < parse.blocks.size(); ++b) {
        forEachSymbol(data, b * kBlock, parse.blocks[b], coded, [&](unsigned len, unsigned value) {
            if (len == 0) {
                bw.put(tree.code[value], tree.length[value]);
                ++produced;
                return;
            }
            const unsigned sym = lengthSymbol(len);
            bw.put(tree.code[sym], tree.length[sym]);
            const unsigned low = lowBitCount(produced);
            const unsigned d = value - 1;
            const unsigned h = d >> low;
            bw.put(kDistance.code[h], kDistance.length[h]);
            bw.put(d & ((1u << low) - 1), low);
            produced += len;
        });
        std::vector<uint8_t>().swap(parse.blocks[b].ops);  // its memory goes as soon as it is written
    }
    bw.put(tree.code[kEndSymbol], tree.length[kEndSymbol]);
    bw.flush();
    return out;
}

std::vector<uint8_t> encodeMethod11(const uint8_t* data, size_t size) { return encodeMethod11(data, size, 9); }
