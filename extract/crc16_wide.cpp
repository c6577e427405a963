// The wide forms of the CRC-16: slicing by 16 bytes on any processor, and
// folding by carry-less multiplication where the processor has it, over
// 128-bit registers or, where it has them, 512-bit ones. All give exactly
// the byte-wise result; their tables are computed once, with the choice of
// form (extract/processor_forms), rather than stored in the program.
#ifndef WLX_CRC16_BYTEWISE
#include "extract/crc16.h"
#include "extract/processor_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define WLX_CRC16_CAN_FOLD 1
#endif

namespace {

constexpr uint16_t reflectedPoly = 0xA001;

}  // namespace

// With the tables, 16 bytes cost 16 independent lookups instead of a chain
// of 16.
void crc16MakeSlices(uint16_t slice[16][256]) {
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 1) ? (r >> 1) ^ reflectedPoly : r >> 1);
        slice[0][i] = r;
    }
    for (int k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i)
            slice[k][i] = static_cast<uint16_t>((slice[k - 1][i] >> 8) ^ slice[0][slice[k - 1][i] & 0xFF]);
}

namespace {

// Only once the tables are made (processorForms()).
uint16_t sliceBlocks(uint16_t crc, uint32_t& count, const uint8_t*& bytes) {
    const auto& t = processorFormsOnce.slice;
    while (count >= 16) {
        const uint8_t* b = bytes;
        crc = static_cast<uint16_t>(t[15][(crc ^ b[0]) & 0xFF] ^ t[14][(crc >> 8) ^ b[1]] ^ t[13][b[2]] ^
                                    t[12][b[3]] ^ t[11][b[4]] ^ t[10][b[5]] ^ t[9][b[6]] ^ t[8][b[7]] ^
                                    t[7][b[8]] ^ t[6][b[9]] ^ t[5][b[10]] ^ t[4][b[11]] ^ t[3][b[12]] ^
                                    t[2][b[13]] ^ t[1][b[14]] ^ t[0][b[15]]);
        bytes += 16;
        count -= 16;
    }
    for (; count > 0; --count) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF]);
    return crc;
}

}  // namespace

uint16_t crc16Sliced(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    processorForms();
    return sliceBlocks(crc, count, bytes);
}

#ifdef WLX_CRC16_CAN_FOLD
namespace {

// x^n modulo the polynomial x^16 + x^15 + x^2 + 1, bit i standing for x^i.
constexpr uint64_t powerMod(unsigned n) {
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// A remainder in the reflected order of a 64-bit lane (x^63 in bit 0).
constexpr uint64_t reflected(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if (v >> i & 1) r |= uint64_t(1) << (63 - i);
    return r;
}

// A 128-bit lane holds 16 message bytes, the first bit as the highest power:
// its low half h and high half l stand for h·x^64 + l. Moving it on by d bits
// multiplies it by x^d, that is h by x^(64+d) and l by x^d modulo the
// polynomial; a carry-less product of two reflected halves comes out one
// power higher, hence the constants for one power less.
constexpr uint64_t fold4High = reflected(powerMod(64 + 512 - 1));
constexpr uint64_t fold4Low = reflected(powerMod(512 - 1));
constexpr uint64_t fold1High = reflected(powerMod(64 + 128 - 1));
constexpr uint64_t fold1Low = reflected(powerMod(128 - 1));

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

// The rest after the blocks: 16 bytes at a time into the one lane, whose 16
// bytes then hold the CRC of everything folded into them, and the last few
// bytes by the slices.
__attribute__((target("pclmul,sse2"))) uint16_t finishLane(__m128i lane, uint32_t count, const uint8_t* bytes) {
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(fold1Low), static_cast<long long>(fold1High));
    while (count >= 16) {
        lane = fold(lane, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
        bytes += 16;
        count -= 16;
    }
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), lane);
    uint32_t sixteen = 16;
    const uint8_t* r = rest;
    uint16_t crc = sliceBlocks(0, sixteen, r);
    return sliceBlocks(crc, count, bytes);
}

__attribute__((target("pclmul,sse2"))) uint16_t foldBlocks(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(fold4Low), static_cast<long long>(fold4High));
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(fold1Low), static_cast<long long>(fold1High));
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // The CRC so far enters as the first two message bytes' complement.
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(crc));
    __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
    bytes += 64;
    count -= 64;
    while (count >= 64) {
        x0 = fold(x0, k4, load(bytes));
        x1 = fold(x1, k4, load(bytes + 16));
        x2 = fold(x2, k4, load(bytes + 32));
        x3 = fold(x3, k4, load(bytes + 48));
        bytes += 64;
        count -= 64;
    }
    return finishLane(fold(fold(fold(x0, k1, x1), k1, x2), k1, x3), count, bytes);
}

