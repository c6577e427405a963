/*
 * Converts between DOS bytes, Unicode characters and UTF-8, and folds letters to capitals. The
 * compiler decodes the console's glyph strings into one table of 256 characters; bytes are looked
 * up in it directly, and characters are found by searching it. nextUtf8 and appendUtf8 are the way
 * in and out of UTF-8.
 */
#include "pack/cp437.h"

#include "platform/cp437_glyphs.h"

namespace {

// The character each byte is on DOS, taken from the console's own table of
// glyphs (control bytes as the symbols DOS shows for them), but NUL as the
// symbol for NUL, where the console shows a blank.
struct CharacterTable {
    uint32_t of[256];
};

// The lead byte tells the length of each glyph. É is C3 89, so 3 << 6 | 9 gives 0xC9; three-byte
// glyphs take the first branch.
constexpr CharacterTable makeCharacterTable() {
    CharacterTable t{};
    for (int b = 0; b < 256; ++b) {
        const char* u = cp437Utf8[b];
        uint32_t c = static_cast<unsigned char>(u[0]);
        const uint32_t c1 = static_cast<unsigned char>(u[1]) & 0x3Fu, c2 = static_cast<unsigned char>(u[2]) & 0x3Fu;
        if (c >= 0xE0) {
            c = (c & 0x0Fu) << 12 | c1 << 6 | c2;
        } else if (c >= 0xC0) {
            c = (c & 0x1Fu) << 6 | c1;
        }
        t.of[b] = c;
    }
    t.of[0] = 0x2400;
    return t;
}

constexpr CharacterTable characterTable = makeCharacterTable();

const uint32_t* characters() { return characterTable.of; }

// The base letter of U+00C0..U+017F, or '_' where there is none.
constexpr char latinBase[] =
    "AAAAAAACEEEEIIIIDNOOOOO_OUUUUY_SAAAAAAACEEEEIIIIDNOOOOO_OUUUUY_Y"
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIIIIIJJKKKLLLLLLLLLL"
    "NNNNNNNNNOOOOOOOORRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";

}  // namespace

uint32_t cp437Character(uint8_t byte) { return characters()[byte]; }

// Symbols of control bytes are not searched, so ☺ gives -1 here but 1 from cp437TextByte.
int cp437Byte(uint32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    for (int b = 0x80; b < 0x100; ++b) {
        if (characters()[b] == character) return b;
    }
    return -1;
}

int cp437TextByte(uint32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    // Starts at 1, so the symbol for NUL gives -1. Printable ASCII is skipped because the return
    // above has already dealt with it.
    for (int b = 1; b < 0x100; ++b) {
        const bool actedOn = b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x1B;
        if (actedOn || (b >= 0x20 && b < 0x7F)) continue;
        if (characters()[b] == character) return b;
    }
    return -1;
}

// The caller must sort out invalidCharacter first, as nothing here refuses it.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string dosTextAsUtf8(const std::string& text, bool lines) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Unsigned, since bytes from 0x80 up index the table. A CR becomes its symbol even with
    // `lines`.
    for (unsigned char ch : text) {
        if ((ch >= 0x20 && ch < 0x7F) || (lines && (ch == '\n' || ch == '\t'))) {
            out += static_cast<char>(ch);
        } else {
            appendUtf8(out, characters()[ch]);
        }
    }
    return out;
}

// Needs i < s.size(). E2 9C 93 gives 2 << 12 | 0x1C << 6 | 0x13, which is U+2713. A failure moves
// on by one byte, so the next call can pick up a character that starts right behind it.
uint32_t nextUtf8(const std::string& s, size_t& i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b >= 0x80 && extra == 0) {
        ++i;
        return invalidCharacter;
    }
    // The last continuation byte, at i + extra, must lie within the text.
    if (extra != 0 && i + extra >= s.size()) {
        ++i;
        return invalidCharacter;
    }
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return invalidCharacter;
        }
        c = c << 6 | (next & 0x3F);
    }
    i += extra + 1;
    return c;
}

uint32_t upperCaseOf(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // 0xF7 is the division sign; 0x20 below it is the multiplication sign, not its capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    // Capitals are even in these ranges (0x101 to 0x100) but odd in the next (0x13A to 0x139).
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1u;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    return c;
}

// Digits and punctuation also give '_', so a caller that wants to keep them must do so itself.
char baseLetterOf(uint32_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 0x20);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
    if (c >= 0xC0 && c < 0xC0 + sizeof latinBase - 1) return latinBase[c - 0xC0];
    return '_';
}
