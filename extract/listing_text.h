// The pieces of text that an archive's listing is made of, the same for
// wlxpack list and the self-extractor's --list: each writes its piece and a
// NUL into the caller's buffer. Host only.
#pragma once
#include <cstddef>
#include <cstdint>

// "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx": the type and the permission bits.
void listingModeText(uint8_t type, uint16_t mode, char out[11]);
// A host time in local time, "2020-09-13 12:26:40", or "(no such time)".
void listingLocalTime(int64_t seconds, char out[32]);
// An entry's DOS date, time and CRC: "2020-09-13  12:26:40  2E7C".
void listingDosStamp(uint16_t date, uint16_t time, uint16_t crc, char out[32]);
// An entry's method by its name ("stored", "10"), or by its number when no
// decoder takes it.
void listingMethodText(uint8_t method, char out[8]);
// The packed size as a share of the unpacked size, "45.3%", or "-".
void listingRatio(uint64_t packed, uint64_t unpacked, char out[24]);
// The control character at the start of the `left` bytes of a UTF-8 name,
// which could drive a terminal and is shown as '?': its length (1 for
// ASCII's, 2 for U+0080 to U+009F), or 0 where none stands there.
inline size_t listingControlLength(const char* at, size_t left) {
    uint8_t ch = static_cast<uint8_t>(at[0]);
    if (ch < 0x20 || ch == 0x7F) return 1;
    return ch == 0xC2 && left > 1 && (static_cast<uint8_t>(at[1]) & 0xE0) == 0x80 ? 2 : 0;
}
// `text` appended to the NUL-terminated `line` of `size` bytes, with blanks
// behind it (appendPadRight) or in front of it (appendPadLeft) up to `width`
// bytes.
void appendPadRight(char* line, size_t size, const char* text, size_t width);
void appendPadLeft(char* line, size_t size, const char* text, size_t width);