// The same over 512-bit registers: four of them hold 256 message bytes, each
// of their four lanes 16 bytes as above, and move on by 2,048 bits at a time.
// Folded into one another and then lane into lane, they leave one lane for
// the 128-bit steps.
constexpr uint64_t fold16High = reflected(powerMod(64 + 2048 - 1));
constexpr uint64_t fold16Low = reflected(powerMod(2048 - 1));

#define WLX_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

// Inline only: a 512-bit value passed by value would change the calling
// convention outside the wide target.
WLX_WIDE_TARGET __attribute__((always_inline)) inline __m512i foldWide(__m512i lanes, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00), _mm512_clmulepi64_epi128(lanes, k, 0x11),
                                     next, 0x96);
}

WLX_WIDE_TARGET uint16_t foldWideBlocks(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    const __m512i k16 = _mm512_set_epi64(static_cast<long long>(fold16Low), static_cast<long long>(fold16High),
                                         static_cast<long long>(fold16Low), static_cast<long long>(fold16High),
                                         static_cast<long long>(fold16Low), static_cast<long long>(fold16High),
                                         static_cast<long long>(fold16Low), static_cast<long long>(fold16High));
    const __m512i k4 = _mm512_set_epi64(static_cast<long long>(fold4Low), static_cast<long long>(fold4High),
                                        static_cast<long long>(fold4Low), static_cast<long long>(fold4High),
                                        static_cast<long long>(fold4Low), static_cast<long long>(fold4High),
                                        static_cast<long long>(fold4Low), static_cast<long long>(fold4High));
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(fold1Low), static_cast<long long>(fold1High));
    // The CRC so far enters as the first two message bytes' complement.
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(bytes), _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc)));
    __m512i x1 = _mm512_loadu_si512(bytes + 64), x2 = _mm512_loadu_si512(bytes + 128);
    __m512i x3 = _mm512_loadu_si512(bytes + 192);
    bytes += 256;
    count -= 256;
    while (count >= 256) {
        x0 = foldWide(x0, k16, _mm512_loadu_si512(bytes));
        x1 = foldWide(x1, k16, _mm512_loadu_si512(bytes + 64));
        x2 = foldWide(x2, k16, _mm512_loadu_si512(bytes + 128));
        x3 = foldWide(x3, k16, _mm512_loadu_si512(bytes + 192));
        bytes += 256;
        count -= 256;
    }
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, foldWide(foldWide(foldWide(x0, k4, x1), k4, x2), k4, x3));
    const auto at = [&lanes](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
    return finishLane(fold(fold(fold(at(0), k1, at(1)), k1, at(2)), k1, at(3)), count, bytes);
}

}  // namespace

bool crc16CanFoldWide() {
    unsigned a, b, c, d;
    if (!crc16CanFold() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    if (!(b & bit_AVX512F) || !(c & bit_VPCLMULQDQ)) return false;
    // The system must keep the 512-bit registers across switches: XCR0
    // with the SSE, AVX and the three AVX-512 states.
    unsigned a1, b1, c1, d1;
    if (!__get_cpuid(1, &a1, &b1, &c1, &d1) || !(c1 & bit_OSXSAVE)) return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xE6) == 0xE6;
}

uint16_t crc16FoldedWide(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    processorForms();
    if (count < 512) return crc16Folded(crc, count, bytes);
    return foldWideBlocks(crc, count, bytes);
}

bool crc16CanFold() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

uint16_t crc16Folded(uint16_t crc, uint32_t count, const uint8_t* bytes) {
    processorForms();
    if (count < 128) return sliceBlocks(crc, count, bytes);
    return foldBlocks(crc, count, bytes);
}
#else
bool crc16CanFold() { return false; }
uint16_t crc16Folded(uint16_t crc, uint32_t count, const uint8_t* bytes) { return crc16Sliced(crc, count, bytes); }
bool crc16CanFoldWide() { return false; }
uint16_t crc16FoldedWide(uint16_t crc, uint32_t count, const uint8_t* bytes) { return crc16Sliced(crc, count, bytes); }
#endif

#endif  // WLX_CRC16_BYTEWISE
