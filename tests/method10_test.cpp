// Method 10: the decoder against hand-built streams, the decoder under every
// kind of split, and round trips through the encoder on real files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/method10.h"
#include "decode/method10_model.h"
#include "decode/method10_state.h"
#include "decode/methods.h"
#include "encode/encode10.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes codes as an encoder would, tracking only what decides the bit
// layout: mode (from the 500-code history) and width (from highestCode).
struct StreamBuilder {
    Bytes bytes;
    uint64_t pending = 0;
    unsigned count = 0;
    unsigned width = 1;
    bool flagged = true;
    unsigned highest = 0;
    unsigned codes = 0;
    std::array<uint8_t, 500> history{};
    unsigned historyPos = 0;
    int strings = 0;

    void bits(uint32_t value, unsigned n) {
        pending |= static_cast<uint64_t>(value) << count;
        count += n;
        while (count >= 8) {
            bytes.push_back(static_cast<uint8_t>(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    unsigned limit() const { return (1u << width) - (flagged ? 0u : 256u); }
    // value: -(b+1) for a literal, k for string code k, 0 for the end code.
    StreamBuilder& code(int value) {
        if (!flagged)
            bits(static_cast<uint32_t>(value + 256), width);
        else if (value < 0)
            bits(static_cast<uint32_t>(static_cast<uint8_t>(~value)) << 1, 9);
        else
            bits(static_cast<uint32_t>(value) << 1 | 1u, width + 1);
        return record(value);
    }
    // The dictionary update that follows a code, without its bits.
    StreamBuilder& record(int value) {
        if (value == 0 || codes++ == 0) return *this;
        strings -= history[historyPos];
        history[historyPos] = value > 0;
        strings += value > 0;
        historyPos = (historyPos + 1) % 500;
        flagged = strings < 375;
        if (highest < 7935 && ++highest >= limit()) ++width;
        return *this;
    }
    StreamBuilder& lit(uint8_t b) { return code(-(b + 1)); }
    StreamBuilder& str(int k) { return code(k); }
    Bytes end() {
        code(0);
        return take();
    }
    Bytes take() {
        Bytes out = bytes;
        if (count != 0) out.push_back(static_cast<uint8_t>(pending));
        return out;
    }
};

struct WorkArea {
    std::vector<uint8_t> block = std::vector<uint8_t>(decoderWorkAreaSize);
    WorkArea() { Method10Decoder::decodeInit(block.data()); }
    Method10::Method10WorkArea& state() { return *reinterpret_cast<Method10::Method10WorkArea*>(block.data()); }
};

struct Step {
    uint16_t result, consumed, produced;
    Bytes out;
};

Step step(WorkArea& w, const Bytes& in, size_t from, size_t inLen, uint16_t space, bool isLast) {
    Step s{};
    s.out.assign(space, 0xEE);
    uint16_t inCount = static_cast<uint16_t>(inLen);
    uint16_t outCount = space;
    s.result = Method10Decoder::decodeStep(in.data() + from, &inCount, s.out.data(), &outCount, w.block.data(),
                                           isLast ? 1 : 0);
    s.consumed = inCount;
    s.produced = outCount;
    s.out.resize(outCount);
    return s;
}

struct Decoded {
    Bytes out;
    bool finished = false;
};

// Drives the decoder as the data pump does: the unconsumed input is offered
// again at the front, with isLast once the offer reaches the end.
Decoded decodePieces(const Bytes& packed, const std::function<size_t()>& inPiece,
                     const std::function<uint16_t()>& outPiece, WorkArea& w) {
    Decoded d;
    size_t pos = 0;
    for (;;) {
        const size_t offered = std::min(inPiece(), packed.size() - pos);
        const bool isLast = pos + offered == packed.size();
        const uint16_t space = outPiece();
        const Step s = step(w, packed, pos, offered, space, isLast);
        EXPECT_LE(s.consumed, offered);
        EXPECT_LE(s.produced, space);
        d.out.insert(d.out.end(), s.out.begin(), s.out.end());
        pos += s.consumed;
        if (s.result == 1) {
            EXPECT_EQ(s.consumed, offered) << "a finishing call consumes all it was offered";
            d.finished = true;
            return d;
        }
        if (s.consumed == 0 && s.produced == 0) {
            ADD_FAILURE() << "a step made no progress at input " << pos;
            return d;
        }
    }
}

Decoded decodeLarge(const Bytes& packed) {
    WorkArea w;
    return decodePieces(packed, [] { return size_t{65535}; }, [] { return uint16_t{65535}; }, w);
}

Decoded decodeRandom(const Bytes& packed, uint32_t seed, WorkArea& w) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> piece(1, 4096);
    return decodePieces(packed, [&] { return static_cast<size_t>(piece(rng)); },
                        [&] { return static_cast<uint16_t>(piece(rng)); }, w);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Text of words drawn unevenly from a vocabulary: keeps the dictionary
// filling and its slots being reused.
Bytes wordSoup(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        const int len = 2 + static_cast<int>(rng() % 9);
        for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    std::geometric_distribution<int> pick(0.004);
    Bytes out;
    while (out.size() < n) {
        const std::string& w = words[static_cast<size_t>(pick(rng)) % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

TEST(Method10Decoder, WorkedExampleInOneCall) {
    WorkArea w;
    const Bytes in{0x82, 0x08, 0x1D};
    const Step s = step(w, in, 0, 3, 4096, false);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.consumed, 3);
    EXPECT_EQ(s.out, text("ABAB"));
}

TEST(Method10Decoder, WorkedExampleWithTwoBytesOfSpace) {
    WorkArea w;
    const Bytes in{0x82, 0x08, 0x1D};
    const Step first = step(w, in, 0, 3, 2, false);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.consumed, 2) << "two bits of the third byte are used, so it is offered again";
    EXPECT_EQ(first.out, text("AB"));
    EXPECT_EQ(w.state().resumePoint, 0);
    EXPECT_EQ(w.state().bitPosition, 2);
    const Step second = step(w, in, 2, 1, 4096, false);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.consumed, 1);
    EXPECT_EQ(second.out, text("AB"));
}

struct StreamCase {
    const char* what;
    Bytes stream;
    Bytes expected;
};

std::vector<StreamCase> streamCases() {
    std::vector<StreamCase> cases;
    cases.push_back({"a single 0x01 is a whole stream", {0x01}, {}});
    cases.push_back({"marker then 0x00 is one 0x90",
                     StreamBuilder().lit(0x41).lit(0x90).lit(0x00).end(), {0x41, 0x90}});
    cases.push_back({"marker then 5 repeats the byte to five",
                     StreamBuilder().lit(0x41).lit(0x90).lit(0x05).end(), Bytes(5, 0x41)});
    cases.push_back({"a run repeats the last ordinary byte, not the literal 0x90",
                     StreamBuilder().lit(0x41).lit(0x90).lit(0x00).lit(0x90).lit(0x05).end(),
                     {0x41, 0x90, 0x41, 0x41, 0x41, 0x41}});
    cases.push_back({"marker then 1 adds nothing", StreamBuilder().lit(0x41).lit(0x90).lit(0x01).end(), {0x41}});
    cases.push_back({"an undefined string code gives 0xFF",
                     StreamBuilder().lit(0x41).str(1).end(), {0x41, 0xFF}});
    // Entry 1 is 03 58; entry 3 is 41 90. The marker ends one string and its
    // count byte 03 starts the next.
    cases.push_back({"a marker takes its count from the next code",
                     StreamBuilder().lit(0x03).lit(0x58).lit(0x41).lit(0x90).str(1).end(),
                     {0x03, 0x58, 0x41, 0x41, 0x41, 0x58}});
    cases.push_back({"a marker inside a string with its count in the next string",
                     StreamBuilder().lit(0x03).lit(0x58).lit(0x41).lit(0x90).lit(0x07).str(3).str(1).end(),
                     [] {
                         Bytes e{0x03, 0x58};
                         e.insert(e.end(), 10, 0x41);  // 1, 6 repeated, 1, 2 repeated
                         e.push_back(0x58);
                         return e;
                     }()});
    cases.push_back({"the end code drops a waiting marker", StreamBuilder().lit(0x41).lit(0x90).end(), {0x41}});
    cases.push_back({"input that ends without an end code", StreamBuilder().lit(0x41).lit(0x42).str(1).take(),
                     text("ABAB")});
    cases.push_back({"a run before any ordinary byte repeats 0x00",
                     StreamBuilder().lit(0x90).lit(0x03).end(), {0x00, 0x00}});
    cases.push_back({"bytes after the end code are ignored", [] {
                         Bytes b = StreamBuilder().lit(0x41).end();
                         b.insert(b.end(), {0xFF, 0xFF, 0xFF});
                         return b;
                     }(), {0x41}});
    {
        // Each string code's entry is the previous string and its first byte:
        // 1 = AB, 2 = BA, 3 = AB+B, 4 = BA+A.
        StreamBuilder b;
        b.lit('A').lit('B').str(1).str(2).str(3).str(4);
        cases.push_back({"string codes of growing chains", b.end(), text("ABABBAABBBAA")});
    }
    {
        // Only literals: the width grows at entries 2, 4, 8, ... so every
        // code of a long stream lands where the builder expects it.
        StreamBuilder b;
        Bytes expected;
        for (int i = 0; i < 5000; ++i) {
            const uint8_t c = static_cast<uint8_t>('a' + i % 23);
            b.lit(c);
            expected.push_back(c);
        }
        b.str(4999).str(4096);  // flagged mode, 13 bits: entry 4999 = "x", prev literal
        expected.insert(expected.end(), {expected[4998], expected[4999]});
        expected.insert(expected.end(), {expected[4095], expected[4096]});
        cases.push_back({"width growth to 13 bits in flagged mode", b.end(), expected});
    }
    return cases;
}

TEST(Method10Decoder, HandBuiltStreams) {
    for (const StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.what);
        const Decoded whole = decodeLarge(c.stream);
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(whole.out, c.expected);
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            WorkArea w;
            std::mt19937 rng(seed);
            const Decoded tiny = decodePieces(c.stream, [&] { return size_t{1} + rng() % 2; },
                                              [&] { return static_cast<uint16_t>(1 + rng() % 3); }, w);
            EXPECT_EQ(tiny.out, c.expected) << "seed " << seed;
        }
    }
}

TEST(Method10Decoder, PlainModeAndBack) {
    // 375 string codes switch to plain mode, and the switch itself adds a
    // bit. There the values 0, 255, 257 and 256 are 0xFF, 0x00, string 1 and
    // the end code. Once the history holds fewer than 375 string codes the
    // flagged mode returns with the width unchanged.
    StreamBuilder b;
    Bytes expected = text("AB");
    b.lit('A').lit('B');
    for (int i = 0; i < 375; ++i) {
        b.str(1);
        expected.insert(expected.end(), {'A', 'B'});
    }
    ASSERT_FALSE(b.flagged);
    ASSERT_EQ(b.width, 10u);
    b.bits(0, 10), b.record(-256);
    b.bits(255, 10), b.record(-1);
    b.bits(257, 10), b.record(1);
    expected.insert(expected.end(), {0xFF, 0x00, 'A', 'B'});
    int literals = 0;
    while (!b.flagged) {
        b.lit('x');
        expected.push_back('x');
        ++literals;
    }
    EXPECT_EQ(literals, 124);
    ASSERT_EQ(b.width, 10u);
    b.lit('y').str(1);
    expected.insert(expected.end(), {'y', 'A', 'B'});
    const Bytes stream = b.end();
    EXPECT_EQ(decodeLarge(stream).out, expected);
    WorkArea w;
    EXPECT_EQ(decodeRandom(stream, 7, w).out, expected);

    // The plain end code 256 ends the stream there.
    StreamBuilder q;
    q.lit('A').lit('B');
    for (int i = 0; i < 375; ++i) q.str(1);
    q.bits(256, 10);
    q.bits(0xFFFF, 16);
    const Decoded ended = decodeLarge(q.take());
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(ended.out.size(), 2u + 750u);
}

// A full dictionary: 7940 literals define entries 1 ... 7935 (entry k is
// the bytes of codes k and k+1), and the last four reuse slots 2, 3, 4 and 5:
// the first scan passes every slot without bringing one to 0 and takes
// slot 2, the later ones take the next slot, whose age falls from 1 to 0.
StreamBuilder fullDictionary(Bytes& expected) {
    StreamBuilder b;
    for (int i = 0; i < 7940; ++i) {
        const uint8_t c = static_cast<uint8_t>(i * 7 % 127);  // no 0x90 among them
        b.lit(c);
        expected.push_back(c);
    }
    return b;
}

TEST(Method10Decoder, CodesAboveTheTablesGive0xFFAlsoAsPrefixes) {
    {
        // Flagged mode, 13 bits, dictionary not full: 8000 gives 0xFF and
        // becomes the prefix of entry 5001; expanding 5001 ends at that link.
        StreamBuilder b;
        Bytes expected;
        for (int i = 0; i < 5000; ++i) {
            b.lit(static_cast<uint8_t>(i % 128));
            expected.push_back(static_cast<uint8_t>(i % 128));
        }
        b.str(8000).lit('Q').str(5001).str(5000);
        expected.insert(expected.end(), {0xFF, 'Q', 0xFF, 'Q', static_cast<uint8_t>(4999 % 128), 0xFF});
        const Bytes stream = b.end();
        EXPECT_EQ(decodeLarge(stream).out, expected);
    }
    {
        // Full dictionary: 8191 gives 0xFF in slot 6's update and is the prefix
        // that slot 7 takes with 'Q'.
        Bytes expected;
        StreamBuilder b = fullDictionary(expected);
        b.str(8191).lit('Q').str(7).str(8191);
        expected.insert(expected.end(), {0xFF, 'Q', 0xFF, 'Q', 0xFF});
        const Bytes stream = b.end();
        const Decoded d = decodeLarge(stream);
        EXPECT_TRUE(d.finished);
        EXPECT_EQ(d.out, expected);
        WorkArea w;
        EXPECT_EQ(decodeRandom(stream, 3, w).out, expected);
    }
}

TEST(Method10Decoder, ReusedSlotsChangeEveryStringThroughThem) {
    // Slot 2 is reused by the first scan: its new string is the previous
    // code's (the literal of code 7936) and the first byte of code 7937. The
    // entry whose prefix is slot 2 then follows the new string.
    Bytes expected;
    StreamBuilder b = fullDictionary(expected);
    const uint8_t c7935 = expected[7935], c7936 = expected[7936];
    // Slot 2 (reused at code 7937) = bytes of codes 7936, 7937.
    b.str(2);
    expected.insert(expected.end(), {c7935, c7936});
    // Slot 3 was reused too; entry 4 is still codes 4,5 and the slot after
    // the last scan (6, reused at this str(2)) now is code 7940 + first of 2.
    b.str(6);
    expected.insert(expected.end(), {expected[7939], c7935});
    const Bytes stream = b.end();
    const Decoded d = decodeLarge(stream);
    EXPECT_TRUE(d.finished);
    EXPECT_EQ(d.out, expected);
}

TEST(Method10Decoder, CircularChainEndsTheStream) {
    for (const bool selfLoop : {true, false}) {
        SCOPED_TRACE(selfLoop ? "a slot that is its own prefix" : "two slots that are each other's prefix");
        StreamBuilder b;
        const Bytes head = text("abcdefghijkl");
        for (uint8_t c : head) b.lit(c);
        b.str(7).lit('z');
        const Bytes stream = b.end();
        WorkArea w;
        const Step first = step(w, stream, 0, stream.size(), static_cast<uint16_t>(head.size()), false);
        ASSERT_EQ(first.result, 0);
        ASSERT_EQ(first.out, head);
        // Entries 5 ... 7 as a reuse could have left them.
        w.state().prefixTable[7] = selfLoop ? 7 : 6;
        w.state().prefixTable[6] = 7;
        const Step second = step(w, stream, first.consumed, stream.size() - first.consumed, 4096, false);
        EXPECT_EQ(second.result, 1);
        EXPECT_EQ(second.consumed, stream.size() - first.consumed);
        EXPECT_EQ(second.produced, 0);
    }
}

// Real files of this machine and made-up inputs of every awkward kind.
std::vector<std::pair<std::string, Bytes>> roundTripInputs() {
    std::vector<std::pair<std::string, Bytes>> inputs;
    inputs.emplace_back("empty", Bytes{});
    inputs.emplace_back("one byte", Bytes{'A'});
    inputs.emplace_back("one 0x90", Bytes{0x90});
    inputs.emplace_back("two 0x90", Bytes{0x90, 0x90});
    inputs.emplace_back("runs of every length", [] {
        Bytes b;
        for (int n = 1; n < 600; n += 7) b.insert(b.end(), static_cast<size_t>(n), static_cast<uint8_t>('a' + n % 3));
        return b;
    }());
    inputs.emplace_back("runs around literal 0x90s", [] {
        Bytes b;
        for (int n = 0; n < 400; ++n) {
            b.insert(b.end(), static_cast<size_t>(n % 9), 'q');
            b.insert(b.end(), static_cast<size_t>(n % 4), 0x90);
            b.insert(b.end(), static_cast<size_t>(n % 300), 'q');
        }
        return b;
    }());
    inputs.emplace_back("many 0x90", Bytes(100000, 0x90));
    inputs.emplace_back("zeros", Bytes(1000000, 0));
    inputs.emplace_back("few symbols at random", [] {
        std::mt19937 rng(5);
        const uint8_t symbols[] = {0x90, 0x00, 0x01, 'a', 0xFF};
        Bytes b(300000);
        for (auto& x : b) x = symbols[rng() % 5];
        return b;
    }());
    inputs.emplace_back("incompressible", randomBytes(300000, 9));
    inputs.emplace_back("highly repetitive", [] {
        Bytes b;
        while (b.size() < 600000) b.insert(b.end(), {'a', 'b', 'c', 'a', 'b', 'd'});
        return b;
    }());
    Bytes all;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        Bytes f = readFile(e.path());
        all.insert(all.end(), f.begin(), f.end());
        inputs.emplace_back(e.path().string(), std::move(f));
    }
    for (const char* p : {"/usr/include/stdio.h", "/usr/include/unistd.h", "/usr/include/stdlib.h", "/bin/ls"}) {
        Bytes f = readFile(p);
        all.insert(all.end(), f.begin(), f.end());
        inputs.emplace_back(p, std::move(f));
    }
    Bytes soup = wordSoup(3000000, 11);
    soup.insert(soup.end(), all.begin(), all.end());
    soup.insert(soup.end(), all.begin(), all.end());
    inputs.emplace_back("long mixed input", std::move(soup));
    return inputs;
}

// The replacement scan as its rule is written, one slot at a time.
uint16_t scanByTheRule(std::vector<uint8_t>& age, uint16_t& position) {
    const uint16_t s = position;
    uint16_t j = s, best = 257, slot = 0;
    do {
        j = j + 1 > 7935 ? 1 : static_cast<uint16_t>(j + 1);
        if (age[j] < best) {
            slot = j;
            best = age[j];
        }
        --age[j];
    } while (age[j] != 0 && j != s);
    position = j;
    return slot;
}

TEST(Method10Decoder, ReplacementScanKeepsItsRule) {
    // Ages 1 to 4 as a running decoder leaves them: scans that stop at once,
    // late, after wrapping round, and full passes that never stop (no age 1
    // anywhere), from every kind of starting slot.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        // The ages are the low bits of their bytes; the scan must leave the
        // rest alone.
        std::vector<uint8_t> expected(7936, 0), above(7936, 0), bytes(7936 + 16, 0);
        const unsigned onesEvery = round % 3 == 0 ? 0 : 1u + rng() % 4000;
        for (unsigned k = 1; k <= 7935; ++k) {
            expected[k] = static_cast<uint8_t>(onesEvery != 0 && rng() % onesEvery == 0 ? 1 : 2 + rng() % 3);
            above[k] = static_cast<uint8_t>(rng() & ~Method10::kAgeMask);
            bytes[k] = static_cast<uint8_t>(above[k] | expected[k]);
        }
        uint16_t position = static_cast<uint16_t>(round < 10 ? 7935 - round : 1 + rng() % 7935);
        uint16_t expectedPosition = position;
        for (int scan = 0; scan < 20; ++scan) {
            const uint16_t want = scanByTheRule(expected, expectedPosition);
            const uint16_t got = Method10::scanForSlot(bytes.data(), position);
            ASSERT_EQ(got, want) << "round " << round << ", scan " << scan;
            ASSERT_EQ(position, expectedPosition) << "round " << round << ", scan " << scan;
            for (unsigned k = 1; k <= 7935; ++k) {
                ASSERT_EQ(Method10::ageOf(bytes[k]), expected[k]) << "slot " << k << ", round " << round;
                ASSERT_EQ(bytes[k] & ~Method10::kAgeMask, above[k]) << "slot " << k << ", round " << round;
            }
            expected[got] = 2;  // as the update does
            bytes[got] = static_cast<uint8_t>(above[got] | 2);
        }
    }
}

