/*
 * Runs the decoders, the header reader, the record chain and whole extractions over arbitrary
 * bytes in this process, and turns a broken rule into a text. The split checks and the round trip
 * share decodeInSteps, which tests each decoder call against the contract. The other checks write
 * their bytes to the scratch directory, reset the platform layer and only then open the file.
 * Platform state, the standard descriptors and the scratch file names belong to the whole process,
 * so checks must run one after another.
 */
#include "tests/support/hardening_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/host_record.h"
#include "archive/path_rules.h"
#include "archive/self_locator.h"
#include "decode/method10.h"
#include "decode/method11.h"
#include "decode/methods.h"
#include "encode/encode10.h"
#include "encode/encode11.h"
#include "platform/dos.h"
#include "console/console.h"
#include "extract/extraction.h"
#include "run/extraction_run.h"
#include "run/startup.h"
#include "tests/support/archive_writer.h"
#include "tests/support/unix_tree.h"

namespace {

constexpr size_t workAreaSize = decoderWorkAreaSize;
constexpr size_t guardSize = 64;
constexpr uint8_t guardByte = 0xC7;

// A small generator whose whole sequence follows from its seed.
struct Draw {
    // Must not be zero: the shifts and xors map zero to zero, and each draw would be 0. That is
    // why decodeInSteps passes seed | 1.
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    // Mostly small values, now and then anything up to `hi`.
    uint32_t size(uint32_t lo, uint32_t hi) {
        // The low two bits pick the range and the other bits the value: about a quarter of the
        // draws stay within the first 4 values, a quarter within the first 40, and half use the
        // whole span. With lo 1, hi 4096 and r 9, r & 3 is 1 and the result is 1 + 2 % 40 = 3.
        uint32_t r = next();
        uint32_t span = hi - lo + 1;
        switch (r & 3) {
        case 0: return lo + (r >> 2) % std::min<uint32_t>(span, 4);
        case 1: return lo + (r >> 2) % std::min<uint32_t>(span, 40);
        default: return lo + (r >> 2) % span;
        }
    }
};

// Takes up to eight bytes, lowest first; missing ones count as zero. The bytes 01 02 give 0x0201,
// and empty input gives 0.
uint64_t seedFrom(const uint8_t* data, size_t size) {
    uint64_t seed = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) seed |= static_cast<uint64_t>(data[i]) << (8 * i);
    return seed;
}

// An in-process run has /dev/null as its console: its output goes nowhere,
// and a question it asks reads the end of input (No) rather than the
// terminal the tests may have been started from, which would wait for a key
// and, in a run that sets the terminal's mode, change it.
struct ConsoleOnNull {
    int savedInput;
    int savedOutput;
    ConsoleOnNull() {
        // Text that stdio still holds must leave before descriptor 1 is redirected, or it would
        // end in /dev/null too.
        std::fflush(stdout);
        savedInput = dup(STDIN_FILENO);
        savedOutput = dup(STDOUT_FILENO);
        int input = open("/dev/null", O_RDONLY);
        int output = open("/dev/null", O_WRONLY);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        close(input);
        close(output);
    }
    ~ConsoleOnNull() {
        // Flushed while descriptor 1 still points to /dev/null; after the dup2 calls below,
        // leftover text of the run would reach the real output.
        dosFlushConsole();
        dup2(savedInput, STDIN_FILENO);
        dup2(savedOutput, STDOUT_FILENO);
        close(savedInput);
        close(savedOutput);
    }
};

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered bytes may fail to reach the file only at that moment.
    return std::fclose(f) == 0 && ok;
}

// The typed parameters widen each argument to unsigned long long, so every format can use %llu
// whatever the caller passes. A text longer than 255 characters is cut.
std::string say(const char* format, unsigned long long a = 0, unsigned long long b = 0,
                unsigned long long c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The state an earlier run left in the platform layer: its memory arena and
// its handles.
void resetExtractor() { platformResetForTests(); }

}  // namespace

