#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "decode/method11.h"
#include "decode/method11_format.h"
#include "decode/methods.h"
#include "encode/encode11.h"
#include "tests/support/method11_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kWorkAreaSize = decoderWorkAreaSize;

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One decodeStep call as seen by its caller.
struct Call {
    uint16_t offered, consumed, space, produced, result;
    bool operator==(const Call&) const = default;
};

struct Decoded {
    Bytes out;
    std::vector<Call> calls;
    bool finished = false;
};

using StepFn = std::function<uint16_t(const uint8_t*, uint16_t*, uint8_t*, uint16_t*, uint16_t)>;
// Gives the input piece and the output space of the next call.
using Schedule = std::function<std::pair<size_t, uint16_t>()>;

// Feeds a stream to a step the way the pump does: every call starts at the
// first unconsumed byte, isLast is set once the offer reaches the end, and
// each call gets an output buffer of exactly the space offered.
Decoded drive(const StepFn& step, const Bytes& stream, const Schedule& schedule, size_t outputLimit = 64u << 20) {
    Decoded run;
    size_t pos = 0;
    while (run.out.size() <= outputLimit) {
        auto [piece, space] = schedule();
        const uint16_t offer = uint16_t(std::min({stream.size() - pos, piece, size_t(65535)}));
        const bool isLast = pos + offer == stream.size();
        Bytes buf(space, 0xA5);
        uint16_t in = offer, out = space;
        const uint16_t r = step(stream.data() + pos, &in, buf.data(), &out, isLast ? 1 : 0);
        EXPECT_LE(in, offer);
        EXPECT_LE(out, space);
        if (in > offer || out > space) break;
        for (size_t k = out; k < space; ++k)
            if (buf[k] != 0xA5) {
                ADD_FAILURE() << "wrote beyond the produced bytes";
                break;
            }
        if (r == 0 && in != offer) {
            EXPECT_LE(space - out, 255) << "stopped with input and space left";
        }
        run.calls.push_back({offer, in, space, out, r});
        run.out.insert(run.out.end(), buf.begin(), buf.begin() + out);
        pos += in;
        if (r == 1) {
            run.finished = true;
            break;
        }
    }
    return run;
}

StepFn decoderStep(Bytes& workArea) {
    return [&workArea](const uint8_t* in, uint16_t* inCount, uint8_t* out, uint16_t* outCount, uint16_t last) {
        return Method11Decoder::decodeStep(in, inCount, out, outCount, workArea.data(), last);
    };
}

Decoded decode(const Bytes& stream, const Schedule& schedule, size_t outputLimit = 64u << 20) {
    Bytes workArea(kWorkAreaSize, 0);
    Method11Decoder::decodeInit(workArea.data());
    return drive(decoderStep(workArea), stream, schedule, outputLimit);
}

Schedule fixed(size_t piece, uint16_t space) {
    return [=] { return std::pair{piece, space}; };
}

Schedule randomPieces(uint32_t seed, size_t maxPiece, uint16_t minSpace = 256, uint16_t maxSpace = 4096) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [=] {
        std::uniform_int_distribution<size_t> piece(1, maxPiece);
        std::uniform_int_distribution<unsigned> space(minSpace, maxSpace);
        return std::pair{piece(*rng), uint16_t(space(*rng))};
    };
}

// Writes a stream bit by bit, first bit in bit 0 of each byte.
struct BitSink {
    Bytes bytes;
    unsigned used = 0;
    void put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (used % 8));
            ++used;
        }
    }
};

Bytes header(const std::vector<uint16_t>& rawEntries, unsigned width, BitSink& sink) {
    const uint16_t count = uint16_t(rawEntries.size());
    sink.bytes = {uint8_t(count), uint8_t(count >> 8), uint8_t(width)};
    sink.used = 24;
    for (uint16_t e : rawEntries) sink.put(e, width);
    return sink.bytes;
}

