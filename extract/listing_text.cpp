/*
 * Turns single values into short column texts in buffers the caller owns; the array sizes in the
 * parameters are not enforced by the language. The formatters are independent of one another and
 * may run in any order. The two append functions share one helper and build a line up in place, so
 * it must hold a NUL-terminated string, if only an empty one, before the first append.
 */
#include "extract/listing_text.h"

#if !defined(WLX_DOS)

#include <cstdio>
#include <cstring>
#include <ctime>

#include "archive/host_record.h"
#include "decode/methods.h"
#include "platform/dos.h"

void listingModeText(uint8_t type, uint16_t mode, char out[11]) {
    out[0] = type == hostDirectory ? 'd' : (type == hostSymlink ? 'l' : '-');
    const char* letters = "rwxrwxrwx";
    // Bit 8 lands in out[1]: mode 0644 gives "rw-r--r--", and bits above the nine are ignored.
    for (int bit = 8; bit >= 0; --bit) out[9 - bit] = (mode >> bit) & 1 ? letters[8 - bit] : '-';
    out[10] = 0;
}

void listingLocalTime(int64_t seconds, char out[32]) {
    time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, hence the
    // same fallback.
    if (localtime_r(&when, &local) == nullptr || std::strftime(out, 32, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        std::strcpy(out, "(no such time)");
    }
}

void listingDosStamp(uint16_t date, uint16_t time, uint16_t crc, char out[32]) {
    DosDateTime d = unpackDosDateTime(date, time);
    std::snprintf(out, 32, "%04d-%02d-%02d  %02d:%02d:%02d  %04X", d.year, d.month, d.day, d.hours, d.minutes, d.seconds,
                  crc);
}

void listingMethodText(uint8_t method, char out[8]) {
    if (!withDecodeMethod(method, [&](const DecodeMethod& m) { std::strcpy(out, m.name); })) {
        std::snprintf(out, 8, "%u", static_cast<unsigned>(method));
    }
}

void listingRatio(uint64_t packed, uint64_t unpacked, char out[24]) {
    if (unpacked == 0) {
        std::strcpy(out, "-");
        return;
    }
    std::snprintf(out, 24, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(unpacked));
}

namespace {

// `width` is a minimum: longer text is cut only by `size`, where `at + 1 < size` reserves the
// NUL's byte.
void appendPadded(char* line, size_t size, const char* text, size_t width, bool blanksFirst) {
    size_t at = std::strlen(line), length = std::strlen(text);
    size_t blanks = length < width ? width - length : 0;
    for (size_t i = 0; blanksFirst && i < blanks && at + 1 < size; ++i) line[at++] = ' ';
    for (size_t i = 0; i < length && at + 1 < size; ++i) line[at++] = text[i];
    for (size_t i = 0; !blanksFirst && i < blanks && at + 1 < size; ++i) line[at++] = ' ';
    line[at] = 0;
}

}  // namespace

void appendPadRight(char* line, size_t size, const char* text, size_t width) { appendPadded(line, size, text, width, false); }
void appendPadLeft(char* line, size_t size, const char* text, size_t width) { appendPadded(line, size, text, width, true); }

#endif