// What is left once the input is consumed: for method 10 the string on the
// stack (at most 7,936 bytes, every second one a run count of up to 255); for
// method 11 the symbols of the bits held (at most 16) and a pending match.
const DecoderUnderTest method10UnderTest = {Method10Decoder::decodeInit, Method10Decoder::decodeStep, 1, 0,
                                            7936 / 2 * 256 + 8192};
// A step may stop for lack of space with up to 255 bytes free, one less than the 256 it is offered
// at least. Method 10 has 1 and 0: it must fill the space completely. Its drain limit works out as
// 3,968 * 256 + 8,192 = 1,024,000 bytes, against 8,192 here.
const DecoderUnderTest method11UnderTest = {Method11Decoder::decodeInit, Method11Decoder::decodeStep, 256, 255, 8192};

// Feeds the stream piece by piece, advancing only by what each step says it consumed, and collects
// the output. It returns at the first broken rule, at the reported end of the stream, or once the
// output reaches the cap. The decoder gets its work area as the only memory handed on from step to
// step.
SteppedDecode decodeInSteps(const DecoderUnderTest& decoder, const uint8_t* stream, size_t size, uint64_t seed,
                            size_t outputCap) {
    SteppedDecode result{{}, false, false, 0, ""};
    Draw draw{seed | 1};
    // The work area starts with whatever the last user left; the same
    // leftovers for every decoding of one stream.
    std::unique_ptr<uint8_t[]> work(new uint8_t[workAreaSize]);
    Draw leftovers{0x9E3779B97F4A7C15ull ^ size};
    for (size_t i = 0; i < workAreaSize; ++i) work[i] = static_cast<uint8_t>(leftovers.next());
    decoder.init(work.get());

    size_t position = 0;
    bool lastOffered = false;  // the end of the stream was offered without isLast once
    uint64_t drained = 0;      // produced by steps offered no input
    std::vector<uint8_t> space(guardSize + 4096 + guardSize);
    for (;;) {
        size_t left = size - position;
        uint16_t offer;
        uint16_t isLast;
        uint16_t room;
        if (seed == 0) {
            // The counts are 16 bits wide, so a longer stream goes in pieces and isLast is set
            // only on the piece that reaches the end. With 70,000 bytes left, the first piece is
            // 65,535 bytes; if all are consumed, 4,465 follow with isLast.
            offer = static_cast<uint16_t>(std::min<size_t>(left, 65535));
            isLast = offer == left ? 1 : 0;
            room = 4096;
        } else {
            offer = static_cast<uint16_t>(std::min<size_t>(left, draw.size(1, 4096)));
            isLast = offer == left ? 1 : 0;
            // As when the file ends early: the last bytes come without isLast
            // and an empty read with isLast follows.
            if (isLast && offer > 0 && !lastOffered && (draw.next() & 7) == 0) {
                // Happens at most once per decoding, for about one final piece in eight. If the
                // step consumes everything, left is 0 in the next round, and 0 == 0 sets isLast on
                // an empty offer.
                isLast = 0;
                lastOffered = true;
            }
            room = static_cast<uint16_t>(draw.size(decoder.minSpace, 4096));
        }
        if (offer == 0 && !isLast) isLast = 1;  // the contract offers nothing only with isLast

        // Input in a buffer of its exact size, so that a read past it is caught.
        std::unique_ptr<uint8_t[]> input(new uint8_t[offer > 0 ? offer : 1]);
        if (offer > 0) std::memcpy(input.get(), stream + position, offer);
        // Output space with guards on both sides, and no trace of earlier output.
        std::fill(space.begin(), space.end(), guardByte);
        // Noise rather than a constant: a decoder that counts bytes it did not write, or expects
        // earlier output to be here, will normally return different bytes in the two decodings,
        // and the comparison shows it.
        for (size_t i = 0; i < room; ++i) space[guardSize + i] = static_cast<uint8_t>(draw.next());
        uint8_t* out = space.data() + guardSize;

        uint16_t inCount = offer;
        uint16_t outCount = room;
        uint16_t finished = decoder.step(input.get(), &inCount, out, &outCount, work.get(), isLast);
        ++result.calls;
        // The counts are tested before they are used. Too large an outCount would make the insert
        // below read past the space, and too large an inCount would carry position beyond the
        // stream. The comma expression stores the fault and then returns the whole result.
        if (inCount > offer) return result.fault = say("step %llu consumed %llu of %llu bytes", result.calls, inCount, offer), result;
        if (outCount > room) return result.fault = say("step %llu produced %llu in %llu bytes of space", result.calls, outCount, room), result;
        if (offer > 0 && std::memcmp(input.get(), stream + position, offer) != 0) return result.fault = say("step %llu wrote to its input", result.calls), result;
        // The rear guard starts right behind the offered room, not at the end of the buffer: with
        // 300 bytes of room, bytes 0 to 63 and 364 to 427 are compared.
        for (size_t i = 0; i < guardSize; ++i) {
            if (space[i] != guardByte || space[guardSize + room + i] != guardByte) {
                return result.fault = say("step %llu wrote outside its %llu bytes of space", result.calls, room), result;
            }
        }
        if (finished != 0 && finished != 1) return result.fault = say("step %llu returned %llu", result.calls, finished), result;
        result.output.insert(result.output.end(), out, out + outCount);
        position += inCount;
        // The limit applies to the total over all steps without input, so a decoder that trickles
        // out a few bytes per call forever is stopped as well.
        if (offer == 0) {
            drained += outCount;
            if (drained > decoder.drainLimit) {
                return result.fault = say("%llu bytes produced after the last input byte was consumed", drained), result;
            }
        }
        if (finished == 1) {
            result.finished = true;
            return result;
        }
        // A step that asks to be called again has used all its input or
        // stopped for lack of space.
        if (inCount != offer && room - outCount > decoder.maxLeftFull) {
            return result.fault = say("step %llu stopped with %llu bytes unconsumed and %llu bytes of space left",
                                      result.calls, offer - inCount, room - outCount),
                   result;
        }
        if (isLast && offer == 0 && outCount == 0) {
            return result.fault = say("step %llu with isLast and no input neither produced nor finished", result.calls),
                   result;
        }
        // Tested after the append, so the output can pass the cap by up to 4,095 bytes, one less
        // than the largest room.
        if (result.output.size() >= outputCap) {
            result.outputCapped = true;
            return result;
        }
    }
}