TEST(Method10RoundTrip, RestoresEveryInputUnderRandomSplits) {
    uint32_t seed = 100;
    for (const auto& [name, data] : roundTripInputs()) {
        SCOPED_TRACE(name);
        const Bytes packed = encodeMethod10(data.data(), data.size());
        WorkArea w;
        const Decoded d = decodeRandom(packed, ++seed, w);
        EXPECT_TRUE(d.finished);
        EXPECT_TRUE(d.out == data) << "sizes " << d.out.size() << " and " << data.size();
    }
}

TEST(Method10RoundTrip, PacksWhatRepeats) {
    const Bytes zeros(1000000, 0);
    EXPECT_LT(encodeMethod10(zeros.data(), zeros.size()).size(), 2000u);
    const Bytes marks(100000, 0x90);
    EXPECT_LT(encodeMethod10(marks.data(), marks.size()).size(), 2000u);
    const Bytes gpl = readFile("/usr/share/common-licenses/GPL-3");
    EXPECT_LT(encodeMethod10(gpl.data(), gpl.size()).size(), gpl.size() * 45 / 100);
    EXPECT_EQ(encodeMethod10(nullptr, 0), Bytes{0x01});
}

TEST(Method10Decoder, OneCallAndRandomPiecesAgree) {
    std::vector<Bytes> streams;
    for (const char* p : {"/usr/share/common-licenses/GPL-3", "/bin/ls"}) {
        const Bytes f = readFile(p);
        streams.push_back(encodeMethod10(f.data(), f.size()));
    }
    const Bytes soup = wordSoup(400000, 3);
    streams.push_back(encodeMethod10(soup.data(), soup.size()));
    // Damaged streams: whatever the bytes, every split gives the same output.
    for (uint32_t s = 1; s <= 6; ++s) streams.push_back(randomBytes(40000 * s, s));
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const Decoded whole = decodeLarge(streams[i]);
        EXPECT_TRUE(whole.finished);
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            WorkArea w;
            const Decoded pieces = decodeRandom(streams[i], seed * 31 + static_cast<uint32_t>(i), w);
            EXPECT_TRUE(pieces.out == whole.out) << "seed " << seed;
        }
    }
}

