// Checks shared by the fuzz targets and the regression tests. Each one runs a
// part of the extractor over arbitrary bytes, in this process, and returns an
// empty string when every rule held, otherwise what went wrong. A crash or a
// sanitizer report is a failure too, found by whoever runs the check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/methods.h"
#include "platform/dos.h"

// Bytes 0 to 7 choose how input and output space are cut into steps; the
// rest is the packed stream. The stream is decoded once in large steps and
// once in the steps chosen, with guard bytes around every offered output
// space and input offered in buffers of its exact size; both must give the
// same bytes, and every step must keep the decoder contract.
std::string checkMethod10Splits(const uint8_t* data, size_t size);
std::string checkMethod11Splits(const uint8_t* data, size_t size);
// The bytes are an archive: the quiet walk of the pre-scan and the main walk
// over its entry headers, with resynchronisation after damage.
std::string checkHeaderReader(const uint8_t* data, size_t size);
// The bytes are the extended-record chain right behind an end marker: the
// chain found as the pre-scan finds it, then the records of one file after
// another (nextRecord up to each file's end) until the chain ends.
std::string checkExtRecords(const uint8_t* data, size_t size);
// Bytes 0 and 1 are a file number, the rest a host record's data: the reader
// either refuses it or gives fields that lie within the data and a path that
// stays below the destination; the same record in a chain is handed over
// once by the walk over the whole chain (nextChainRecord), which reads
// little more than the record.
std::string checkHostRecords(const uint8_t* data, size_t size);
// Byte 0 chooses the switches (/W, /P), the memory size, whether the run is
// made twice and whether the host records are used (0x40); the rest is the
// archive. A whole extraction run with /N
// into a scratch destination: nothing may appear beside the destination, no
// file of an earlier run may be lost, the exit status is one the program has.
std::string checkWholeRun(const uint8_t* data, size_t size);
// The whole run of checkWholeRun over `archive`, with the switches and
// memory that `flags` chooses; the file-service counters of its last run.
struct InProcessRun {
    uint8_t exitStatus;
    PlatformCounters counters;
    std::string fault;  // as checkWholeRun reports it
};
InProcessRun runArchiveInProcess(const uint8_t* archive, size_t size, uint8_t flags);
// Every encoder's stream of the bytes decodes to them exactly, in any steps.
std::string checkRoundTrip(const uint8_t* data, size_t size);

using HardeningCheck = std::string (*)(const uint8_t* data, size_t size);
struct HardeningTarget {
    const char* name;  // the directory name under fuzz/corpus and fuzz/regressions
    HardeningCheck check;
};
extern const HardeningTarget hardeningTargets[];
extern const size_t hardeningTargetCount;

// One decoding of a whole stream, in steps.
struct SteppedDecode {
    std::vector<uint8_t> output;
    bool finished;      // the decoder reported the end of the stream
    bool outputCapped;  // decoding stopped at the output cap
    uint64_t calls;
    std::string fault;  // a broken contract rule, or empty
};
struct DecoderUnderTest {
    DecodeInitFn init;
    DecodeStepFn step;
    uint16_t minSpace;     // the least output space a step may be offered
    uint16_t maxLeftFull;  // the most space a step may leave when it stops for space
    uint32_t drainLimit;   // the most a stream can still produce once all its input is consumed
};
extern const DecoderUnderTest method10UnderTest;
extern const DecoderUnderTest method11UnderTest;
// seed 0: every step is offered up to 65,535 input bytes and 4,096 bytes of
// space; any other seed draws the step sizes from it.
SteppedDecode decodeInSteps(const DecoderUnderTest& decoder, const uint8_t* stream, size_t size, uint64_t seed,
                            size_t outputCap);

// A fresh directory for in-process runs, under /dev/shm when there is one;
// made once per process and removed at its end.
const std::string& hardeningScratch();
