/*
 * Produces a compressed stream that drives a dictionary decoder into a circular prefix chain. A
 * model of the decoder's state advances with every code sent, so the writer knows the width and
 * mode the decoder will expect next. The dictionary is first filled, then candidate codes are
 * tried on copies of the model until one closes a circle, and only the codes kept reach the real
 * stream.
 */
#include "tests/support/hardening_method10_model.h"

#include <cstring>
#include <memory>

namespace {

constexpr int highestSlot = 7935;

// Codes are signed: negative for a literal byte, 1 to 7935 for a dictionary slot. 0 names no slot,
// and as `previousCode` it means that no code has come yet. The initial values are the state
// before the first code, so they must match the decoder's.
struct Model {
    uint8_t codeWidth = 1;
    uint16_t widthLimit = 2;
    bool flagged = true;
    uint16_t highestCode = 0;
    int16_t previousCode = 0;
    uint16_t scanPosition = 1;
    int16_t stringCodeCount = 0;
    int16_t historyPosition = 0;
    uint8_t history[500] = {};
    int16_t prefix[highestSlot + 1] = {};
    uint8_t suffix[highestSlot + 1] = {};
    uint8_t age[highestSlot + 1] = {};
};

struct BitWriter {
    std::vector<uint8_t> out;
    uint32_t pending = 0;
    int held = 0;
    // The lowest bit goes out first and fills each byte from the bottom. put(1, 1) followed by
    // put(5, 3) leaves binary 1011 pending, which flush writes as 0x0B with zero padding above.
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            pending |= ((value >> i) & 1u) << held;
            if (++held == 8) {
                out.push_back(static_cast<uint8_t>(pending));
                pending = 0;
                held = 0;
            }
        }
    }
    void flush() {
        if (held > 0) out.push_back(static_cast<uint8_t>(pending));
    }
};

// 'a' (97) becomes -98, and ~(-98) gives 97 back. The added 1 keeps byte 0 from colliding with
// code 0.
int16_t literal(uint8_t b) { return static_cast<int16_t>(-(b + 1)); }

// Without flag bits, 256 of the values belong to literals: at width 9 the limit is 512 when
// flagged and 256 when not.
uint16_t limitFor(const Model& m) { return static_cast<uint16_t>((1u << m.codeWidth) - (m.flagged ? 0u : 256u)); }

void send(const Model& m, BitWriter& w, int16_t code) {
    if (m.flagged) {
        if (code < 0) {
            w.put(0, 1);
            w.put(static_cast<uint8_t>(~code), 8);
        } else {
            w.put(1, 1);
            w.put(static_cast<uint16_t>(code), m.codeWidth);
        }
    } else if (code < 0) {
        // Unflagged literals fill 0 to 255 in reverse and slots follow from 256: 'a' is sent as
        // 158, slot 5 as 261.
        w.put(255u - static_cast<uint8_t>(~code), m.codeWidth);
    } else {
        w.put(static_cast<uint16_t>(code) + 256u, m.codeWidth);
    }
}

uint16_t scan(Model& m) {
    uint16_t s = m.scanPosition, j = s, slot = 1, best = 257;
    for (;;) {
        // Wraps to 1, since slot 0 is never used. Each slot passed loses one from its age, and the
        // walk stops at the first to reach 0 or after a full round: ages 3, 2, 1 become 2, 1, 0
        // and the third slot is chosen.
        j = j + 1 > highestSlot ? 1 : static_cast<uint16_t>(j + 1);
        if (m.age[j] < best) {
            slot = j;
            best = m.age[j];
        }
        --m.age[j];
        if (m.age[j] == 0 || j == s) break;
    }
    m.scanPosition = j;
    return slot;
}

