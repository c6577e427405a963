// The console: DOS character output and keyboard input over the host's
// standard output and input.
//
// Output is held in a buffer and written in batches: the same bytes in the
// same order, written out before a key is read, at the end of every step of
// an entry (the data pump asks for it), before the process ends by any path,
// signals included, and whenever the buffer is full. Written to a pipe or a
// file, the bytes go out exactly as the program prints them. On a terminal
// every byte is shown as the code page 437 character it is on DOS, in UTF-8,
// or as a plain ASCII stand-in where the terminal takes no UTF-8 (a locale
// that is not UTF-8, or TERM=dumb); only carriage return, line feed,
// backspace, tab and bell keep their control meaning: text from an archive
// can neither garble the terminal nor drive it with escape sequences. Once
// the run asks for text (an archive with host records), output that goes to
// no terminal is UTF-8 text too: lines end in a line feed alone, and there
// are no backspaces.
//
// While the program runs in the foreground of a terminal, the terminal takes
// one key at a time without echo, so that keys typed during extraction do
// not land in the progress bar; the echo of an answer is the program's own.
#include "platform/cp437_glyphs.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_descriptors.h"
#include "platform/host_names.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// raw: the bytes as printed; text: UTF-8 lines to a pipe or a file.
enum class Shown : uint8_t { unknown, raw, utf8, ascii, text };

// The process's console: how it shows the bytes, the output held, and the
// terminal's mode as the process found it, which a signal's handler writes
// out and puts back.
struct HostConsole {
    Shown shown;
    volatile size_t pendingFill;
    char pending[4096];
    bool terminalSaved;
    struct termios savedTerminal;
    // The run's mode is on the terminal: only then is there anything to put
    // back, so that a run in the background never touches the shell's mode.
    volatile sig_atomic_t runModeSet;
    int writeError;  // of the first write to standard output that failed
} console = {Shown::unknown, 0, {}, false, {}, 0, 0};

bool containsUtf8(const char* value) {
    for (const char* p = value; *p; ++p) {
        if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f') {
            const char* q = p[3] == '-' ? p + 4 : p + 3;
            if (q[0] == '8') return true;
        }
    }
    return false;
}

Shown howShown() {
    if (console.shown != Shown::unknown) return console.shown;
    if (!isatty(STDOUT_FILENO)) return console.shown = Shown::raw;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return console.shown = Shown::ascii;
    // The locale's character set, as the C library would choose it.
    static const char names[][9] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = nullptr;
    for (const char* name : names) {
        locale = std::getenv(name);
        if (locale != nullptr && locale[0] != 0) break;
    }
    bool utf8 = locale != nullptr && containsUtf8(locale);
    return console.shown = utf8 ? Shown::utf8 : Shown::ascii;
}

char asciiStandIn(uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
    switch (ch) {
    case 0x00: return ' ';
    case 0xB0: return '.';
    case 0xB1: return ':';
    case 0xB2:
    case 0xDB: return '#';
    default: return '?';
    }
}

void hold(const char* bytes, size_t count) {
    if (console.pendingFill + count > sizeof console.pending) dosFlushConsole();
    std::memcpy(console.pending + console.pendingFill, bytes, count);
    console.pendingFill = console.pendingFill + count;
}

bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// tcsetattr from the background would stop the process; held off, it
// goes through.
void setTerminal(const struct termios& mode) {
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

const char* hostCp437Utf8(uint8_t ch) { return cp437Utf8[ch]; }

// The length of the well-formed UTF-8 sequence at `at` (its first byte above
// ASCII), or 0.
uint32_t utf8Sequence(const uint8_t* at, uint32_t left) {
    uint8_t lead = at[0];
    uint32_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    for (uint32_t i = 1; i < n; ++i) {
        if ((at[i] & 0xC0) != 0x80) return 0;
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] > 0x9F) || (lead == 0xF0 && at[1] < 0x90) ||
        (lead == 0xF4 && at[1] > 0x8F)) {
        return 0;
    }
    return n;
}