// A tree of four leaves, each with a two-bit code: entries 0..3 are leaves,
// the root pair 4, 5 names pairs 0 and 2.
struct FourLeaves {
    uint16_t symbols[4];
    BitSink sink;
    explicit FourLeaves(std::array<uint16_t, 4> s, unsigned width = 10) {
        std::copy(s.begin(), s.end(), symbols);
        header({uint16_t(6 + s[0]), uint16_t(6 + s[1]), uint16_t(6 + s[2]), uint16_t(6 + s[3]), 0, 2}, width,
               sink);
    }
    void symbol(uint16_t sym) {
        const unsigned k = unsigned(std::find(symbols, symbols + 4, sym) - symbols);
        ASSERT_LT(k, 4u);
        sink.put(k >> 1, 1);
        sink.put(k & 1, 1);
    }
    void literal(uint8_t b) { symbol(b); }
    // The codeword of h in stream order, for the few h these tests use.
    void match(unsigned len, unsigned h, unsigned lowBits, unsigned low) {
        symbol(uint16_t(len + 254));
        struct Code { unsigned h, value, length; };
        static const Code codes[] = {{0, 0, 3}, {1, 2, 4}, {2, 4, 4}, {3, 12, 4}, {4, 1, 5}, {9, 22, 5}, {48, 0x0F, 8}, {63, 0xFF, 8}};
        for (const Code& c : codes)
            if (c.h == h) sink.put(c.value, c.length);
        sink.put(low, lowBits);
    }
    Bytes finish() {
        symbol(256);
        return sink.bytes;
    }
};

const Bytes kExample = {0x08, 0x00, 0x09, 0x49, 0x94, 0x20, 0x24, 0x90, 0x90, 0x21, 0x00, 0x01, 0x0B, 0x78, 0x0C};

TEST(Method11Decoder, DecodesTheWorkedExampleUnderEverySplit) {
    for (size_t piece = 1; piece <= kExample.size(); ++piece) {
        const Decoded run = decode(kExample, fixed(piece, 256));
        EXPECT_TRUE(run.finished) << piece;
        EXPECT_EQ(run.out, text("   ABABABAB")) << piece;
    }
    // Offered in one call: everything is produced and the end symbol finishes
    // the stream without the three trailing bits.
    const Decoded whole = decode(kExample, fixed(15, 4096));
    ASSERT_EQ(whole.calls.size(), 1u);
    EXPECT_EQ(whole.calls[0], (Call{15, 15, 4096, 11, 1}));
}

TEST(Method11Decoder, HeaderLimitsAndMalformedTablesEndTheStream) {
    struct Case {
        const char* what;
        Bytes stream;
        uint16_t consumed;  // by the one call, all of the stream offered
    };
    BitSink s;
    const Case cases[] = {
        {"empty stream", {}, 0},
        {"count 630", {0x76, 0x02, 0x09, 0xFF, 0xFF}, 2},
        {"count 65535", {0xFF, 0xFF, 0x09}, 2},
        {"count 0", {0x00, 0x00, 0x09, 0x00}, 2},
        {"count 1", {0x01, 0x00, 0x09, 0x00}, 2},
        {"width 0", {0x02, 0x00, 0x00, 0x55}, 3},
        {"width 17", {0x02, 0x00, 0x11, 0x55, 0x55, 0x55, 0x55, 0x55}, 3},
        // root pair 2,3; entry 3 names pair 3, whose second entry lies outside
        {"inner entry past the table", header({4, 5, 0, 3}, 8, s), 7},
        // 16-bit entries whose leaf form wraps into an inner index
        {"wrapped leaf", header({0xFFFF, 0x8005, 0x8004, 0x8006}, 16, s), 11},
    };
    for (const Case& c : cases) {
        const Decoded run = decode(c.stream, fixed(65535, 4096));
        ASSERT_EQ(run.calls.size(), 1u) << c.what;
        EXPECT_EQ(run.calls[0].result, 1) << c.what;
        EXPECT_EQ(run.calls[0].produced, 0) << c.what;
        EXPECT_EQ(run.calls[0].consumed, c.consumed) << c.what;
    }
}

// A table with a cycle: root pair 4,5 gives 'a' for 0 and names pair 2;
// pair 2 gives the end for 0 and names pair 0; pair 0 gives 'b' for 0 and
// names the root again. So 'a' is 0, the end 10, 'b' 110, and 111 starts the
// walk over: the walk reads every bit as the format defines it.
Bytes cyclicStream() {
    BitSink s;
    header({6 + 'b', 4, 6 + 256, 0, 6 + 'a', 2}, 9, s);
    const std::pair<uint32_t, unsigned> codes[] = {
        {0b0, 1},                // a
        {0b0111, 4},             // 111 0: a
        {0b011, 3},              // 110: b
        {0b011111111, 9},        // 111 111 110: b
        {0b1, 1}, {0b0, 1},      // 10: end
    };
    for (const auto& [value, count] : codes) s.put(value, count);
    return s.bytes;
}

