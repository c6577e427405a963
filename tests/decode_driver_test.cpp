// The decode driver over in-memory archives: every method through small and
// large buffers, the size cap, failed reads and writes, data cut short.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "archive/records.h"
#include "decode/methods.h"
#include "encode/encoders.h"
#include "extract/crc16.h"
#include "extract/decode_driver.h"
#include "extract/sha256.h"
#include "tests/support/crc16_of.h"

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
    std::vector<uint32_t> steppedAt;
};

DosResult readMemory(void* c, uint8_t* into, uint16_t count) {
    auto& m = *static_cast<Memory*>(c);
    if (m.at >= m.readFailsAt) return DosResult{false, 100};
    size_t n = std::min<size_t>(count, m.packed->size() - m.at);
    if (n != 0) std::memcpy(into, m.packed->data() + m.at, n);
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
    m.steppedAt.push_back(produced);
}

// One write of a run of pieces: up to the failure point, as a full disk
// takes the bytes before its end.
uint16_t writeMemoryWide(void* c, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    auto& m = *static_cast<Memory*>(c);
    size_t room = m.writeFailsAt > m.written.size() ? m.writeFailsAt - m.written.size() : 0;
    *written = static_cast<uint32_t>(std::min<size_t>(count, room));
    m.written.insert(m.written.end(), bytes, bytes + *written);
    return *written == count ? 0 : 101;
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

// Every method the tables hold: stored, and each through its encoder.
Bytes pack(uint8_t method, const Bytes& data) {
    const EncodeMethod* encoder = findEncodeMethod(method);
    return encoder == nullptr ? data : encoder->encode(data.data(), data.size(), 9, {});
}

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

std::vector<uint8_t> methodNumbers() {
    std::vector<uint8_t> numbers;
    for (const DecodeMethod& m : decodeMethods) numbers.push_back(m.number);
    return numbers;
}
const std::vector<uint8_t> kMethods = methodNumbers();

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
            EXPECT_EQ(r.outcome.crc, wlxtest::crc16Of(data));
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
            EXPECT_EQ(r.outcome.crc, wlxtest::crc16Of(data));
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

// A stored entry through the host's stored buffer (a run of pieces read
// into it, written in one write) against the same entry piece by piece
// through the input buffer: the same bytes written, the same outcome and
// the bar told of the same counts, one per read, where it ends well and
// where a read fails, a write runs out of room, the data would pass the
// unpacked size or end early; on one thread and with the hash aside.
TEST(DecodeDriver, StoredEntriesThroughTheStoredBufferMatchPieceByPieceOnOneThreadOrTwo) {
    struct Case {
        const char* what;
        size_t size;           // the entry's bytes
        size_t fileHolds;      // of them in the archive (SIZE_MAX: all)
        uint32_t unpacked;     // the header's unpacked size (0: the size)
        size_t readFailsAt;
        size_t writeFailsAt;
    };
    const Case cases[] = {
        {"empty", 0, SIZE_MAX, 0, SIZE_MAX, SIZE_MAX},
        {"one short piece", 700, SIZE_MAX, 0, SIZE_MAX, SIZE_MAX},
        {"whole pieces", 65024 * 9, SIZE_MAX, 0, SIZE_MAX, SIZE_MAX},
        {"large", 1300001, SIZE_MAX, 0, SIZE_MAX, SIZE_MAX},
        {"read fails mid-run", 1300001, SIZE_MAX, 0, 400000, SIZE_MAX},
        {"read fails at a run's start", 1300001, SIZE_MAX, 0, 65024 * 5, SIZE_MAX},
        {"disk full mid-piece", 1300001, SIZE_MAX, 0, SIZE_MAX, 300000},
        {"disk full at a piece's end", 1300001, SIZE_MAX, 0, SIZE_MAX, 65024 * 3},
        {"passes the unpacked size", 1300001, SIZE_MAX, 1000000, SIZE_MAX, SIZE_MAX},
        {"ends at a piece's end before its size", 1300001, 65024 * 6, 0, SIZE_MAX, SIZE_MAX},
        {"ends mid-piece before its size", 1300001, 500000, 0, SIZE_MAX, SIZE_MAX},
    };
    std::vector<uint8_t> stored(storedBufferSize);
    for (const Case& c : cases) {
        const Bytes data = sample(c.size);
        const Bytes inFile(data.begin(), data.begin() + static_cast<long>(std::min(c.fileHolds, data.size())));
        uint32_t unpacked = c.unpacked != 0 ? c.unpacked : static_cast<uint32_t>(c.size);
        for (uint16_t size : {uint16_t{1024}, uint16_t{65024}}) {
            for (bool aside : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << size << (aside ? ", aside" : ""));
                Buffers b(size, size);
                DecodeJob job{methodStored, static_cast<uint32_t>(c.size), unpacked, nullptr, aside};
                Memory byPiece, byRun;
                for (Memory* m : {&byPiece, &byRun}) {
                    m->packed = &inFile;
                    m->readFailsAt = c.readFailsAt;
                    m->writeFailsAt = c.writeFailsAt;
                }
                Sha256 pieceHash, runHash;
                sha256Start(pieceHash);
                sha256Start(runHash);
                job.hash = &pieceHash;
                DecodeIo pieceIo{&byPiece, readMemory, writeMemory, stepped};
                DecodeOutcome piece = decodeEntry(job, b.view(), pieceIo);
                job.hash = &runHash;
                DecodeIo runIo{&byRun, readMemory, writeMemory, stepped};
                runIo.writeWide = writeMemoryWide;
                DecodeBuffers view = b.view();
                view.stored = stored.data();
                DecodeOutcome run = decodeEntry(job, view, runIo);
                EXPECT_EQ(run.end, piece.end);
                EXPECT_EQ(run.code, piece.code);
                EXPECT_EQ(run.cutShort, piece.cutShort);
                EXPECT_EQ(run.produced, piece.produced);
                EXPECT_EQ(run.crc, piece.crc);
                EXPECT_EQ(run.held, 0);
                EXPECT_EQ(byRun.steppedAt, byPiece.steppedAt);
                // The bytes the checks were taken over; a failed write may
                // have put out part of a piece besides.
                ASSERT_GE(byRun.written.size(), byPiece.written.size());
                EXPECT_TRUE(std::equal(byPiece.written.begin(), byPiece.written.end(), byRun.written.begin()));
                if (piece.end == DecodeEnd::finished) {
                    EXPECT_EQ(byRun.written, byPiece.written);
                    EXPECT_EQ(finished(runHash), finished(pieceHash));
                    EXPECT_EQ(piece.crc, wlxtest::crc16Of(inFile));
                }
                // Never more than the unpacked size, even in part.
                EXPECT_LE(byRun.written.size(), unpacked);
            }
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
        EXPECT_NE(o.crc, wlxtest::crc16Of(data));
        // Noise ends too, within the cap.
        Bytes noise(5000);
        for (auto& x : noise) x = static_cast<uint8_t>(rng());
        Driven r = drive(method, noise, 1u << 20, b, Memory{});
        EXPECT_NE(r.outcome.end, DecodeEnd::readFailed);
    }
}

}  // namespace