namespace {

std::string checkSplits(const DecoderUnderTest& decoder, const uint8_t* data, size_t size) {
    if (size < 8) return "";
    uint64_t seed = seedFrom(data, size);
    // Seed 0 means large steps to decodeInSteps; without this change both decodings would be cut
    // the same way and the comparison would prove nothing.
    if (seed == 0) seed = 1;
    const size_t cap = 4u << 20;
    SteppedDecode whole = decodeInSteps(decoder, data + 8, size - 8, 0, cap);
    if (!whole.fault.empty()) return "large steps: " + whole.fault;
    SteppedDecode cut = decodeInSteps(decoder, data + 8, size - 8, seed, cap);
    if (!cut.fault.empty()) return "small steps: " + cut.fault;
    // Capped decodings can stop at different lengths, so only the bytes both have are compared.
    size_t common = std::min(whole.output.size(), cut.output.size());
    if (common > 0 && std::memcmp(whole.output.data(), cut.output.data(), common) != 0) {
        // memcmp has found a difference within the common bytes, so the search below ends without
        // a bounds test.
        size_t at = 0;
        while (whole.output[at] == cut.output[at]) ++at;
        return say("the steps change the output at byte %llu", at);
    }
    // Lengths say something only when neither decoding was capped; otherwise they depend on where
    // the steps happened to fall.
    if (!whole.outputCapped && !cut.outputCapped && whole.output.size() != cut.output.size()) {
        return say("large steps give %llu bytes, small steps %llu", whole.output.size(), cut.output.size());
    }
    return "";
}

}  // namespace

std::string checkMethod10Splits(const uint8_t* data, size_t size) { return checkSplits(method10UnderTest, data, size); }

std::string checkMethod11Splits(const uint8_t* data, size_t size) { return checkSplits(method11UnderTest, data, size); }