TEST(Method11Decoder, ATableWithACycleDecodesAsTheWalkReadsIt) {
    const Bytes stream = cyclicStream();
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        const Decoded run = decode(stream, fixed(piece, 256));
        EXPECT_TRUE(run.finished) << piece;
        EXPECT_EQ(run.out, text("aabb")) << piece;
        method11_reference::State ref;
        const Decoded model = drive(
            [&ref](const uint8_t* in, uint16_t* inCount, uint8_t* out, uint16_t* outCount, uint16_t last) {
                return method11_reference::step(ref, in, inCount, out, outCount, last == 1);
            },
            stream, fixed(piece, 256));
        EXPECT_TRUE(run.calls == model.calls) << piece;
    }
    // A long run of the looping code between symbols, offered in pieces
    // that end inside it.
    BitSink s;
    header({6 + 'b', 4, 6 + 256, 0, 6 + 'a', 2}, 9, s);
    s.put(0, 1);
    for (int i = 0; i < 3000; ++i) s.put(0b111, 3);
    s.put(0b011, 3);
    s.put(0b01, 2);
    for (uint32_t seed : {5u, 6u}) EXPECT_EQ(decode(s.bytes, randomPieces(seed, 40)).out, text("ab")) << seed;
    // A root pair that names itself on both sides reaches no leaf: the walk
    // takes every bit offered and the stream ends with them.
    BitSink loop;
    header({4, 5, 2, 2}, 8, loop);
    loop.put(0x5555, 16);
    const Decoded none = decode(loop.bytes, fixed(65535, 4096));
    ASSERT_EQ(none.calls.size(), 1u);
    EXPECT_EQ(none.calls[0], (Call{9, 9, 4096, 0, 1}));
}

TEST(Method11Decoder, AcceptsTheLargestNodeCount) {
    // 629 entries: a complete tree over 315 symbols takes 628, entry 0 is spare.
    std::vector<uint16_t> entries(629, 0);
    for (unsigned i = 1; i < 629; ++i) entries[i] = uint16_t(629 + 65);  // every leaf 'A' ...
    entries[627] = 1;                                                     // ... except the root's left side
    entries[628] = uint16_t(629 + 256);                                   // root right: end
    entries[1] = uint16_t(629 + 66);                                      // 0 0 -> 'B', 0 1 -> 'A'
    BitSink s;
    header(entries, 11, s);
    s.put(0b10, 2);  // 0 then 1: 'A'
    s.put(0b00, 2);  // 'B'
    s.put(1, 1);     // end
    const Decoded run = decode(s.bytes, fixed(65535, 4096));
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.out, text("AB"));
}

TEST(Method11Decoder, NodeTableEndingInsideAByteAndEntriesSpanningThreeBytes) {
    // Width 11 over six entries (66 bits): entries cross two byte boundaries
    // and the symbol stream starts at bit 2 of the table's last byte.
    FourLeaves t({'x', 'y', 256, 257}, 11);
    t.literal('x');
    t.literal('y');
    t.match(3, 0, 0, 0);  // distance 1 at the start: three copies of 'y'
    const Bytes stream = t.finish();
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        const Decoded run = decode(stream, fixed(piece, 256));
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.out, text("xyyyy")) << piece;
    }
    // Width 12 over six entries ends on a byte boundary.
    FourLeaves b({'x', 'y', 256, 257}, 12);
    b.literal('y');
    EXPECT_EQ(decode(b.finish(), fixed(1, 256)).out, text("y"));
}

