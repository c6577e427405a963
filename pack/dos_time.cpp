/*
 * Packs a host time into the two DOS words, with the nearest end of the range for years they
 * cannot hold.
 */
#include "pack/dos_time.h"

DosStamp dosStampFromHost(time_t when) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return {(1 << 5) | 1, 0};
    int year = local.tm_year + 1900;
    if (year < 1980) return {(1 << 5) | 1, 0};
    if (year > 2107) return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
    // A leap second (tm_sec 60) is kept within the field.
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // tm_mon counts from 0, hence the + 1: 2024-03-15 gives 44 << 9 | 3 << 5 | 15, or 0x586F.
    uint16_t date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    uint16_t time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    return {date, time};
}
