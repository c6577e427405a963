/*
 * Expands a compressed stream piece by piece, one step call for each pair of input and output
 * buffers. The stream starts with a node count, a bit width and a node table; tree-coded symbols
 * follow, which are literals, an end mark or copy lengths with a distance. When a buffer runs out,
 * step saves its place in State and the next call jumps back to it, so one State must serve one
 * stream with its calls in order. The window keeps the latest 8192 output bytes for copies that
 * reach behind the current buffer.
 */
#include "tests/support/method11_reference.h"

#include <cstring>

namespace method11_reference {
namespace {

// Each h's codeword length, and the h that the next 8 stream bits begin with,
// rebuilt here from the code's rule rather than copied from the decoder.
struct Tables {
    uint8_t length[64];
    uint8_t lookup[256];
};

Tables makeTables() {
    Tables t{};
    // The number of codes of each length from 0 to 8. They add up to 64, one for each h, and fill
    // the code space completely, so that every lookup slot gets a value.
    const unsigned counts[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    unsigned next = 0, h = 0;
    for (unsigned len = 3; len <= 8; ++len) {
        if (len > 3) next <<= 1;
        unsigned backwards[24];
        for (unsigned k = 0; k < counts[len]; ++k, ++next) {
            unsigned r = 0;
            // The stream delivers a code's first bit lowest, so codes are mirrored before they are
            // compared with the buffer. Length 4 has the codes 2, 3 and 4, mirrored 4, 12 and 2;
            // sorted, 2, 4 and 12 become h 1, 2 and 3.
            for (unsigned b = 0; b < len; ++b) r |= ((next >> (len - 1 - b)) & 1u) << b;
            backwards[k] = r;
        }
        for (unsigned a = 0; a < counts[len]; ++a)  // sort ascending
            for (unsigned b = a + 1; b < counts[len]; ++b)
                if (backwards[b] < backwards[a]) {
                    const unsigned x = backwards[a];
                    backwards[a] = backwards[b];
                    backwards[b] = x;
                }
        for (unsigned k = 0; k < counts[len]; ++k, ++h) {
            t.length[h] = uint8_t(len);
            for (unsigned i = 0; i < 256; ++i)
                if ((i & ((1u << len) - 1)) == backwards[k]) t.lookup[i] = uint8_t(h);
        }
    }
    return t;
}

const Tables kTables = makeTables();

}  // namespace

uint16_t step(State& s, const uint8_t* input, uint16_t* inCount, uint8_t* output, uint16_t* outCount,
              bool last) {
    const unsigned inN = *inCount, outN = *outCount;
    unsigned ip = 0, op = 0;
    const uint32_t counter0 = s.outputCounter;
    unsigned point = s.resumePoint;
    uint32_t buf = s.bitBuffer;
    int cnt = s.bitCount;
    unsigned len = 0, h = 0, n = 0, pair = 0;
    const unsigned root = s.nodeCount - 2u;
    bool finished = false;

    // The window ends where this call's output begins: with op at 3, a distance of 3 reads
    // output[0] and one of 5 reads window[8190].
    auto byteAt = [&](unsigned back) -> uint8_t {  // `back` positions before output + op
        return back > op ? s.window[8192 - (back - op)] : output[op - back];
    };

    switch (point) {
        case 0: goto p0;
        case 1: goto p1;
        case 2: goto p2;
        case 3: goto p3;
        case 4: pair = s.resumeValue; goto walk;
        case 5: goto symbol;
        case 6: len = s.resumeValue; goto space;
        case 7: len = s.resumeValue; goto peek;
        case 8:
            h = s.resumeValue;
            len = s.resumeExtra & 0xFF;
            n = s.resumeExtra >> 8;
            // The pause in lowbits stored the bit count less n, possibly below zero; this restores
            // it.
            cnt += int(n);
            goto lowbits;
        default: finished = true; goto done;
    }

p0:
    if (ip == inN) { point = 0; goto wait; }
    s.resumeExtra = input[ip++];
p1:
    if (ip == inN) { point = 1; goto wait; }
    s.nodeCount = uint16_t(s.resumeExtra | input[ip++] << 8);
    s.resumeExtra = s.nodeCount;
    if (s.nodeCount > 629) { finished = true; goto done; }
p2:
    if (ip == inN) { point = 2; goto wait; }
    s.resumeValue = uint16_t(input[ip++] << 8);
    s.resumeExtra = s.nodeCount;
    buf = 0;
    cnt = 0;
p3: {
    const unsigned width = s.resumeValue >> 8;
    unsigned held = s.resumeValue & 0xFF, left = s.resumeExtra, pos = unsigned(cnt);
    uint8_t hold[4] = {uint8_t(buf), uint8_t(buf >> 8), 0, 0};
    while (left > 0) {
        // A value may straddle two calls. Its leftover bytes move into hold, and their number is
        // saved beside the width in resumeValue, so the next call reads them before its own input.
        if ((held + inN - ip) * 8 - pos < width) {
            while (ip < inN) hold[held++] = input[ip++];
            buf = hold[0] | hold[1] << 8;
            cnt = int(pos);
            s.resumeValue = uint16_t(width << 8 | held);
            s.resumeExtra = uint16_t(left);
            point = 3;
            goto wait;
        }
        uint32_t v = 0;
        for (unsigned b = 0; b < width; ++b) {
            const unsigned bit = pos + b, k = bit / 8;
            const uint8_t byte = k < held ? hold[k] : input[ip + k - held];
            v |= uint32_t((byte >> (bit % 8)) & 1) << b;
        }
        s.nodeTable[s.nodeCount - left] = uint16_t(v);
        --left;
        pos += width;
        for (; pos >= 8; pos -= 8) {
            if (held > 0) {
                hold[0] = hold[1];
                hold[1] = hold[2];
                --held;
            } else {
                ++ip;
            }
        }
    }
    // Values below the node count link to another pair; the rest are symbols and get the top bit
    // as a mark. With 100 nodes, 165 becomes 0x8041, symbol 65.
    for (unsigned i = 0; i < s.nodeCount; ++i)
        if (s.nodeTable[i] >= s.nodeCount) s.nodeTable[i] = uint16_t(0x8000 + (s.nodeTable[i] - s.nodeCount));
    std::memset(s.window, 0x20, sizeof s.window);
    if (held > 0) {
        buf = hold[0] >> pos;
        cnt = int(8 - pos);
    } else if (ip < inN) {
        buf = input[ip++] >> pos;
        cnt = int(8 - pos);
    } else {
        buf = 0;
        cnt = 0;
    }
}

symbol:
    pair = s.nodeCount - 2u;
walk:
    for (;;) {
        if (cnt == 0) {
            if (inN - ip >= 2) {
                buf = input[ip] | input[ip + 1] << 8;
                ip += 2;
                cnt = 16;
            } else if (inN - ip == 1) {
                buf = input[ip++];
                cnt = 8;
            } else {
                // The walk may stop in the middle of a code, so the pair reached is saved and
                // resumed instead of the root.
                s.resumeValue = uint16_t(pair);
                s.resumeExtra = uint16_t(root);
                point = 4;
                goto wait;
            }
        }
        const uint16_t e = s.nodeTable[pair + (buf & 1)];
        buf >>= 1;
        --cnt;
        if (e & 0x8000) {
            const unsigned sym = e & 0x7FFF;
            if (sym < 256) {
                output[op++] = uint8_t(sym);
                if (op == outN) { point = 5; goto stop; }
                goto symbol;
            }
            if (sym == 256) { finished = true; goto done; }
            // Symbol 257 is the shortest copy, of 3 bytes.
            len = sym - 254;
            goto peek;
        }
        pair = e;
    }

peek:
    if (cnt < 8) {
        if (ip < inN) buf |= uint32_t(input[ip++]) << cnt;
        else if (!last) { s.resumeValue = uint16_t(len); s.resumeExtra = uint16_t(root); point = 7; goto stop; }
        cnt += 8;
    }
space:
    // A copy needs more room than its length: 3 bytes with exactly 3 free still pause.
    if (outN - op <= len) { s.resumeValue = uint16_t(len); point = 6; goto stop; }
    h = kTables.lookup[buf & 0xFF];
    buf >>= kTables.length[h];
    cnt -= kTables.length[h];
    {
        const uint32_t t = counter0 + op;
        n = (t > 65535 || t >= 8192) ? 7 : t < 64 ? 0 : 0;
        // The number of low distance bits grows with the output: none below 64, 1 from 64, 2 from
        // 128, up to 7 from 4096. With 7 bits the largest distance is 8192, just the window's
        // size.
        if (t >= 64 && t < 8192)
            for (uint32_t q = t >> 5; q > 1; q >>= 1) ++n;
    }
lowbits:
    if (cnt < int(n)) {
        if (ip < inN) buf |= uint32_t(input[ip++]) << cnt;
        else if (!last) {
            s.resumeValue = uint16_t(h);
            s.resumeExtra = uint16_t(len | n << 8);
            cnt -= int(n);
            point = 8;
            goto stop;
        }
        cnt += 8;
    }
    {
        const unsigned low = buf & ((1u << n) - 1);
        buf >>= n;
        cnt -= int(n);
        // With h 2, n 3 and low bits 5 the distance is 16 + 5 + 1 = 22.
        const unsigned dist = (h << n) + low + 1;
        // Copying byte by byte lets a distance shorter than the length repeat fresh output; a
        // distance of 1 repeats one byte.
        for (unsigned k = 0; k < len; ++k) {
            output[op] = byteAt(dist);
            ++op;
        }
    }
    goto symbol;

wait:
    if (last) { finished = true; goto done; }
stop:
    if (op >= 8192) {
        std::memcpy(s.window, output + op - 8192, 8192);
    } else {
        std::memmove(s.window, s.window + op, 8192 - op);
        std::memcpy(s.window + 8192 - op, output, op);
    }
    s.resumePoint = uint8_t(point);
    s.bitBuffer = uint16_t(buf);
    s.bitCount = int8_t(cnt);
done:
    if (finished) s.resumePoint = 9;
    {
        const uint32_t c = counter0 + op;
        // The count sticks at 65535; if it wrapped to a small value, later distances would be read
        // with too few low bits.
        s.outputCounter = uint16_t(c > 65535 ? 65535 : c);
    }
    *inCount = uint16_t(ip);
    *outCount = uint16_t(op);
    return finished ? 1 : 0;
}

}  // namespace method11_reference