TEST(Method11Decoder, StopsForOutputSpaceAtTheRightPlace) {
    struct Case {
        unsigned literals;  // before a match of length 3
        uint16_t firstProduced;
    };
    // With 256 bytes of space: 256 literals fill it (stop after a literal);
    // after 253 literals the 3 bytes left do not take the match; after 252
    // the 4 left do, and the literal after it fills the space.
    const Case cases[] = {{300, 256}, {253, 253}, {252, 256}};
    for (const Case& c : cases) {
        FourLeaves t({'a', 'b', 256, 257});
        for (unsigned i = 0; i < c.literals; ++i) t.literal(i % 2 ? 'b' : 'a');
        t.match(3, 0, 3, 1);  // distance 2 (3 low bits after 252 to 451 bytes)
        t.literal('b');
        const Bytes stream = t.finish();
        const Decoded run = decode(stream, fixed(65535, 256));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.calls[0].produced, c.firstProduced) << c.literals;
        EXPECT_EQ(run.calls[0].result, 0);
        Bytes expect;
        for (unsigned i = 0; i < c.literals; ++i) expect.push_back(i % 2 ? 'b' : 'a');
        for (int i = 0; i < 3; ++i) expect.push_back(expect[expect.size() - 2]);
        expect.push_back('b');
        EXPECT_EQ(run.out, expect) << c.literals;
    }
}

TEST(Method11Decoder, MatchesReachTheInitialSpacesAndGrowTheirLowBits) {
    struct Case {
        const char* what;
        unsigned length;  // the one match length of the tree
        std::function<void(FourLeaves&)> body;
        std::string expect;
    };
    auto literals = [](FourLeaves& t, const char* s) {
        for (; *s; ++s) t.literal(uint8_t(*s));
    };
    const Case cases[] = {
        {"distance 10 at the start writes spaces", 4, [&](FourLeaves& t) { t.match(4, 9, 0, 0); literals(t, "b"); },
         "    b"},
        {"three bytes before: no low bits", 3,
         [&](FourLeaves& t) { literals(t, "aba"); t.match(3, 4, 0, 0); literals(t, "b"); }, "aba  ab"},
        {"four bytes before: one low bit", 3,
         [&](FourLeaves& t) { literals(t, "abab"); t.match(3, 2, 1, 1); literals(t, "b"); }, "abab  ab"},
        {"distance 1 and length 255 repeats a byte", 255,
         [&](FourLeaves& t) { literals(t, "a"); t.match(255, 0, 0, 0); }, std::string(256, 'a')},
        {"distance 3 and length 10 repeats a pattern", 10,
         [&](FourLeaves& t) { literals(t, "aba"); t.match(10, 2, 0, 0); }, "abaabaabaabaa"},
        {"largest distance after 4,036 bytes: 7 low bits", 255, [&](FourLeaves& t) {
             for (int i = 0; i < 4036; ++i) t.literal(i < 4030 ? 'a' : 'b');
             t.match(255, 63, 7, 127);  // distance 8,192: 4,156 spaces back
             literals(t, "a");
         },
         std::string(4030, 'a') + "bbbbbb" + std::string(255, ' ') + "a"},
    };
    for (const Case& c : cases) {
        FourLeaves t({'a', 'b', 256, uint16_t(c.length + 254)});
        c.body(t);
        const Bytes stream = t.finish();
        for (uint16_t space : {256, 4096}) {
            const Decoded run = decode(stream, fixed(7, space));
            EXPECT_TRUE(run.finished) << c.what;
            EXPECT_EQ(run.out, text(c.expect)) << c.what << " space " << space;
        }
    }
}

TEST(Method11Decoder, OutputCounterSaturatesAndLaterDistancesKeepSevenLowBits) {
    // 70,000 literals, then a match of distance 8,192 (h 63, 7 low bits).
    FourLeaves t({'a', 'b', 256, 255 + 254});
    for (int i = 0; i < 70000; ++i) t.literal(i % 8192 < 4096 ? 'a' : 'b');
    t.match(255, 63, 7, 127);
    const Bytes stream = t.finish();
    Bytes workArea(kWorkAreaSize, 0);
    Method11Decoder::decodeInit(workArea.data());
    const auto& wa = *reinterpret_cast<const Method11Decoder::DecoderWorkArea*>(workArea.data());
    Decoded run = drive(decoderStep(workArea), stream, fixed(3000, 4096), 65475 - 1);
    ASSERT_GE(run.out.size(), 65475u);
    EXPECT_EQ(wa.outputCounter, std::min<size_t>(65535, 60 + run.out.size()));
    const Decoded rest = drive(decoderStep(workArea), Bytes(stream.begin() + ptrdiff_t(std::accumulate(
        run.calls.begin(), run.calls.end(), size_t(0), [](size_t a, const Call& c) { return a + c.consumed; })),
        stream.end()), fixed(3000, 4096));
    EXPECT_TRUE(rest.finished);
    EXPECT_EQ(wa.outputCounter, 65535);
    run.out.insert(run.out.end(), rest.out.begin(), rest.out.end());
    ASSERT_EQ(run.out.size(), 70255u);
    EXPECT_TRUE(std::equal(run.out.end() - 255, run.out.end(), run.out.end() - 255 - 8192));
}

