// Host modification times as the DOS packed date and time of an entry.
#pragma once
#include <cstdint>
#include <ctime>

struct DosStamp {
    uint16_t date;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
    uint16_t time;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
};
// In local time, clamped to what the packed form holds: 1980-01-01 00:00:00
// to 2107-12-31 23:59:58. Odd seconds round down.
DosStamp dosStampFromHost(time_t when);
