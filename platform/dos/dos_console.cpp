// The console on DOS: character output (02h) and keyboard input with echo
// (01h), as the program asks for them.
#include "platform/dos.h"
#include "platform/dos/dos_call.h"

void dosPutChar(uint8_t ch) {
    DosRegs r{0x0200, 0, 0, ch};
    dosCall(r);
}

int dosGetCharEcho() {
    // Input redirected from a file can end; 01h would then go on returning
    // Ctrl-Z for ever. A file at its end answers -1, as on the host.
    DosRegs info{0x4400, 0, 0, 0};
    if (!dosCall(info) && (info.dx & 0x80) == 0) {
        DosRegs status{0x4406, 0, 0, 0};
        if (!dosCall(status) && (status.ax & 0xFF) == 0) return -1;
    }
    DosRegs r{0x0100, 0, 0, 0};
    dosCall(r);
    return static_cast<uint8_t>(r.ax);
}

// DOS writes each character at once: nothing is held.
void dosFlushConsole() {}

void dosDiscardTypeAhead() {
    // 0Ch empties the keyboard buffer; input from a file is all kept.
    DosRegs info{0x4400, 0, 0, 0};
    if (dosCall(info) || (info.dx & 0x80) == 0) return;
    DosRegs flush{0x0C00, 0, 0, 0};
    dosCall(flush);
}

void dosErrorText(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    DosRegs r{0x4000, 2, length, 0};
    dosCallAt(r, text);
}

void dosErrorLineEnd() { dosErrorText("\r\n"); }