TEST(Method11Decoder, ZeroFillAtTheEndServesOnlyTheDistancePeek) {
    // 'a' 'a', a match of length 3 at distance 1, end: after the length
    // symbol only 6 bits are left in the data, fewer than the peek's 8.
    FourLeaves t({'a', 'b', 256, 257});
    t.literal('a');
    t.literal('a');
    t.match(3, 0, 0, 0);
    const Bytes stream = t.finish();
    ASSERT_EQ(stream.size(), 12u);
    Bytes workArea(kWorkAreaSize, 0);
    Method11Decoder::decodeInit(workArea.data());
    Bytes out(4096);
    // Without isLast the step waits for one more byte for the peek ...
    uint16_t in = 12, space = 4096;
    EXPECT_EQ(Method11Decoder::decodeStep(stream.data(), &in, out.data(), &space, workArea.data(), 0), 0);
    EXPECT_EQ(in, 12);
    EXPECT_EQ(space, 2);
    EXPECT_EQ(reinterpret_cast<const Method11Decoder::DecoderWorkArea*>(workArea.data())->resumePoint, 7);
    // ... and with isLast it fills the peek with zero bits and finishes.
    in = 0;
    space = 4096;
    EXPECT_EQ(Method11Decoder::decodeStep(stream.data(), &in, out.data(), &space, workArea.data(), 1), 1);
    EXPECT_EQ(space, 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), text("aaa"));
    // In one call with isLast: the same bytes.
    EXPECT_EQ(decode(stream, fixed(12, 4096)).out, text("aaaaa"));
}

TEST(Method11Decoder, TruncatedStreamWithAMatchOnTheZeroPathEndsAfterBoundedOutput) {
    // Length 255 has the all-zero code, so zero fill bits read as a tree walk
    // would repeat matches for ever; the stream is cut after a few symbols.
    BitSink s;
    header({uint16_t(4 + 'a'), uint16_t(4 + 256), uint16_t(4 + 255 + 254), 0}, 10, s);
    // root pair 2,3: length 255 is 0; entry 3 names pair 0: 'a' is 10, end 11
    auto aThenMatch = [&] {
        BitSink b = s;
        b.put(1, 1);  // 'a'
        b.put(0, 1);
        b.put(0, 1);  // length 255
        b.put(0, 3);  // h 0: distance 1 (no low bits yet)
        return b;
    };
    const Bytes cut = aThenMatch().bytes;
    for (size_t piece : {size_t(1), size_t(3), cut.size()}) {
        const Decoded run = decode(cut, fixed(piece, 4096), 1u << 20);
        EXPECT_TRUE(run.finished) << piece;
        // The two zero bits that pad the last byte are real: the first is one
        // more length 255, the second starts its distance, filled up with zeros.
        EXPECT_EQ(run.out.size(), 1u + 2 * 255) << piece;
    }
    // The same stream ended properly decodes in full.
    BitSink b = aThenMatch();
    b.put(1, 1);
    b.put(1, 1);  // end
    const Decoded whole = decode(b.bytes, fixed(65535, 4096));
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.out, Bytes(256, 'a'));
}

