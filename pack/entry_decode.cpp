#include "pack/entry_decode.h"

#include <cstring>
#include <vector>

#include "decode/methods.h"
#include "platform/dos.h"

namespace {

struct Source {
    uint16_t handle;  // read from the handle, or else from `packed`
    bool fromHandle;
    const uint8_t* packed;
    size_t left;
    const TakeBytes* take;
};

DosResult readHandle(void* context, uint8_t* into, uint16_t count) {
    auto& s = *static_cast<Source*>(context);
    // The host layer may give fewer bytes than asked before the end.
    uint16_t got = 0;
    while (got < count) {
        DosResult r = dosRead(s.handle, into + got, static_cast<uint16_t>(count - got));
        if (!r.ok) return r;
        if (r.value == 0) break;
        got = static_cast<uint16_t>(got + r.value);
    }
    return DosResult{true, got};
}

DosResult readMemory(void* context, uint8_t* into, uint16_t count) {
    auto& s = *static_cast<Source*>(context);
    uint16_t n = s.left < count ? static_cast<uint16_t>(s.left) : count;
    std::memcpy(into, s.packed, n);
    s.packed += n;
    s.left -= n;
    return DosResult{true, n};
}

uint16_t give(void* context, const uint8_t* bytes, uint16_t count) {
    auto& s = *static_cast<Source*>(context);
    return !*s.take || (*s.take)(bytes, count) ? 0 : entryStopped;
}

uint16_t giveWide(void* context, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    auto& s = *static_cast<Source*>(context);
    bool taken = !*s.take || (*s.take)(bytes, count);
    *written = taken ? count : 0;
    return taken ? 0 : entryStopped;
}

// The driver's buffers, kept from entry to entry; stored entries are read a
// run of pieces at a time and handed on whole.
struct DecodeSpace {
    std::vector<uint8_t> input = std::vector<uint8_t>(decodeBufferLimit);
    std::vector<uint8_t> output = std::vector<uint8_t>(decodeBufferLimit);
    std::vector<uint8_t> work = std::vector<uint8_t>(decoderWorkAreaSize);
    std::vector<uint8_t> stored;  // made at the first stored entry
};

DecodeOutcome run(Source& source, const DecodeJob& job) {
    // One set per thread: the packer checks entries on several at once.
    thread_local DecodeSpace space;
    if (job.method == methodStored && space.stored.empty()) space.stored.resize(storedBufferSize);
    DecodeBuffers buffers{space.input.data(), decodeBufferLimit, space.output.data(), decodeBufferLimit, space.work.data()};
    DecodeIo io{&source, source.fromHandle ? readHandle : readMemory, give, nullptr};
    if (job.method == methodStored) {
        buffers.stored = space.stored.data();
        io.writeWide = giveWide;
    }
    DecodeOutcome outcome = decodeEntry(job, buffers, io);
    // What the checks would hold back is handed on too: the caller judges
    // the entry by the outcome.
    if (outcome.end == DecodeEnd::finished && outcome.held != 0) {
        uint16_t failure = give(&source, space.output.data(), outcome.held);
        if (failure != 0) {
            outcome.end = DecodeEnd::writeFailed;
            outcome.code = failure;
        }
        outcome.held = 0;
    }
    return outcome;
}

}  // namespace

DecodeOutcome decodeAt(uint16_t handle, uint32_t dataPos, const EntryHeader& header, Sha256* hash,
                       const TakeBytes& take) {
    dosSeek(handle, static_cast<int32_t>(dataPos), dosSeekFromStart);
    Source source{handle, true, nullptr, 0, &take};
    return run(source, DecodeJob{header.method, header.packedSize, header.unpackedSize, hash, true});
}

DecodeOutcome decodeInMemory(uint8_t method, const uint8_t* packed, size_t size, uint32_t unpackedSize,
                             const TakeBytes& take) {
    Source source{0, false, packed, size, &take};
    uint32_t packedSize = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    return run(source, DecodeJob{method, packedSize, unpackedSize, nullptr});
}
