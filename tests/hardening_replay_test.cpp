// Every input that fuzzing kept (the seed corpora and the inputs of fixed
// findings) goes through the same checks as in the fuzz targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/hardening_targets.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, KeptInputsKeepEveryRule) {
    const HardeningTarget* target = nullptr;
    for (size_t i = 0; i < hardeningTargetCount; ++i) {
        if (GetParam() == hardeningTargets[i].name) target = &hardeningTargets[i];
    }
    ASSERT_NE(target, nullptr);
    size_t replayed = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const std::string dir = std::string(WLX_SOURCE_DIR) + "/fuzz/" + kind + "/" + GetParam();
        for (const std::string& name : wlxtest::treePaths(dir)) {
            const std::string path = dir + "/" + name;
            wlxtest::Bytes bytes = wlxtest::readBytes(path);
            EXPECT_EQ(target->check(bytes.data(), bytes.size()), "") << path;
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "no seed corpus for " << GetParam();
}

// The whole run in this process asks before it overwrites the file of its
// first run; the question must read the run's own empty input, not the
// suite's (a terminal that would wait for a key): the keys on this child's
// input are all still there behind it.
TEST(HardeningReplay, AWholeRunInThisProcessLeavesTheSuitesInputAlone) {
    wlxtest::Bytes archive = wlxtest::archiveWithChain({wlxtest::storedEntry("A.TXT", "abc")});
    wlxtest::ProcessResult r = wlxtest::runInChild(
        [&] {
            InProcessRun run = runArchiveInProcess(archive.data(), archive.size(), 0x20);  // twice, no /W
            std::string left;
            char c;
            while (read(STDIN_FILENO, &c, 1) == 1) left += c;
            std::printf("%s|%s", run.fault.c_str(), left.c_str());
            return 0;
        },
        "yyyy");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "|yyyy");
}

INSTANTIATE_TEST_SUITE_P(Hardening, Replay,
                         ::testing::Values("method10_splits", "method11_splits", "header_reader", "ext_records",
                                           "whole_run", "round_trip", "host_records"));


// Decoders that each break one rule of the contract, to show that the
// stepped decoding catches it.
uint16_t writesPastSpace(const uint8_t*, uint16_t* inCount, uint8_t* output, uint16_t* outCount, uint8_t*, uint16_t) {
    output[*outCount] = 0;
    return 1;
    (void)inCount;
}
uint16_t consumesTooMuch(const uint8_t*, uint16_t* inCount, uint8_t*, uint16_t* outCount, uint8_t*, uint16_t) {
    *inCount = static_cast<uint16_t>(*inCount + 1);
    *outCount = 0;
    return 1;
}
uint16_t neverFinishes(const uint8_t*, uint16_t*, uint8_t*, uint16_t* outCount, uint8_t*, uint16_t) {
    *outCount = 0;
    return 0;
}
uint16_t producesForEver(const uint8_t*, uint16_t* inCount, uint8_t*, uint16_t*, uint8_t*, uint16_t) {
    (void)inCount;
    return 0;  // consumes all, fills all the space, never finishes
}
uint16_t stopsEarly(const uint8_t*, uint16_t* inCount, uint8_t*, uint16_t* outCount, uint8_t*, uint16_t) {
    *inCount = static_cast<uint16_t>(*inCount / 2);
    *outCount = 0;
    return 0;
}
void noInit(uint8_t*) {}

TEST(HardeningContract, SteppedDecodingCatchesEveryBrokenRule) {
    struct Case {
        DecodeStepFn step;
        const char* fault;
    };
    const Case cases[] = {
        {writesPastSpace, "outside its"},
        {consumesTooMuch, "consumed"},
        {neverFinishes, "neither produced nor finished"},
        {stopsEarly, "unconsumed"},
        {producesForEver, "after the last input byte"},
    };
    const uint8_t stream[] = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        for (uint64_t seed : {uint64_t{0}, uint64_t{77}}) {
            SteppedDecode d =
                decodeInSteps(DecoderUnderTest{noInit, c.step, 256, 255, 10000}, stream, sizeof stream, seed, 1u << 20);
            EXPECT_NE(d.fault.find(c.fault), std::string::npos) << c.fault << " / got: " << d.fault;
        }
    }
}

}  // namespace