// What the decoder does with one code, but the output.
void apply(Model& m, int16_t code) {
    int k = code;
    // A code beyond the newest slot has no chain yet, so it is followed as 0 and `first` becomes
    // 255.
    if (k > m.highestCode) k = 0;
    // Every slot on the chain gets its age renewed, which keeps it from early reuse. The step
    // limit ends the walk even if the chain is circular.
    for (int steps = 0; k > 0 && steps <= highestSlot; ++steps) {
        m.age[k] = 4;
        k = m.prefix[k];
    }
    uint8_t first = static_cast<uint8_t>(~k);
    if (m.previousCode != 0) {
        // The ring remembers which of the last 500 codes named slots. The outgoing one is
        // subtracted before its place is overwritten; at 375 or more the flag bits are dropped.
        if (m.history[m.historyPosition] == 1) --m.stringCodeCount;
        m.history[m.historyPosition] = code > 0 ? 1 : 0;
        if (code > 0) ++m.stringCodeCount;
        m.historyPosition = m.historyPosition == 499 ? 0 : static_cast<int16_t>(m.historyPosition + 1);
        bool flagged = m.stringCodeCount < 375;
        if (flagged != m.flagged) {
            m.flagged = flagged;
            m.widthLimit = limitFor(m);
        }
        uint16_t slot;
        if (m.highestCode < highestSlot) {
            slot = ++m.highestCode;
            // Widening happens as the limit is reached: slot 2 meets the initial limit of 2, so
            // width becomes 2 and the limit 4.
            if (m.highestCode >= m.widthLimit) {
                ++m.codeWidth;
                m.widthLimit = limitFor(m);
            }
        } else {
            slot = scan(m);
        }
        m.prefix[slot] = m.previousCode;
        m.suffix[slot] = first;
        m.age[slot] = 2;
    }
    m.previousCode = code;
}

void emit(Model& m, BitWriter& w, int16_t code) {
    // Sent before applied, because the decoder reads a code with the width and mode in force
    // before that code.
    send(m, w, code);
    apply(m, code);
}

// The slot on a circle reached from `code`, or 0.
int circleFrom(const Model& m, int code) {
    std::vector<uint8_t> seen(highestSlot + 1, 0);
    // A chain that reaches a literal or 0 is open. The start may lie off the circle; the slot
    // returned is the first one met twice.
    for (int k = code; k > 0; k = m.prefix[k]) {
        if (seen[k]) return k;
        seen[k] = 1;
    }
    return 0;
}

}  // namespace

std::vector<uint8_t> circularMethod10Stream() {
    std::unique_ptr<Model> m(new Model());
    BitWriter w;
    // Two literals, then each code names the entry made two codes before:
    // entry k extends entry k - 2, so the dictionary fills with two long
    // chains that together hold every slot.
    emit(*m, w, literal('a'));
    emit(*m, w, literal('b'));
    for (int k = 3; m->highestCode < highestSlot; ++k) emit(*m, w, static_cast<int16_t>(k - 2));
    // Now the replacement scan chooses the slots. Try codes until a reuse
    // gives a slot a prefix whose chain leads back to that slot.
    for (int attempt = 0; attempt < 4000; ++attempt) {
        // Even attempts cycle through slots 7934 down to 7885, odd ones send 'c'.
        int16_t code = static_cast<int16_t>(attempt % 2 == 0 ? highestSlot - 1 - (attempt / 2) % 50 : literal('c'));
        std::unique_ptr<Model> trial(new Model(*m));
        apply(*trial, code);
        for (int16_t next : {literal('d'), static_cast<int16_t>(highestSlot)}) {
            std::unique_ptr<Model> after(new Model(*trial));
            apply(*after, next);
            int onCircle = 0;
            // Sampling every 97th slot saves time; a sample finds a circle whenever its chain runs
            // into one.
            for (int slot = 1; slot <= highestSlot && onCircle == 0; slot += 97) onCircle = circleFrom(*after, slot);
            if (onCircle == 0) onCircle = circleFrom(*after, after->previousCode > 0 ? after->previousCode : 0);
            if (onCircle != 0) {
                emit(*m, w, code);
                emit(*m, w, next);
                emit(*m, w, static_cast<int16_t>(onCircle));
                send(*m, w, 0);
                w.flush();
                return w.out;
            }
        }
        // No circle yet: the code is kept anyway, so the scan moves on and the next attempt starts
        // from a new state.
        emit(*m, w, code);
    }
    return {};
}