TEST(Method10Decoder, LeftoversInTheWorkAreaChangeNothing) {
    // As after an entry of the other method: the block holds anything.
    const Bytes f = readFile("/usr/share/common-licenses/GPL-2");
    Bytes hazard;
    {
        Bytes expected;
        StreamBuilder b = fullDictionary(expected);
        hazard = b.str(8191).lit('Q').str(7).str(300).lit(0x90).lit(0x05).end();
    }
    const std::vector<Bytes> streams{encodeMethod10(f.data(), f.size()), hazard, randomBytes(100000, 77),
                                     StreamBuilder().lit(0x90).lit(0x09).end()};
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const Decoded clean = decodeLarge(streams[i]);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            WorkArea w;
            const Bytes junk = randomBytes(w.block.size(), seed);
            std::memcpy(w.block.data(), junk.data(), junk.size());
            Method10Decoder::decodeInit(w.block.data());
            EXPECT_TRUE(decodeRandom(streams[i], seed, w).out == clean.out);
        }
    }
    EXPECT_TRUE(decodeLarge(streams[0]).out == f);
}

TEST(Method10Decoder, StopsAndResumes) {
    // A run longer than the space offered stops inside the run.
    const Bytes runStream = StreamBuilder().lit('r').lit(0x90).lit(200).end();
    WorkArea w;
    Step s = step(w, runStream, 0, runStream.size(), 50, true);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.out, Bytes(50, 'r'));
    EXPECT_EQ(w.state().resumePoint, 4);
    const uint16_t used = s.consumed;
    s = step(w, runStream, used, runStream.size() - used, 4096, true);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.out, Bytes(150, 'r'));

    // Space that runs out at a code boundary: the next call reads the end
    // code and finishes with nothing written.
    const Bytes ab = StreamBuilder().lit('A').lit('B').end();
    WorkArea v;
    s = step(v, ab, 0, ab.size(), 2, true);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.consumed, 2);
    EXPECT_EQ(v.state().resumePoint, 0);
    s = step(v, ab, 2, ab.size() - 2, 4096, true);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.produced, 0);

    // Nothing offered and isLast at a code boundary: finished.
    WorkArea u;
    const Bytes none;
    s = step(u, none, 0, 0, 4096, true);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.produced, 0);

    // A flag bit at bit 7 consumes its byte before the code bits are read:
    // a literal (9 bits) then a literal whose flag is bit 2 ... and so on,
    // byte by byte: every resume point inside a code is met.
    const Bytes lits = StreamBuilder().lit(1).lit(2).lit(3).lit(4).lit(5).lit(6).lit(7).lit(8).str(3).end();
    WorkArea t;
    size_t pos = 0;
    Bytes out;
    std::array<bool, 7> seen{};
    for (int guard = 0; guard < 100; ++guard) {
        const bool isLast = pos + 1 >= lits.size();
        s = step(t, lits, pos, std::min<size_t>(1, lits.size() - pos), 4096, isLast);
        out.insert(out.end(), s.out.begin(), s.out.end());
        pos += s.consumed;
        if (s.result == 1) break;
        EXPECT_EQ(s.consumed, 1) << "input that runs out inside a code is consumed";
        seen[t.state().resumePoint % 7] = true;
    }
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 3, 4}));
    EXPECT_TRUE(seen[1] && seen[2] && seen[6]);
}

}  // namespace
