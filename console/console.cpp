#include "console/console.h"

#include "platform/host_names.h"

namespace {

// Each entry is a code byte and its text; code 0 ends the table and its text
// is the default. 101 is the program's own code for a short write.
const char errorTextTable[] =
    "\x0f" "Invalid drive\0"
    "\x64" "Disk read error\0"
    "\x65" "Disk full or write error\0"
    "\x00" "Disk Error";

}  // namespace

void raiseExitCode(uint8_t& status, uint8_t atLeast) {
    if (status < atLeast) status = atLeast;
}

void printText(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) dosPutChar(*p);
}

void printLine(const char* text) {
    printText(text);
    printText("\r\n");
}

void printPath(const char* path, uint32_t typed) {
    if constexpr (hostTakesUnixPaths) {
        hostPrintName(path, typed);
        path += typed;
    }
    printText(path);
}

bool consoleDrawsBar() {
    if constexpr (hostTakesUnixPaths) return !hostConsoleWritesText();
    return true;
}

void formatDecimal(uint32_t value, char* buffer) {
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    buffer[n] = 0;
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char t = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = t;
    }
}

void printDecimal(uint32_t value) {
    // Room for all ten digits of a 32-bit value, so that no value is cut.
    char scratch[11];
    formatDecimal(value, scratch);
    printText(scratch);
}

uint16_t askYesNo(uint8_t& status) {
    printText(" [Y/N]:");
    // A key pressed before the question was shown cannot answer it.
    dosDiscardTypeAhead();
    uint16_t answer = 0;
    for (;;) {
        int ch = dosGetCharEcho();
        if (ch < 0) {
            // A question that can never be answered is a no that nobody
            // chose: what it skips counts as not extracted.
            raiseExitCode(status, 1);
            break;
        }
        if (ch == 'Y' || ch == 'y') {
            answer = 1;
            break;
        }
        if (ch == 'N' || ch == 'n') break;
    }
    printText("\r\n");
    return answer;
}

void reportDosError(uint8_t& status, uint16_t code) {
    status = 7;
    const char* entry = errorTextTable;
    while (static_cast<uint8_t>(entry[0]) != (code & 0xFF) && entry[0] != 0) {
        entry += 1;
        while (*entry) ++entry;
        ++entry;
    }
    printLine(entry + 1);
}

void reportNoMemory(uint8_t& status) {
    printLine("Insufficient Memory");
    raiseExitCode(status, 2);
}

uint16_t checkOpenResult(uint8_t& status, DosResult outcome, const char* path, uint32_t typed) {
    if (outcome.ok) return outcome.value;
    if (outcome.value < 6) {
        printText("Could not open ");
        printPath(path, typed);
        printText("\r\n");
        raiseExitCode(status, 1);
    } else {
        reportDosError(status, outcome.value);
    }
    return noHandle;
}