std::string checkRoundTrip(const uint8_t* data, size_t size) {
    uint64_t seed = seedFrom(data, size) ^ size;
    struct Coder {
        const char* name;
        std::vector<uint8_t> (*encode)(const uint8_t*, size_t);
        const DecoderUnderTest* decoder;
    };
    // encodeMethod11 also takes a level and does not fit the pointer type. Its entry holds null,
    // and the loop recognises it by its decoder and calls the encoder directly, so the null is not
    // called.
    const Coder coders[] = {{"method 10", encodeMethod10, &method10UnderTest},
                            {"method 11", nullptr, &method11UnderTest}};
    // Method 11 at a level the input picks: every parse gets its share.
    const int level = 1 + static_cast<int>(seed % 9);
    for (const Coder& coder : coders) {
        std::vector<uint8_t> packed =
            coder.decoder == &method11UnderTest ? encodeMethod11(data, size, level) : coder.encode(data, size);
        // The first value selects large steps. The second has its lowest bit set and so cannot be
        // 0, which makes it draw its steps.
        for (uint64_t s : {uint64_t{0}, seed | 1}) {
            // The cap is one byte above the expected size. A correct decoding stays below it and
            // must report its end, while one that runs on is stopped early and fails on its
            // length.
            SteppedDecode back = decodeInSteps(*coder.decoder, packed.data(), packed.size(), s, size + 1);
            if (!back.fault.empty()) return std::string(coder.name) + ": " + back.fault;
            if (back.output.size() != size || (size > 0 && std::memcmp(back.output.data(), data, size) != 0)) {
                return std::string(coder.name) + say(": %llu bytes come back as %llu bytes", size, back.output.size());
            }
            if (!back.finished) return std::string(coder.name) + ": the stream does not end";
        }
    }
    return "";
}

std::string checkHeaderReader(const uint8_t* data, size_t size) {
    std::string path = hardeningScratch() + "/headers.bin";
    if (!writeFile(path, data, size)) return "cannot write the scratch archive";
    ConsoleOnNull quiet;
    // The reset comes before the open because it clears the platform layer's handles.
    resetExtractor();
    ArchiveReader reader{};
    reader.entryHandle = dosOpenReadOnly(path.c_str()).value;

    // The pre-scan's walk, then the main walk, each as the program makes it.
    for (int pass = 0; pass < 2; ++pass) {
        // Counting starts anew, so the limits below hold for each walk by itself.
        platformCounters() = PlatformCounters{0, 0, 0};
        uint64_t next = 0;
        uint64_t headers = 0;
        int64_t lastStart = -1;
        for (;;) {
            dosSeek(reader.entryHandle, static_cast<int32_t>(next), dosSeekFromStart);
            HeaderRead read = readEntryHeader(reader);
            if (read.dosError != 0) return say("pass %llu: a failing read", pass);
            // A resynchronised read must also report damage and at least one skipped byte.
            if (read.resynchronised && (read.skipped == 0 || !read.damaged)) return say("pass %llu: a skip of %llu bytes", pass, read.skipped);
            // Keeps the work proportional to the archive, so a search that rereads the same
            // stretch again and again fails. An archive of 1,000 bytes allows 2,008 reads and
            // 30,064 bytes in one walk.
            if (platformCounters().readCalls > 2 * size + 8 || platformCounters().bytesRead > 30 * size + 64) {
                return say("%llu reads delivering %llu bytes for an archive of %llu bytes", platformCounters().readCalls,
                           platformCounters().bytesRead, size) + (pass == 0 ? " in the pre-scan" : " in the main walk");
            }
            if (read.outcome != headerEntry) break;
            const EntryHeader& h = reader.header;
            // afterMarker lies one byte behind the start of the header. lastStart begins at -1 so
            // that a header at offset 0 passes the order test.
            int64_t start = static_cast<int64_t>(reader.afterMarker) - 1;
            if (start <= lastStart) return say("pass %llu: a header at %llu after one at %llu", pass, start, lastStart);
            lastStart = start;
            if (!validateEntryHeader(h) || h.method == methodEnd) return say("pass %llu: an invalid header accepted", pass);
            // Must precede the memcmp below, which reads 29 bytes from data + start. In 1,000
            // bytes a header at 971 just fits, and one at 972 is refused.
            if (static_cast<size_t>(start) + 29 > size) return say("pass %llu: a header at %llu beyond the end", pass, start);
            if (std::memcmp(&h, data + start, 29) != 0) return say("pass %llu: the header at %llu is not the file's bytes", pass, start);
            if (tellPosition(reader.entryHandle) != static_cast<uint32_t>(start + 29)) return say("pass %llu: not on the packed data of %llu", pass, start);
            if (++headers > size / 29 + 1) return say("pass %llu: %llu headers", pass, headers);
            // Computed in 64 bits so that a huge packedSize cannot wrap back into the archive. A
            // header at 100 with 50 packed bytes puts the next at 179. The walk stops when the
            // position no longer fits in 32 bits.
            next = static_cast<uint64_t>(start) + 29 + h.packedSize;
            if (next > 0xFFFFFFFFu) break;
        }
    }
    return "";
}

