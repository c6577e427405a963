#include "run/startup.h"

#include "extract/output_file.h"
#include "platform/dos.h"
#include "console/console.h"
#include "run/extraction_run.h"

char destPrefix[80];

namespace {

uint32_t prefixEnd;  // the write position in destPrefix

void putPrefixChar(uint8_t ch) {
    if (prefixEnd + 1 < sizeof destPrefix) {
        destPrefix[prefixEnd++] = static_cast<char>(ch);
    } else {
        destPrefixTooLong = 1;
    }
}

}  // namespace

void parseCommandLine() {
    const uint8_t* p = dosCommandTail();
    for (;;) {
        uint8_t ch = *p;
        if (ch == '\r') return;
        if (ch <= 0x20) {
            ++p;
            continue;
        }
        if (ch == '/') {
            ++p;
            uint8_t s = *p;
            if (s == '\r') return;
            if (s >= 0x61) s = static_cast<uint8_t>(s - 0x20);
            if (s == 'W' || s == 'P' || s == 'N') {
                if (s == 'W') options.overwriteAll = 1;
                if (s == 'P') options.restorePaths = 1;
                if (s == 'N') options.noPause = 1;
                ++p;
            }
            // Only the first letter counts; the rest of the token goes, up to
            // a blank (a tab does not end a switch).
            while (*p != ' ' && *p != '\r') ++p;
            continue;
        }
        prefixEnd = 0;
        destPrefixTooLong = 0;
        uint8_t last = 0;
        while (*p > 0x20) {
            last = *p++;
            putPrefixChar(last);
        }
        if (last != '\\' && last != ':') putPrefixChar('\\');
        destPrefix[prefixEnd] = 0;  // readable as soon as the token is taken
    }
}

void programEntry() {
    options = Options{0, 0, 0};
    prefixEnd = 0;
    destPrefixTooLong = 0;
    parseCommandLine();
    destPrefix[prefixEnd] = 0;
    dosResizeProgramBlock(1024);
    exitCode = 0;
    runExtraction(destPrefix);
    dosTerminate(exitCode);
}
