#include "run/entry_console.h"

#include "console/console.h"
#include "platform/dos.h"

namespace {

constexpr uint16_t barWidth = 10;

// The bar's cells and the backspaces over them; none where the console
// writes text lines.
void printRepeated(uint8_t ch, uint16_t count) {
    if (!consoleDrawsBar()) return;
    for (uint16_t i = 0; i < count; ++i) dosPutChar(ch);
}

}  // namespace

void consoleEntryBegins(void*, const char* name, uint32_t typed) {
    printText("Expanding ");
    printPath(name, typed);
    dosPutChar(' ');
    printRepeated(0xB0, barWidth);
    printRepeated('\b', barWidth);
}

void consoleBarMoves(void*, uint16_t drawn, uint16_t cells, bool live) {
    if (cells > drawn) printRepeated(0xDB, static_cast<uint16_t>(cells - drawn));
    // The bar moves while a large file is written.
    if (live) dosFlushConsole();
}

void consoleLineEnds(void*, LineEnd end, uint16_t drawn, uint16_t code) {
    // The verdict replaces the bar; a failure mid-entry follows its cells.
    if (end != lineFailed) printRepeated('\b', drawn);
    if (end == lineFinished) {
        printLine("Finished. ");
    } else if (end == lineDamaged) {
        printLine("CRC mismatch, file damaged.");
        raiseExitCode(1);
    } else {
        reportDosError(code);
    }
}

bool consoleMayReplace(void*, const char* name, uint32_t typed) {
    printPath(name, typed);
    printText(" exists.  Overwrite it?");
    return askYesNo() != 0;
}

#if !defined(WLX_DOS)
ExtractionPolicy entryConsole(Extraction& x) {
    return {&x, consoleEntryBegins, consoleBarMoves, consoleLineEnds, consoleMayReplace};
}
#endif

void showEntryReport(Extraction&, const EntryReport& o) {
    switch (o.end) {
    case entryDone:
        break;
    case entryUnsafe:
        printText(o.name);
        printLine(" has an unsafe path, not extracted.");
        raiseExitCode(1);
        break;
    case entryNotOpened:
        checkOpenResult({false, o.code}, o.name, o.typed);
        break;
    }
}