TEST(Method11Decoder, HostileStreamsFinishWithinBoundedOutput) {
    std::vector<std::pair<std::string, Bytes>> streams;
    // Symbols outside the format, reached by the walk: 510 and 0x7FFF.
    for (uint16_t bad : {uint16_t(510), uint16_t(0x7FFF)}) {
        BitSink s;
        header({uint16_t(2 + 'a'), uint16_t(2 + bad)}, 16, s);
        s.put(0, 1);
        s.put(1, 1);
        s.put(0, 1);
        streams.push_back({"symbol " + std::to_string(bad), s.bytes});
    }
    // A cycle below the root: pair 0 names itself on its zero side.
    {
        BitSink s;
        header({0, uint16_t(4 + 'a'), 0, uint16_t(4 + 256)}, 9, s);
        s.put(0, 8);
        streams.push_back({"cycle below the root", s.bytes});
    }
    // Random bytes behind plausible headers, and plain random bytes.
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Bytes b(1 + rng() % 3000);
        for (auto& x : b) x = uint8_t(rng());
        if (i % 2 == 0) {
            const uint16_t count = uint16_t(2 + rng() % 628);
            b[0] = uint8_t(count);
            if (b.size() > 1) b[1] = uint8_t(count >> 8);
            if (b.size() > 2) b[2] = uint8_t(1 + rng() % 16);
        }
        streams.push_back({"random " + std::to_string(i), b});
    }
    for (const auto& [what, stream] : streams) {
        for (uint32_t seed : {1u, 2u}) {
            const Decoded run = decode(stream, randomPieces(seed, 97), 4u << 20);
            EXPECT_TRUE(run.finished) << what;
            // Every symbol takes at least one bit of the stream.
            EXPECT_LE(run.out.size(), (stream.size() * 8 + 16) * 255) << what;
        }
        if (what.rfind("symbol", 0) == 0) {
            EXPECT_EQ(decode(stream, fixed(99, 4096)).out, text("a")) << what;
        }
    }
}

TEST(Method11Decoder, SmallOutputSpaceAndCallsAfterTheEndAreSound) {
    Bytes workArea(kWorkAreaSize, 0);
    Method11Decoder::decodeInit(workArea.data());
    Bytes small(255);
    uint16_t in = uint16_t(kExample.size()), out = 255;
    EXPECT_EQ(Method11Decoder::decodeStep(kExample.data(), &in, small.data(), &out, workArea.data(), 1), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(in, 0);
    // Once finished, further calls report finished again and touch nothing.
    Bytes big(4096);
    in = uint16_t(kExample.size());
    out = 4096;
    EXPECT_EQ(Method11Decoder::decodeStep(kExample.data(), &in, big.data(), &out, workArea.data(), 0), 1);
    EXPECT_EQ(out, 0);
}

// Inputs for the encoder: files of this machine and made-up extremes.
std::vector<std::pair<std::string, Bytes>> corpus() {
    std::vector<std::pair<std::string, Bytes>> c;
    for (const char* path : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                             "/usr/include/stdio.h", "/usr/include/unistd.h", "/bin/ls"}) {
        Bytes b = readFile(path);
        if (!b.empty()) c.push_back({path, std::move(b)});
    }
    c.push_back({"empty", {}});
    c.push_back({"one byte", {'Q'}});
    c.push_back({"one space", {' '}});
    std::mt19937 rng(5);
    Bytes noise(100000);
    for (auto& x : noise) x = uint8_t(rng());
    c.push_back({"incompressible", noise});
    c.push_back({"one byte repeated", Bytes(300000, 'z')});
    Bytes pattern;
    for (int i = 0; i < 200000; ++i) pattern.push_back(uint8_t("abcdefghij"[i % 10] + (i / 10000) % 3));
    c.push_back({"short pattern", pattern});
    // Every byte value and matches of every length: more symbols than a
    // table of 629 entries can hold.
    Bytes mixed;
    for (unsigned len = 3; len <= 255; ++len) {
        Bytes piece(len + 64);
        for (auto& x : piece) x = uint8_t(rng());
        mixed.insert(mixed.end(), piece.begin(), piece.end());
        mixed.insert(mixed.end(), piece.begin(), piece.begin() + len);
    }
    c.push_back({"all lengths, all bytes", mixed});
    return c;
}

// The node table as sent, checked against the format's limits.
void expectSoundTable(const Bytes& stream, const std::string& what) {
    ASSERT_GE(stream.size(), 3u) << what;
    const unsigned count = stream[0] | stream[1] << 8, width = stream[2];
    EXPECT_GE(count, 2u) << what;
    EXPECT_LE(count, 629u) << what;
    ASSERT_GE(width, 1u);
    ASSERT_LE(width, 16u);
    unsigned largest = 0, leaves = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < width; ++b) {
            const size_t bit = 24 + size_t(i) * width + b;
            v |= unsigned((stream[bit / 8] >> (bit % 8)) & 1) << b;
        }
        largest = std::max(largest, v);
        if (v >= count) {
            ++leaves;
            EXPECT_LT(v - count, 510u) << what;
        } else {
            EXPECT_LE(v, count - 2) << what;
        }
    }
    EXPECT_EQ(width, unsigned(std::bit_width(largest))) << what << ": not the smallest entry width";
    EXPECT_EQ(count, 2 * leaves - 2) << what;
}