std::string checkExtRecords(const uint8_t* data, size_t size) {
    std::string path = hardeningScratch() + "/chain.bin";
    wlxtest::Bytes file;
    wlxtest::appendEndMarker(file);
    file.insert(file.end(), data, data + size);
    if (!writeFile(path, file.data(), file.size())) return "cannot write the scratch archive";
    ConsoleOnNull quiet;
    resetExtractor();
    // The smallest input buffer, in a block of its exact size: comments come
    // in many chunks and a chunk's NUL must stay inside.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[1024]);
    ArchiveReader reader{};
    reader.buffer = buffer.get();
    reader.bufferSize = 1024;
    reader.chainHandle = dosOpenReadOnly(path.c_str()).value;
    // The end marker was written at offset 0, so the search starts there. The position it leaves
    // is the base for the test that the chain only moves forward.
    findChain(reader, 0);
    uint32_t lastPosition = tellPosition(reader.chainHandle);
    // The count ends the loop even if the reader never reports the end of the chain.
    for (uint32_t call = 0; call < 70000 && !chainEnded(reader); ++call) {
        if (reader.chainState == chainAhead && reader.ahead.fileNumber < reader.fileNumber) break;  // a record that blocks the chain
        // Cleared for each file, so that one without a stored path leaves an empty string and not
        // the path of the file before it.
        reader.storedPath[0] = 0;
        for (uint32_t events = 0;; ++events) {
            // Stops a reader that keeps returning events without getting any further.
            if (events > 2 * file.size() + 8) return "a file's records do not end";
            RecordEvent e = nextRecord(reader);
            if (e.kind == recordFileDone) break;
            // A chunk has 1 to 1,023 bytes, which leaves the last place of the buffer for its NUL.
            // The length is tested first, so text[length] is read only when that is below 1024.
            if (e.kind == recordCommentText && (e.length == 0 || e.length >= 1024 || e.text[e.length] != 0)) {
                return say("a comment chunk of %llu bytes", e.length);
            }
        }
        if (std::memchr(reader.storedPath, 0, sizeof reader.storedPath) == nullptr) return "the stored path has no end";
        uint32_t position = tellPosition(reader.chainHandle);
        // Standing still is allowed, since a file need not have records of its own.
        if (position < lastPosition) return say("the chain moved back from %llu to %llu", lastPosition, position);
        lastPosition = position;
    }
    uint64_t n = file.size();
    if (platformCounters().readCalls > 2 * n + 8 || platformCounters().bytesRead > 16 * n + 64) {
        return say("%llu reads delivering %llu bytes for a chain of %llu bytes", platformCounters().readCalls,
                   platformCounters().bytesRead, n);
    }
    return "";
}

