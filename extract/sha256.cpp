/*
 * Computes a SHA-256 digest from input that arrives in pieces. sha256Start sets the state,
 * sha256Update compresses whole 64-byte blocks and keeps the remainder in the hash, and
 * sha256Finish pads that remainder and writes the digest. Between calls `fill` stays below 64,
 * which the padding relies on. Block work goes through compressAll, which picks the SHA
 * instructions or the portable rounds; both take and leave the state in the same order, so they
 * can be mixed within one hash. After sha256Finish the hash must be started again before further
 * use.
 */
#include "extract/sha256.h"

#include <cstring>

#if defined(__x86_64__) && !defined(WLX_DOS)
#include <cpuid.h>
#include <immintrin.h>

#include "extract/processor_forms.h"
#define WLX_SHA256_CAN_WIDEN 1
#endif

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr uint32_t rotateRight(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (unsigned i = 0; i < 16; ++i) {
        // Words are read most significant byte first, whatever the host's byte order: 61 62 63 80
        // becomes 0x61626380. The casts come before the shifts because a byte promoted to int
        // could overflow its sign bit at 24.
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    }
    for (unsigned i = 16; i < 64; ++i) {
        uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // The sums here and in the rounds wrap modulo 2^32, as the standard requires, so the words
        // must stay unsigned and 32 bits wide.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                      roundConstants[i] + w[i];
        uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables move down one place from the end; in another order a value would be
        // overwritten before it was passed on.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void compressBlocks(uint32_t state[8], const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += 64) compress(state, blocks);
}

#ifdef WLX_SHA256_CAN_WIDEN
// The same rounds with the processor's SHA instructions: four rounds' message
// words in a register, two rounds per instruction, the state split as the
// instructions want it (A, B, E, F and C, D, G, H).
__attribute__((target("sha,sse4.1,ssse3"))) void compressWide(uint32_t state[8], const uint8_t* blocks, size_t count) {
    // Reverses the four bytes within each 32-bit lane, to load the big-endian message words.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The state lies in memory as A to H. These four steps regroup it so that, from the highest
    // lane down, one register holds A, B, E, F and the other C, D, G, H. The shuffles after the
    // loop undo exactly this.
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        __m128i savedAbef = abef, savedCdgh = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        }
        for (int i = 0; i < 16; ++i) {
            // The four registers form a ring of the last sixteen words. At i = 4, w[0] holds words
            // 0 to 3 and is overwritten with words 16 to 19; `back7` then holds words 9 to 12, the
            // ones seven places back.
            __m128i& words = w[i & 3];
            if (i >= 4) {
                // Words 4i to 4i+3 from the sixteen before them.
                __m128i back7 = _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4);
                words = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(words, w[(i + 1) & 3]), back7),
                                             w[(i + 3) & 3]);
            }
            __m128i message =
                _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&roundConstants[4 * i])));
            // The instruction returns the new A, B, E, F, while the old ones become C, D, G, H. So
            // the two variables swap roles after the first call and are back in their own after
            // the second. It reads the low two message words, hence the shuffle that brings the
            // upper pair down.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        }
        abef = _mm_add_epi32(abef, savedAbef);
        cdgh = _mm_add_epi32(cdgh, savedCdgh);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

void compressAll(uint32_t state[8], const uint8_t* blocks, size_t count) {
#ifdef WLX_SHA256_CAN_WIDEN
    // Asked on each call, so the choice can change between two updates of one hash.
    const ProcessorForms& forms = processorForms();
    if (forms.sha && !forms.shaPortableOnly) {
        compressWide(state, blocks, count);
        return;
    }
#endif
    compressBlocks(state, blocks, count);
}

}  // namespace

#if !defined(WLX_DOS)
bool sha256ProcessorHasSha() {
#ifdef WLX_SHA256_CAN_WIDEN
    unsigned a, b, c, d;
    // The register is tested only if the query succeeded, since a processor without that leaf
    // leaves it unset. SSE4.1 and SSSE3 are needed too, because compressWide uses their blends and
    // byte shuffles.
    bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
    bool sse = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) && (c & bit_SSSE3);
    return sha && sse;
#else
    return false;
#endif
}

void sha256UsePortableOnly(bool portable) { processorFormsOnce.shaPortableOnly = portable; }
#endif

void sha256Start(Sha256& hash) {
    // The first 32 bits of the fractional parts of the square roots of the
    // first eight primes.
    static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(hash.state, initial, sizeof initial);
    hash.length = 0;
    hash.fill = 0;
}

// Tops up a partial block, compresses whole blocks straight from the caller's bytes, then stores
// the rest. With fill 10 and count 200, 54 bytes complete the block, 128 go through as two blocks
// and 18 remain.
void sha256Update(Sha256& hash, const uint8_t* bytes, size_t count) {
    hash.length += count;
    if (hash.fill != 0) {
        size_t take = 64 - hash.fill < count ? 64 - hash.fill : count;
        std::memcpy(hash.block + hash.fill, bytes, take);
        hash.fill += static_cast<uint32_t>(take);
        bytes += take;
        count -= take;
        // Still short of a block: the bytes are already stored, and going on would overwrite the
        // start of the block.
        if (hash.fill < 64) return;
        compressAll(hash.state, hash.block, 1);
        hash.fill = 0;
    }
    compressAll(hash.state, bytes, count / 64);
    bytes += count / 64 * 64;
    count %= 64;
    std::memcpy(hash.block, bytes, count);
    hash.fill = static_cast<uint32_t>(count);
}

void sha256Finish(Sha256& hash, uint8_t digest[32]) {
    uint64_t bits = hash.length * 8;
    // One 0x80 byte, zeros up to 56 bytes into a block, then the length in
    // bits, big-endian.
    hash.block[hash.fill++] = 0x80;
    // The length needs the last 8 bytes. A remainder of 55 bytes becomes 56 with the marker and
    // still fits; 56 becomes 57, so this block is zero-filled and compressed, and the length goes
    // into another.
    if (hash.fill > 56) {
        std::memset(hash.block + hash.fill, 0, 64 - hash.fill);
        compressAll(hash.state, hash.block, 1);
        hash.fill = 0;
    }
    std::memset(hash.block + hash.fill, 0, 56 - hash.fill);
    // For a 3-byte message `bits` is 24, so the last byte is 0x18 and the seven before it are
    // zero.
    for (unsigned i = 0; i < 8; ++i) hash.block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    compressAll(hash.state, hash.block, 1);
    for (unsigned i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(hash.state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(hash.state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(hash.state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(hash.state[i]);
    }
}
