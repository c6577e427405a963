// The one way an entry's packed data become its bytes, for the self-extractor's
// pump and for every wlxpack verb: the method's decoder chosen, driven in
// steps over the caller's buffers, stopped before it writes a byte past the
// header's unpacked size or when a step neither consumes nor produces, and
// the CRC-16 (and, on a host, the SHA-256) taken over every byte produced.
//
// The caller holds the buffers and the work area and says how bytes are read
// and written; the driver allocates nothing, prints nothing and asks nothing.
#pragma once
#include <stdint.h>

#include "decode/methods.h"
#include "platform/dos.h"

struct Sha256;

// Whether decodeMethods holds the method: the methods an entry can be
// extracted with.
bool methodSupported(uint8_t method);

// How the driver reads packed bytes and hands on the bytes it produced: plain
// functions on the caller's context, so that the stub links no std::function.
struct DecodeIo {
    void* context;
    // Up to `count` bytes into `into`: ok with the number read (fewer at the
    // end of the file, 0 there), or not ok with a DOS error code.
    DosResult (*read)(void* context, uint8_t* into, uint16_t count);
    // All `count` bytes, then 0; otherwise the code of the failure.
    uint16_t (*write)(void* context, const uint8_t* bytes, uint16_t count);
    // After every step, with the bytes produced so far; may be empty.
    void (*stepped)(void* context, uint32_t produced);
#if !defined(WLX_DOS)
    // Host only, for stored entries moved through DecodeBuffers::stored: all
    // `count` bytes in one write, then 0; otherwise the code of the failure,
    // with the bytes that did go out in `written`. None: the stored buffer
    // is not used.
    uint16_t (*writeWide)(void* context, const uint8_t* bytes, uint32_t count, uint32_t* written) = nullptr;
#endif
};

#if !defined(WLX_DOS)
// The size of a host's buffer for stored entries: two halves that each take
// at least 256 KB of whole input pieces.
inline constexpr uint32_t storedBufferSize = 2 * (uint32_t{256} << 10) + 2 * 65536;
#endif

// The largest input and output buffers a run takes (whole 512-byte units
// below 64 KB): the self-extractor's shares of memory stop there, and
// wlxpack reads and decodes with buffers of this size, as the largest run.
inline constexpr uint16_t decodeBufferLimit = 65024;

struct DecodeBuffers {
    uint8_t* input;
    uint16_t inputSize;
    uint8_t* output;  // decoded entries collect here; at least 1,024 bytes
    uint16_t outputSize;
    uint8_t* workArea;  // decoderWorkAreaSize bytes
#if !defined(WLX_DOS)
    // Host only: storedBufferSize bytes that a stored entry is read into, a
    // run of input pieces at a time, hashed and written from in one write
    // (with DecodeIo::writeWide). None: the pieces go through `input`.
    uint8_t* stored = nullptr;
#endif
};

struct DecodeJob {
    uint8_t method;  // one that methodSupported takes
    uint32_t packedSize;
    uint32_t unpackedSize;
    Sha256* hash;  // fed every byte produced when given; a host's only
    // A large entry may have its SHA-256, and a decoded one its writes, done
    // on a thread of the driver's own (ended before it returns) while the
    // next piece is read or decoded: the write function is then called from
    // that thread, one call at a time.
    bool aside = false;
};

enum class DecodeEnd : uint8_t {
    finished,     // the stream ended, or the packed data did
    overran,      // a step went past the unpacked size; none of its bytes were passed on
    readFailed,   // `code` holds the DOS error code
    writeFailed,  // `code` holds what the write returned
};

struct DecodeOutcome {
    DecodeEnd end;
    uint16_t code;
    bool cutShort;  // a read gave fewer bytes than asked before the packed size was reached
    uint32_t produced;
    uint16_t crc;
    // Decoded bytes at the start of the output buffer not yet written: the
    // caller writes them once the checks have passed, or drops them.
    uint16_t held;
};

DecodeOutcome decodeEntry(const DecodeJob& job, const DecodeBuffers& buffers, const DecodeIo& io);
