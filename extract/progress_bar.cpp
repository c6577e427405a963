#include "extract/progress_bar.h"

uint16_t progressBarCells(uint16_t width, uint32_t total, uint32_t produced) {
    // Both counts are brought into 16 bits by the same shift, which is part of
    // the rule (65,536 of 65,537 shows a full bar). The product and quotient
    // are taken wide and capped, since more may be produced than the total.
    while (produced >= 65536 || total >= 65536) {
        produced >>= 1;
        total >>= 1;
    }
    uint32_t n = width;
    if (total != 0) {
        n = produced * width / total;
        if (n > width) n = width;
    }
    return static_cast<uint16_t>(n);
}
