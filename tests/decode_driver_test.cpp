// The decode driver over in-memory archives: every method through small and
// large buffers, the size cap, failed reads and writes, data cut short.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "archive/records.h"
#include "encode/encode10.h"
#include "encode/encode11.h"
#include "extract/crc16.h"
#include "extract/decode_driver.h"
#include "extract/decoder.h"
#include "extract/sha256.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packed bytes served from memory, produced ones collected; either side can
// be made to fail after a number of bytes.
struct Memory {
    const Bytes* packed = nullptr;
    size_t at = 0;
    size_t readFailsAt = SIZE_MAX;
    size_t writeFailsAt = SIZE_MAX;
    Bytes written;
    uint32_t lastStepped = 0;
    unsigned steps = 0;
};

DosResult readMemory(void* c, uint8_t* into, uint16_t count) {
    auto& m = *static_cast<Memory*>(c);
    if (m.at >= m.readFailsAt) return DosResult{false, 100};
    size_t n = std::min<size_t>(count, m.packed->size() - m.at);
    std::memcpy(into, m.packed->data() + m.at, n);
    m.at += n;
    return DosResult{true, static_cast<uint16_t>(n)};
}

uint16_t writeMemory(void* c, const uint8_t* bytes, uint16_t count) {
    auto& m = *static_cast<Memory*>(c);
    if (m.written.size() + count > m.writeFailsAt) return 101;
    m.written.insert(m.written.end(), bytes, bytes + count);
    return 0;
}

void stepped(void* c, uint32_t produced) {
    auto& m = *static_cast<Memory*>(c);
    EXPECT_GE(produced, m.lastStepped);
    m.lastStepped = produced;
    ++m.steps;
}

struct Buffers {
    Bytes input, output, work = Bytes(decoderWorkAreaSize);
    Buffers(uint16_t in, uint16_t out) : input(in), output(out) {}
    DecodeBuffers view() {
        return DecodeBuffers{input.data(), static_cast<uint16_t>(input.size()), output.data(),
                             static_cast<uint16_t>(output.size()), work.data()};
    }
};

Bytes sample(size_t n) {
    std::mt19937 rng(7);
    Bytes out;
    const char* words[] = {"alpha ", "beta ", "\x90\x90", "gamma\n", "delta ", "\x00\x00\x00\x00"};
    while (out.size() < n) {
        const char* w = words[rng() % 6];
        size_t len = w[0] == 0 ? 4 : std::strlen(w);
        out.insert(out.end(), w, w + len);
        if (rng() % 5 == 0) out.push_back(static_cast<uint8_t>(rng()));
    }
    out.resize(n);
    return out;
}

Bytes pack(uint8_t method, const Bytes& data) {
    if (method == method10) return encodeMethod10(data.data(), data.size());
    if (method == method11) return encodeMethod11(data.data(), data.size());
    return data;
}

uint16_t crcOf(const Bytes& data) { return crc16Bytewise(0, static_cast<uint32_t>(data.size()), data.data()); }

using Digest = std::array<uint8_t, 32>;
Digest finished(Sha256& hash) {
    Digest d;
    sha256Finish(hash, d.data());
    return d;
}
Digest digestOf(const Bytes& data) {
    Sha256 whole;
    sha256Start(whole);
    sha256Update(whole, data.data(), data.size());
    return finished(whole);
}

struct Driven {
    DecodeOutcome outcome;
    Memory memory;
};

Driven drive(uint8_t method, const Bytes& packed, uint32_t unpackedSize, Buffers& b, Memory memory,
             Sha256* hash = nullptr, bool aside = false) {
    Driven r{{}, memory};
    r.memory.packed = &packed;
    DecodeJob job{method, static_cast<uint32_t>(packed.size()), unpackedSize, hash, aside};
    DecodeIo io{&r.memory, readMemory, writeMemory, stepped};
    r.outcome = decodeEntry(job, b.view(), io);
    // What the caller writes once the checks have passed.
    const uint8_t* held = b.output.data();
    r.memory.written.insert(r.memory.written.end(), held, held + r.outcome.held);
    return r;
}

const uint8_t kMethods[] = {methodStored, method10, method11};

TEST(DecodeDriver, EveryMethodGivesTheBytesTheirCrcAndHashThroughSmallAndLargeBuffers) {
    const Bytes data = sample(300000);
    for (uint8_t method : kMethods) {
        const Bytes packed = pack(method, data);
        for (uint16_t size : {uint16_t{1024}, uint16_t{65024}}) {
            SCOPED_TRACE(testing::Message() << "method " << int(method) << ", buffers " << size);
            Buffers b(size, size);
            Sha256 hash;
            sha256Start(hash);
            Driven r = drive(method, packed, static_cast<uint32_t>(data.size()), b, Memory{}, &hash);
            EXPECT_EQ(r.outcome.end, DecodeEnd::finished);
            EXPECT_FALSE(r.outcome.cutShort);
            EXPECT_EQ(r.outcome.produced, data.size());
            EXPECT_EQ(r.outcome.crc, crcOf(data));
            EXPECT_EQ(r.memory.written, data);
            EXPECT_EQ(r.memory.lastStepped, data.size());
            EXPECT_EQ(finished(hash), digestOf(data));
            // Stored pieces follow the reads; decoded ones at most 4,096 bytes a step.
            EXPECT_GE(r.memory.steps, method == methodStored ? data.size() / size : data.size() / 4096);
        }
    }
}