std::string checkHostRecords(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    // Low byte first: 05 00 is file number 5. The remaining bytes are the record.
    uint16_t fileNumber = static_cast<uint16_t>(data[0] | data[1] << 8);
    const uint8_t* record = data + 2;
    uint32_t length = static_cast<uint32_t>(size - 2);
    // In a buffer of its exact size, so that a read past its end shows.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
    std::memcpy(exact.get(), record, length);
    HostRecord r{};
    HostRecordVerdict verdict = parseHostRecord(exact.get(), length, fileNumber, r);
    // A refusal is no fault in itself; it only has to agree with the chain's verdict further down.
    if (verdict == hostRecordOk) {
        const char* start = reinterpret_cast<const char*>(exact.get());
        if (r.path < start + hostRecordFixedSize || r.path + r.pathLength > start + length ||
            r.target + r.targetLength > start + length) {
            return "the path or the target lies outside the record";
        }
        if (!isSafeRecordPath(r.path, r.pathLength)) return "an unsafe path was taken";
        if (r.attributes.nanoseconds >= 1000000000u || (r.attributes.mode & ~07777u) != 0) return "a field out of range was taken";
        // A file record needs a nonzero file number and at least one entry, while directories and
        // links stand under file number 0. A record of another type fails here.
        bool placed = r.type == hostFile ? fileNumber != 0 && r.entryCount != 0
                                         : (r.type == hostDirectory || r.type == hostSymlink) && fileNumber == 0;
        if (!placed) return say("a record of type %llu on file number %llu was taken", r.type, fileNumber);
        // A NUL inside the target would cut it short for any call that takes it as a C string.
        if (r.type == hostSymlink && (r.targetLength == 0 || std::memchr(r.target, 0, r.targetLength) != nullptr)) {
            return "a link without a sound target was taken";
        }
    }

    // The same record in a chain: the reader hands it over once and skips it.
    wlxtest::Bytes chain;
    wlxtest::appendEndMarker(chain);
    wlxtest::appendExtHeader(chain, extKindHost, fileNumber, length);
    chain.insert(chain.end(), record, record + length);
    wlxtest::appendChainEnd(chain);
    std::string path = hardeningScratch() + "/records.bin";
    if (!writeFile(path, chain.data(), chain.size())) return "cannot write the scratch archive";
    resetExtractor();
    std::unique_ptr<HostRecordSpace> space(new HostRecordSpace);
    ArchiveReader reader{};
    reader.hostSpace = space.get();
    reader.chainHandle = dosOpenReadOnly(path.c_str()).value;
    findChain(reader, 0);
    uint32_t met = 0;
    for (;;) {
        // Reset before each call, so that the limit of length + 64 bytes applies to one step of
        // the walk.
        platformCounters() = PlatformCounters{0, 0, 0};
        RecordEvent e = nextChainRecord(reader);
        if (e.kind == recordFileDone) break;
        if (e.kind != recordHost) return "damage met in a sound chain";
        if (platformCounters().bytesRead > length + 64) {
            return say("the reader read %llu bytes of a %llu-byte record", platformCounters().bytesRead, length);
        }
        if (++met > 1) return "the record was met twice";
        // The two verdicts must agree, with one exception: for data longer than
        // hostRecordDataLimit the reader may report damage, whatever the parser says when given
        // all the bytes.
        if (e.verdict != verdict && !(length > hostRecordDataLimit && e.verdict == hostRecordDamaged)) {
            return say("the chain's verdict %llu, the record's %llu", e.verdict, verdict);
        }
    }
    // The loop above already refuses a second record, so this catches a chain that ended without
    // handing over the first.
    if (met != 1) return say("the reader met %llu records, not 1", met);
    if (!chainEnded(reader)) return "the chain did not end behind the record";
    return "";
}

