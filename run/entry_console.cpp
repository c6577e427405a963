#include "run/entry_console.h"

#include "console/console.h"
#include "extract/progress_bar.h"
#include "platform/dos.h"

#if !defined(WLX_DOS)
#include "platform/host_names.h"
#endif

namespace {

Extraction& extractionOf(void* context) { return *static_cast<Extraction*>(context); }

// The bar's cells and the backspaces over them; none where the console
// writes text lines.
void printRepeated(uint8_t ch, uint16_t count) {
    if (!consoleDrawsBar()) return;
    for (uint16_t i = 0; i < count; ++i) dosPutChar(ch);
}

// The name a report gives: its first `typed` bytes as the host's text, the
// rest as the archive's bytes.
void printReported(const EntryReport& r) {
#if defined(WLX_DOS)
    printText(r.name);
#else
    hostPrintName(r.name, r.typed);
    for (uint32_t i = r.typed; i < r.length; ++i) dosPutChar(static_cast<uint8_t>(r.name[i]));
#endif
}

// The words behind the name of an entry that is not extracted (on DOS only
// an unsafe path: the rest are host records').
const char* refusalText(EntryEnd end) {
    if constexpr (targetIsDos) return " has an unsafe path, not extracted.";
    switch (end) {
    case entryRecordDamaged: return " has a damaged host record, not extracted.";
    case entryNameTooLong: return " cannot be made: its name is too long.";
    case entryNotMade: return " cannot be made.";
    default: return " has an unsafe path, not extracted.";
    }
}

}  // namespace

void consoleEntryBegins(void*, const char* name, uint32_t typed) {
    printText("Expanding ");
    printPath(name, typed);
    dosPutChar(' ');
    printRepeated(0xB0, progressBarWidth);
    printRepeated('\b', progressBarWidth);
}

void consoleBarMoves(void*, uint16_t drawn, uint16_t cells, bool live) {
    if (cells > drawn) printRepeated(0xDB, static_cast<uint16_t>(cells - drawn));
    // The bar moves while a large file is written.
    if (live) dosFlushConsole();
}

void consoleLineEnds(void* context, LineEnd end, uint16_t drawn, uint16_t code) {
    uint8_t& status = extractionOf(context).status;
    // The verdict replaces the bar; a failure mid-entry follows its cells.
    if (end != lineFailed) printRepeated('\b', drawn);
    if (end == lineFinished) {
        printLine("Finished. ");
    } else if (end == lineDamaged) {
        printLine("CRC mismatch, file damaged.");
        raiseExitCode(status, 1);
    } else {
        reportDosError(status, code);
    }
}

bool consoleMayReplace(void* context, const char* name, uint32_t typed) {
    printPath(name, typed);
    printText(" exists.  Overwrite it?");
    return askYesNo(extractionOf(context).status) != 0;
}

void showEntryReport(Extraction& x, const EntryReport& r) {
    switch (r.end) {
    case entryDone:
        return;
    case entryNotOpened:
        checkOpenResult(x.status, {false, r.code}, r.name, r.typed);
        return;
    case entryUnsupported:
        printText("compression type ");
        printDecimal(r.code);
        printLine(" not supported.");
        break;
#if !defined(WLX_DOS)
    case entryRecordPassedOver:
        printLine("A damaged host record was passed over.");
        break;
#endif
    default:
        printReported(r);
        printLine(refusalText(r.end));
        break;
    }
    raiseExitCode(x.status, 1);
}

#if !defined(WLX_DOS)
namespace {

void consoleReport(void* context, const EntryReport& r) { showEntryReport(extractionOf(context), r); }

void consoleWaits(void*) { dosFlushConsole(); }

}  // namespace

ExtractionPolicy entryConsole(Extraction& x) {
    return {&x, consoleEntryBegins, consoleBarMoves, consoleLineEnds, consoleMayReplace, consoleReport, consoleWaits};
}
#endif