void hostPrintName(const char* name, uint32_t length) {
    Shown how = howShown();
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(name[i]);
        bool control = ch < 0x20 || ch == 0x7F;
        bool unicode = how == Shown::utf8 || how == Shown::text;
        // The controls above ASCII (U+0080 to U+009F) drive a terminal too.
        if (unicode && ch == 0xC2 && i + 1 < length && (static_cast<uint8_t>(name[i + 1]) & 0xE0) == 0x80) {
            hold("?", 1);
            ++i;
        } else if (how == Shown::text && ch >= 0x80) {
            // A log is valid UTF-8 whatever bytes a name holds.
            uint32_t n = utf8Sequence(reinterpret_cast<const uint8_t*>(name + i), length - i);
            hold(n == 0 ? "?" : name + i, n == 0 ? 1 : n);
            if (n > 1) i += n - 1;
        } else if (how == Shown::raw || (!control && (ch < 0x80 || how == Shown::utf8))) {
            hold(&name[i], 1);
        } else if (unicode) {
            // The code page 437 picture of a control character.
            hold(cp437Utf8[ch], std::strlen(cp437Utf8[ch]));
        } else {
            hold("?", 1);
        }
    }
}

void hostConsoleAsText() {
    if (howShown() == Shown::raw) console.shown = Shown::text;
}

bool hostConsoleWritesText() { return console.shown == Shown::text; }

int hostConsoleWriteError() { return console.writeError; }

void dosFlushConsole() {
    size_t count = console.pendingFill;
    console.pendingFill = 0;
    // A closed pipe or a full disk costs the text, not the run.
    int err = hostWriteAll(STDOUT_FILENO, console.pending, count);
    if (console.writeError == 0) console.writeError = err;
}

void hostFlushConsoleAtSignal() {
    size_t count = console.pendingFill;
    console.pendingFill = 0;
    // Only what can go without waiting: a reader that stopped reading must
    // not keep the process from ending. The buffer is no larger than what a
    // writable pipe takes in one write.
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    if (count == 0 || count > sizeof console.pending || poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0) return;
    ssize_t n = write(STDOUT_FILENO, console.pending, count);
    (void)n;
}

void hostPrepareTerminal() {
    if (console.terminalSaved || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &console.savedTerminal) != 0) return;
    console.terminalSaved = true;
    hostEnterRunMode();
}

void hostEnterRunMode() {
    // Only the foreground owns the terminal's mode; a run in the background
    // leaves it to the shell until it is brought forward.
    if (!console.terminalSaved || !inForeground()) return;
    struct termios raw = console.savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    setTerminal(raw);
    console.runModeSet = 1;
}

void dosRestoreTerminal() {
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay for the shell, and a
    // terminal whose output is held (Ctrl-S) does not keep a signal waiting.
    if (!console.runModeSet) return;
    setTerminal(console.savedTerminal);
    console.runModeSet = 0;
}

void dosPutChar(uint8_t ch) {
    Shown how = howShown();
    if (how == Shown::text && (ch == '\r' || ch == '\b')) return;
    if (how == Shown::text && (ch == '\n' || ch == '\t')) {
        char byte = static_cast<char>(ch);
        hold(&byte, 1);
        return;
    }
    if (how == Shown::raw || (how != Shown::text && (ch == '\r' || ch == '\n' || ch == '\b' || ch == '\t' || ch == 7))) {
        char byte = static_cast<char>(ch);
        hold(&byte, 1);
        return;
    }
    if (how == Shown::ascii) {
        char standIn = asciiStandIn(ch);
        hold(&standIn, 1);
        return;
    }
    const char* glyph = cp437Utf8[ch];
    hold(glyph, std::strlen(glyph));
}

void dosDiscardTypeAhead() {
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

int dosGetCharEcho() {
    dosFlushConsole();
    // One keystroke without Enter: a run started in the background may have
    // been brought forward since.
    hostPrepareTerminal();
    hostEnterRunMode();
    uint8_t ch;
    ssize_t n;
    do n = read(STDIN_FILENO, &ch, 1); while (n < 0 && errno == EINTR);
    if (n != 1) return -1;
    dosPutChar(ch);
    return ch;
}

void dosErrorText(const char* text) {
    dosFlushConsole();  // what the console said comes first
    hostWriteAll(STDERR_FILENO, text, std::strlen(text));
}

void dosErrorLineEnd() { hostWriteAll(STDERR_FILENO, "\n", 1); }