// In flags, bit 0 is overwriteAll, bit 1 restorePaths, bits 2 to 4 index arenas, bit 5 asks for a
// second run and bit 6 for host records. 0x3B sets both options, takes arenas[6] = 4938 and runs
// twice.
InProcessRun runArchiveInProcess(const uint8_t* archive, size_t size, uint8_t flags) {
    InProcessRun result{0, PlatformCounters{0, 0, 0}, ""};
    const std::string& scratch = hardeningScratch();
    std::string self = scratch + "/self.bin";
    std::string destination = scratch + "/OUT";
    // Each call starts without a destination, but the second run of one call finds what the first
    // left there.
    wlxtest::removeTree(destination);
    if (!writeFile(self, archive, size)) {
        result.fault = "cannot write the scratch archive";
        return result;
    }
    const uint32_t arenas[8] = {40960, 40960, 40960, 40960, 40960, 40960, 4938, 4338};
    std::set<std::string> before;
    {
        ConsoleOnNull quiet;
        const int runs = (flags & 0x20) ? 2 : 1;
        for (int run = 0; run < runs && result.fault.empty(); ++run) {
            // Each run in a context of its own, as each process has one.
            resetExtractor();
            std::unique_ptr<Extraction> x(new Extraction{});
            prepareExtraction(*x);
            platformConfig().arenaParagraphs = arenas[(flags >> 2) & 7];
            platformSetProgramPath(self.c_str());
            // The scratch file is a bare archive with no program in front, so the archive starts
            // at its first byte.
            selfLocator.archiveOffset = 0;
            x->options.noPause = 1;
            x->options.overwriteAll = flags & 1;
            x->options.restorePaths = (flags >> 1) & 1;
            std::snprintf(x->destPrefix, sizeof x->destPrefix, "%s/", destination.c_str());
            dosResizeProgramBlock(1024);
            // The host's use of host records, as the program on a Unix host
            // has it.
            x->usesHostRecords = (flags & 0x40) != 0;
            runExtraction(*x);
            finishExtraction(*x);
            releaseExtraction(*x);
            // Status and counters are read after finishing and releasing, so they include what
            // those steps did.
            result.exitStatus = x->status;
            result.counters = platformCounters();
            uint8_t status = x->status;
            // 7 is let through here only to get its own message on the next line.
            if (status != 0 && status != 1 && status != 2 && status != 7) result.fault = say("exit status %llu", status);
            if (status == 7) result.fault = "a DOS error on a sound file system";

            // The destination itself is listed as OUT/, so one prefix covers it and its contents,
            // while a sibling such as OUT2 is a fault.
            for (const std::string& p : wlxtest::treePaths(scratch)) {
                if (p != "self.bin" && p.rfind("OUT/", 0) != 0 && p != "headers.bin" && p != "chain.bin") {
                    result.fault = "written outside the destination: " + p;
                }
            }
            std::vector<std::string> now = wlxtest::treePaths(destination);
            std::set<std::string> after(now.begin(), now.end());
            // before is empty in the first run, so this tests only the second. Paths are compared,
            // not contents: a file may be replaced but must not vanish.
            for (const std::string& p : before) {
                if (!after.count(p)) result.fault = "an earlier file is lost: " + p;
            }
            before = after;
        }
        platformResetForTests();
        // The setting outlives this call; without this line a later check could inherit a small
        // arena.
        platformConfig().arenaParagraphs = 40960;
    }
    wlxtest::removeTree(destination);
    return result;
}

std::string checkWholeRun(const uint8_t* data, size_t size) {
    if (size < 1) return "";
    return runArchiveInProcess(data + 1, size - 1, data[0]).fault;
}

const HardeningTarget hardeningTargets[] = {
    {"method10_splits", checkMethod10Splits}, {"method11_splits", checkMethod11Splits},
    {"header_reader", checkHeaderReader},     {"ext_records", checkExtRecords},
    {"whole_run", checkWholeRun},             {"round_trip", checkRoundTrip},
    {"host_records", checkHostRecords},
};
// The header declares the table without a length, so code elsewhere needs this count to walk it.
const size_t hardeningTargetCount = sizeof hardeningTargets / sizeof hardeningTargets[0];

namespace {

// Empty until hardeningScratch has made the directory, which also tells removeScratch whether
// there is anything to remove.
std::string scratchDirectory;

void removeScratch() {
    if (!scratchDirectory.empty()) wlxtest::removeTree(scratchDirectory);
}

}  // namespace

const std::string& hardeningScratch() {
    if (scratchDirectory.empty()) {
        struct stat st;
        std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                               ? "/dev/shm"
                               : "/tmp";
        std::string pattern = base + "/wlx-hardening-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable copy with a closing
        // NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()) == nullptr) std::abort();
        scratchDirectory = name.data();
        // Registered once, together with the directory. The string was constructed earlier, so at
        // exit this handler runs before the string is destroyed. A process that crashes or aborts
        // skips it and leaves the directory behind.
        std::atexit(removeScratch);
    }
    return scratchDirectory;
}