TEST(DecodeDriver, ALargeEntryWithItsHashAndWritesOnASecondThreadGivesTheSameBytesAndDigest) {
    // Stored pieces by turns in the input and the output buffer, decoded ones
    // by turns in the two halves of the output buffer; and an end that fails
    // or overruns half way.
    // Just over the size from which the driver takes the second thread.
    const Bytes data = sample(1200000);
    for (uint8_t method : kMethods) {
        const Bytes packed = pack(method, data);
        for (uint16_t size : {uint16_t{2048}, uint16_t{65024}}) {
            SCOPED_TRACE(testing::Message() << "method " << int(method) << ", buffers " << size);
            Buffers b(size, static_cast<uint16_t>(size - 512));
            Sha256 hash;
            sha256Start(hash);
            Driven r = drive(method, packed, static_cast<uint32_t>(data.size()), b, Memory{}, &hash, true);
            EXPECT_EQ(r.outcome.end, DecodeEnd::finished);
            EXPECT_EQ(r.outcome.crc, crcOf(data));
            EXPECT_EQ(r.memory.written, data);
            EXPECT_EQ(finished(hash), digestOf(data));

            Memory readFails;
            readFails.readFailsAt = packed.size() / 2;
            EXPECT_EQ(drive(method, packed, static_cast<uint32_t>(data.size()), b, readFails, &hash, true).outcome.end,
                      DecodeEnd::readFailed);
            Memory writeFails;
            writeFails.writeFailsAt = data.size() / 2;
            r = drive(method, packed, static_cast<uint32_t>(data.size()), b, writeFails, &hash, true);
            EXPECT_EQ(r.outcome.end, DecodeEnd::writeFailed);
            EXPECT_EQ(r.outcome.code, 101);
            r = drive(method, packed, 600000, b, Memory{}, &hash, true);
            EXPECT_EQ(r.outcome.end, DecodeEnd::overran);
            EXPECT_LE(r.memory.written.size(), 600000u);
        }
    }
}

TEST(DecodeDriver, AStreamLongerThanItsUnpackedSizeIsStoppedBeforeAByteTooMany) {
    const Bytes data = sample(20000);
    for (uint8_t method : kMethods) {
        const Bytes packed = pack(method, data);
        for (uint32_t cap : {uint32_t{0}, uint32_t{1}, uint32_t{4095}, uint32_t{19999}}) {
            SCOPED_TRACE(testing::Message() << "method " << int(method) << ", cap " << cap);
            Buffers b(1024, 1024);
            Driven r = drive(method, packed, cap, b, Memory{});
            EXPECT_EQ(r.outcome.end, DecodeEnd::overran);
            EXPECT_LE(r.outcome.produced, cap);
            EXPECT_LE(r.memory.written.size(), cap);
            EXPECT_TRUE(std::equal(r.memory.written.begin(), r.memory.written.end(), data.begin()));
        }
        // Exactly the unpacked size is no overrun.
        Buffers b(1024, 1024);
        EXPECT_EQ(drive(method, packed, static_cast<uint32_t>(data.size()), b, Memory{}).outcome.end,
                  DecodeEnd::finished);
    }
}

TEST(DecodeDriver, FailedReadsAndWritesEndTheEntryWithTheirCodes) {
    const Bytes data = sample(50000);
    for (uint8_t method : kMethods) {
        SCOPED_TRACE(testing::Message() << "method " << int(method));
        const Bytes packed = pack(method, data);
        Buffers b(1024, 1024);
        Memory readFails;
        readFails.readFailsAt = packed.size() / 2;
        Driven r = drive(method, packed, static_cast<uint32_t>(data.size()), b, readFails);
        EXPECT_EQ(r.outcome.end, DecodeEnd::readFailed);
        EXPECT_EQ(r.outcome.code, 100);
        Memory writeFails;
        writeFails.writeFailsAt = 10000;
        r = drive(method, packed, static_cast<uint32_t>(data.size()), b, writeFails);
        EXPECT_EQ(r.outcome.end, DecodeEnd::writeFailed);
        EXPECT_EQ(r.outcome.code, 101);
    }
}

TEST(DecodeDriver, PackedDataCutShortOrDamagedStillEnd) {
    const Bytes data = sample(50000);
    std::mt19937 rng(3);
    for (uint8_t method : kMethods) {
        SCOPED_TRACE(testing::Message() << "method " << int(method));
        Bytes packed = pack(method, data);
        Buffers b(1024, 1024);
        // The header claims more packed bytes than the file holds.
        Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 3));
        Memory m;
        m.packed = &cut;
        DecodeJob job{method, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()), nullptr};
        DecodeIo io{&m, readMemory, writeMemory, nullptr};
        DecodeOutcome o = decodeEntry(job, b.view(), io);
        EXPECT_EQ(o.end, DecodeEnd::finished);
        EXPECT_TRUE(o.cutShort);
        EXPECT_NE(o.crc, crcOf(data));
        // Noise ends too, within the cap.
        Bytes noise(5000);
        for (auto& x : noise) x = static_cast<uint8_t>(rng());
        Driven r = drive(method, noise, 1u << 20, b, Memory{});
        EXPECT_NE(r.outcome.end, DecodeEnd::readFailed);
    }
}

}  // namespace