TEST(Method11Encoder, RoundTripsWithinTheFormatsLimits) {
    for (const auto& [what, data] : corpus()) {
        const Bytes stream = encodeMethod11(data.data(), data.size());
        expectSoundTable(stream, what);
        EXPECT_LE(stream.size(), data.size() + 1400) << what;
        const Decoded run = decode(stream, randomPieces(7, 4096));
        EXPECT_TRUE(run.finished) << what;
        EXPECT_TRUE(run.out == data) << what;
    }
}

TEST(Method11Encoder, CompressesTextAndRepetition) {
    const Bytes gpl = readFile("/usr/share/common-licenses/GPL-3");
    ASSERT_FALSE(gpl.empty());
    EXPECT_LT(encodeMethod11(gpl.data(), gpl.size()).size(), gpl.size() * 4 / 10);
    const Bytes same(1000000, 'z');
    EXPECT_LT(encodeMethod11(same.data(), same.size()).size(), 12000u);
}

// The chunking property and the per-call behaviour: the decoder matches the
// plain bitwise model under random splits, and decoding in one go agrees.
TEST(Method11Decoder, EverySplitMatchesTheBitwiseModelCallByCall) {
    std::vector<std::pair<std::string, Bytes>> streams{{"example", kExample}};
    for (const auto& [what, data] : corpus()) streams.push_back({what, encodeMethod11(data.data(), data.size())});
    for (const auto& [what, stream] : streams) {
        const Decoded whole = decode(stream, fixed(65535, 4096));
        ASSERT_TRUE(whole.finished) << what;
        // Small pieces and spaces, the pump's range, and spaces beyond it.
        struct Split {
            size_t maxPiece;
            uint16_t minSpace, maxSpace;
        };
        const Split splits[] = {{12, 256, 900}, {300, 256, 4096}, {5000, 256, 4096}, {30000, 4097, 40000}};
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            const Split& sp = splits[seed - 1];
            const Decoded mine = decode(stream, randomPieces(seed, sp.maxPiece, sp.minSpace, sp.maxSpace));
            method11_reference::State ref;
            const Decoded model = drive(
                [&ref](const uint8_t* in, uint16_t* inCount, uint8_t* out, uint16_t* outCount, uint16_t last) {
                    return method11_reference::step(ref, in, inCount, out, outCount, last == 1);
                },
                stream, randomPieces(seed, sp.maxPiece, sp.minSpace, sp.maxSpace));
            EXPECT_TRUE(mine.out == whole.out) << what << " seed " << seed;
            EXPECT_TRUE(mine.calls == model.calls) << what << " seed " << seed;
            EXPECT_TRUE(mine.out == model.out) << what << " seed " << seed;
        }
    }
}

// The code table cut anywhere, the rest of the stream offered in the next
// call: the step that resumes inside the table, with bytes held or none,
// meets the whole rest of it at once.
TEST(Method11Decoder, ACodeTableCutAnywhereWithTheRestOfferedAtOnce) {
    const Bytes data = readFile("/usr/include/stdio.h");
    ASSERT_FALSE(data.empty());
    const Bytes stream = encodeMethod11(data.data(), data.size());
    const size_t tableEnd = 3 + (size_t(stream[0] | stream[1] << 8) * stream[2] + 7) / 8;
    for (size_t cut = 0; cut <= tableEnd + 1; ++cut) {
        bool first = true;
        const Decoded run = decode(stream, [&] {
            const size_t piece = first ? cut : 65535;
            first = false;
            return std::pair{piece, uint16_t(4096)};
        });
        EXPECT_TRUE(run.finished) << cut;
        EXPECT_TRUE(run.out == data) << cut;
    }
}

// A comb of a tree: the symbol at depth d has the code of d ones and a zero
// (the deepest, d ones), so codes run from 1 to 27 bits, past any lookup
// table and past what one refill of a wide register holds. Literals, matches
// and the end stand at every depth, and a stream of them in random order is
// decoded call by call as the bitwise model decodes it.
TEST(Method11Decoder, CodesOfEveryLengthUpTo27BitsDecodeAsTheBitwiseModel) {
    std::vector<uint16_t> symbols;  // by depth
    for (unsigned d = 0; d < 28; ++d) symbols.push_back(uint16_t('A' + d));
    for (unsigned d : {2, 6, 13, 19, 20, 21, 22, 25}) symbols[d] = uint16_t(257 + d);
    symbols[27] = 256;
    const unsigned pairs = unsigned(symbols.size()) - 1, count = 2 * pairs;
    std::vector<uint16_t> entries(count);
    for (unsigned d = 0; d < pairs; ++d) {
        const unsigned at = 2 * (pairs - 1 - d);  // the root pair last
        entries[at] = uint16_t(count + symbols[d]);
        entries[at + 1] = d + 1 < pairs ? uint16_t(2 * (pairs - 2 - d)) : uint16_t(count + symbols[d + 1]);
    }
    BitSink s;
    header(entries, 10, s);
    std::mt19937 rng(27);
    size_t produced = 0;
    const auto put = [&](unsigned depth) {
        s.put((1u << depth) - 1, depth);
        if (depth < pairs) s.put(0, 1);
    };
    // Now and then a deep match, a literal of up to 11 bits and a long code
    // in a row: the most that can fall in one refill.
    std::vector<unsigned> depths;
    while (produced < 100000) {
        if (depths.empty()) {
            if (rng() % 3 == 0)
                depths = {unsigned(10 + rng() % 17), unsigned(7 + rng() % 4), unsigned(19 + rng() % 4)};  // from the back
            else
                depths = {unsigned(rng() % 2 ? rng() % 4 : rng() % 27)};
        }
        const unsigned depth = depths.back();
        depths.pop_back();
        put(depth);
        const uint16_t sym = symbols[depth];
        if (sym < 256) {
            ++produced;
            continue;
        }
        // Any distance the low-bit count allows: the longest high codes
        // and all seven low bits take the most of a refill.
        const unsigned t = unsigned(std::min<size_t>(60 + produced, 65535));
        const unsigned lowBits = t >= 8192 ? 7 : t < 64 ? 0 : unsigned(std::bit_width(t >> 5)) - 1;
        const unsigned h = rng() % 2 ? 48 + rng() % 16 : rng() % 64;
        s.put(Method11::distanceCodeword(h), Method11::distanceCodeLength[h]);
        s.put(rng(), lowBits);
        produced += sym - 254u;
    }
    put(27);
    const Bytes stream = s.bytes;
    const Decoded whole = decode(stream, fixed(65535, 4096));
    ASSERT_TRUE(whole.finished);
    EXPECT_EQ(whole.out.size(), produced);
    for (uint32_t seed : {1u, 2u, 3u}) {
        const auto schedule = [&] { return seed == 1 ? fixed(65535, 4096) : randomPieces(seed, 3000, 256, 20000); };
        const Decoded mine = decode(stream, schedule());
        method11_reference::State ref;
        const Decoded model = drive(
            [&ref](const uint8_t* in, uint16_t* inCount, uint8_t* out, uint16_t* outCount, uint16_t last) {
                return method11_reference::step(ref, in, inCount, out, outCount, last == 1);
            },
            stream, schedule());
        EXPECT_TRUE(mine.calls == model.calls) << seed;
        EXPECT_TRUE(mine.out == model.out) << seed;
        EXPECT_TRUE(mine.out == whole.out) << seed;
    }
}

TEST(Method11Decoder, StartsCleanOnAWorkAreaLeftFullOfOtherData) {
    const Bytes data = readFile("/usr/include/stdio.h");
    const Bytes stream = encodeMethod11(data.data(), data.size());
    std::mt19937 rng(3);
    for (int round = 0; round < 3; ++round) {
        Bytes workArea(kWorkAreaSize);
        for (auto& x : workArea) x = uint8_t(rng());
        Method11Decoder::decodeInit(workArea.data());
        const Decoded run = drive(decoderStep(workArea), stream, randomPieces(round + 1u, 1000));
        EXPECT_TRUE(run.finished);
        EXPECT_TRUE(run.out == data);
    }
}

}  // namespace
