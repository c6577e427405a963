#include "run/startup.h"

#if !defined(WLX_DOS)
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_names.h"
#endif

#include "archive/self_locator.h"
#include "console/console.h"
#include "extract/extraction.h"
#include "platform/dos.h"
#include "run/extraction_run.h"
#include "run/inspection_run.h"

namespace {

#if defined(WLX_DOS)
// The DOS program's one run.
Extraction theRun;
#endif

void putPrefixChar(Extraction& x, CommandLine& line, uint8_t ch) {
    if (line.prefixEnd + 1 < sizeof x.destPrefix) {
        x.destPrefix[line.prefixEnd++] = static_cast<char>(ch);
    } else {
        x.destPrefixTooLong = 1;
    }
}

bool isLetter(uint8_t ch) { return ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'); }

// A byte that parts two words of the tail: a blank or a control byte, but
// not a blank inside one of a Unix host's arguments.
bool partsWords(const uint8_t* at) {
    if (*at > 0x20) return false;
    if constexpr (hostTakesUnixPaths) {
        if (*at == ' ') return dosTailBlankPartsWords(at);
    }
    return true;
}

uint32_t wordLength(const uint8_t* word) {
    uint32_t n = 0;
    while (!partsWords(word + n)) ++n;
    return n;
}

enum class SlashWord : uint8_t { switchToken, destination, unknownFolder };

// A word that begins with "/" on a host that takes Unix paths. Switches stay
// switches as DOS reads them ("/W", "/x", "/W/P/N", "/WP"); a word with a
// further "/" in it is an absolute folder; any other word is a folder when
// one of that name exists and a mistake otherwise, so that a mistyped
// folder never turns into a switch.
SlashWord classifySlashWord(const uint8_t* word, uint32_t length) {
    if (length <= 2) return SlashWord::switchToken;
    bool pieces = length % 2 == 0;  // "/W/P/N": a slash and a letter, repeated
    for (uint32_t i = 0; pieces && i < length; i += 2) pieces = word[i] == '/' && isLetter(word[i + 1]);
    if (pieces) return SlashWord::switchToken;
    for (uint32_t i = 1; i < length; ++i) {
        if (word[i] == '/') return SlashWord::destination;
    }
    // "/WP", "/wpn": switch letters, each at most once.
    bool seen[3] = {false, false, false};
    bool switches = length <= 4;
    for (uint32_t i = 1; switches && i < length; ++i) {
        uint8_t upper = static_cast<uint8_t>(word[i] & ~0x20);
        int which = upper == 'W' ? 0 : upper == 'P' ? 1 : upper == 'N' ? 2 : -1;
        switches = isLetter(word[i]) && which >= 0 && !seen[which];
        if (switches) seen[which] = true;
    }
    if (switches) return SlashWord::switchToken;
    char folder[dosPathCapacity];
    if (length + 1 > sizeof folder) return SlashWord::destination;  // fails as a folder that cannot be made
    for (uint32_t i = 0; i < length; ++i) folder[i] = static_cast<char>(word[i]);
    folder[length] = 0;
    return dosIsDirectory(folder) ? SlashWord::destination : SlashWord::unknownFolder;
}

// Whether a switch word holds only switches a user may give: /W, /P, /N
// (alone, as "/W/P/N" or as "/WP"), "/?", or a lone slash, which names no
// switch. Any other letter, silently ignored, would leave a user who hoped
// for it extracting everything.
bool knownSwitches(const uint8_t* word, uint32_t length) {
    if (length == 1) return true;
    if (length == 2 && word[1] == '?') return true;
    for (uint32_t i = 1; i < length; ++i) {
        if (word[i] == '/') continue;
        uint8_t upper = static_cast<uint8_t>(word[i] & ~0x20);
        if (!isLetter(word[i]) || (upper != 'W' && upper != 'P' && upper != 'N')) return false;
    }
    return true;
}

bool isWord(const uint8_t* word, uint32_t length, const char* text) {
    uint32_t i = 0;
    while (i < length && text[i] != 0 && word[i] == static_cast<uint8_t>(text[i])) ++i;
    return i == length && text[i] == 0;
}

void noteMistake(CommandLine& line, const uint8_t* word, const char* reason) {
    if (line.mistake == nullptr) {
        line.mistake = word;
        line.mistakeReason = reason;
    }
}

#if !defined(WLX_DOS)
// A line of the host's own texts: a Unix tool's line end.
void printHostLine(const char* text) {
    printText(text);
    printText("\n");
}
#endif

void printUsage() {
#if !defined(WLX_DOS)
    {
        printText("Usage: ");
        printText(selfLocator.ownName);
        printHostLine(" [/W] [/P] [/N] [DESTINATION]");
        printText("       ");
        printText(selfLocator.ownName);
        printHostLine(" --list | --test | --version | --help");
        printHostLine("Unpacks the files packed into this program into DESTINATION, a folder (made");
        printHostLine("when missing), or into the current folder.");
        printHostLine("  /W  overwrite existing files without asking");
        printHostLine("  /P  put each file under the folder stored for it; an archive made on Unix");
        printHostLine("      (with host records) always puts its files where they were packed");
        printHostLine("  /N  do not ask \"Continue?\" after the archive's comment");
        printHostLine("  -l, --list     list the files in this program; nothing is written");
        printHostLine("  -t, --test     decode and check every file (CRC-16, and SHA-256 where");
        printHostLine("                 recorded); failures one a line, then their count");
        printHostLine("  --version      show the program's name and version");
        printHostLine("  -h, --help, /? show this text");
        printHostLine("Only the first letter after a slash counts (/WP is /W); any other switch is");
        printHostLine("an error. DESTINATION is C:\\OUT, OUT, /tmp/out or ./name.");
        printHostLine("Exit status: 0 all extracted (or declined), or listed or tested sound; 1 a");
        printHostLine("file not extracted as the archive describes it, or damage met by --list or");
        printHostLine("--test; 2 not enough memory; 3 a command-line error or no archive in this");
        printHostLine("program; 7 a disk error.");
        return;
    }
#endif
    printText("Usage: ");
    printText(selfLocator.ownName);
    printLine(" [/W] [/P] [/N] [DESTINATION]");
    printLine("Unpacks the files packed into this program into DESTINATION, a folder (made");
    printLine("when missing), or into the current folder.");
    printLine("  /W  overwrite existing files without asking");
    printLine("  /P  put each file under the folder stored for it");
    printLine("  /N  do not ask \"Continue?\" after the archive's comment");
    printLine("  /?  show this text");
    printLine("DESTINATION is a folder such as C:\\OUT or OUT.");
    printLine("Exit status: 0 all extracted (or declined); 1 a file not extracted as the archive");
    printLine("describes it; 2 not enough memory; 3 a command-line error or no archive in this");
    printLine("program; 7 a disk or DOS error.");
}

// Ends the process when the command line asked for the usage text or holds
// a mistake, before anything is written.
void settleCommandLine(const CommandLine& line) {
    if (line.helpWanted) {
        printUsage();
        dosTerminate(0);
    }
#if !defined(WLX_DOS)
    if (line.versionWanted) {
        printHostLine("wlx " WLX_VERSION);
        dosTerminate(0);
    }
#endif
    if (line.mistake == nullptr) return;
    char word[dosPathCapacity];
    uint32_t n = 0;
    while (!partsWords(line.mistake + n) && n + 1 < sizeof word) {
        word[n] = static_cast<char>(line.mistake[n]);
        ++n;
    }
    word[n] = 0;
    dosErrorText("wlx: ");
    dosErrorText(word);
    dosErrorText(line.mistakeReason);
    dosErrorText("; the switches are /W, /P and /N");
    dosErrorLineEnd();
    dosTerminate(exitCommandLine);
}

void noteUnbound() {
    dosErrorText("wlx: no archive is bound to this program; wlxpack makes self-extractors (wlxpack create --help)");
    dosErrorLineEnd();
    dosTerminate(exitCommandLine);
}

}  // namespace

void parseCommandLine(Extraction& x, CommandLine& line) {
    line = CommandLine{};
    line.mode = RunMode::extract;
    const uint8_t* p = dosCommandTail();
    for (;;) {
        uint8_t ch = *p;
        if (ch == '\r') return;
        if (partsWords(p)) {
            ++p;
            continue;
        }
        bool destination = ch != '/';
        uint32_t length = wordLength(p);
        if (ch == '/' && length == 2 && p[1] == '?') line.helpWanted = true;
        if (hostTakesUnixPaths && ch == '-') {
            // Options as Unix tools take them; a folder whose name begins
            // with "-" is given as ./-name.
            if (isWord(p, length, "-h") || isWord(p, length, "--help")) {
                line.helpWanted = true;
            } else if (isWord(p, length, "--version")) {
                line.versionWanted = true;
            } else if (isWord(p, length, "-l") || isWord(p, length, "--list") || isWord(p, length, "-t") ||
                       isWord(p, length, "--test")) {
                RunMode asked = p[1] == 'l' || p[2] == 'l' ? RunMode::list : RunMode::test;
                if (line.mode != RunMode::extract && line.mode != asked)
                    noteMistake(line, p, ": --list and --test do not go together");
                line.mode = asked;
            } else {
                noteMistake(line, p, ": no such option");
            }
            p += length;
            continue;
        }
        if (hostTakesUnixPaths && ch == '/') {
            SlashWord kind = classifySlashWord(p, length);
            if (kind == SlashWord::unknownFolder || (kind == SlashWord::switchToken && !knownSwitches(p, length))) {
                noteMistake(line, p, kind == SlashWord::unknownFolder ? ": no such folder" : ": no such switch");
                p += length;
                continue;
            }
            destination = kind == SlashWord::destination;
        }
        if (!destination) {
            ++p;
            uint8_t s = *p;
            if (s == '\r') return;
            if (s >= 0x61) s = static_cast<uint8_t>(s - 0x20);
            if (s == 'W' || s == 'P' || s == 'N') {
                if (s == 'W') x.options.overwriteAll = 1;
                if (s == 'P') x.options.restorePaths = 1;
                if (s == 'N') x.options.noPause = 1;
                ++p;
            }
            // Only the first letter counts; the rest of the token goes, up to
            // a blank between words (a tab does not end a switch).
            while (*p != '\r' && !(*p == ' ' && partsWords(p))) ++p;
            continue;
        }
        line.prefixEnd = 0;
        x.destPrefixTooLong = 0;
        uint8_t last = 0;
        while (!partsWords(p)) {
            last = *p++;
            putPrefixChar(x, line, last);
        }
        if (last != '\\' && last != ':') putPrefixChar(x, line, '\\');
        x.destPrefix[line.prefixEnd] = 0;  // readable as soon as the token is taken
    }
}

void programEntry(uint32_t aheadWorkers) {
#if defined(WLX_DOS)
    (void)aheadWorkers;
    Extraction& x = theRun;
#else
    // Large (the host records' space among it): kept where no stack is, and
    // all zeros as a run starts.
    Extraction* run = static_cast<Extraction*>(std::calloc(1, sizeof(Extraction)));
    if (run == nullptr) {
        uint8_t status = 0;
        reportNoMemory(status);
        dosTerminate(status);
    }
    Extraction& x = *run;
    x.usesHostRecords = true;
    x.ahead.wanted = true;
    x.ahead.workersWanted = aheadWorkers;
#endif
    prepareExtraction(x);
    CommandLine line;
    parseCommandLine(x, line);
    settleCommandLine(line);
    // A program that carries no archive has nothing to walk.
    if (selfLocator.archiveOffset == unboundArchiveOffset) noteUnbound();
    dosResizeProgramBlock(1024);
    x.status = 0;
#if !defined(WLX_DOS)
    // A look inside: nothing is written, nothing asked.
    if (line.mode != RunMode::extract) {
        int status = inspectArchive(line.mode == RunMode::list);
        // The listing and the verdicts are what such a run gives: where they
        // did not reach standard output (a full disk, a reader gone), the run
        // failed. A reader that stopped reading knows it already.
        int lost = hostConsoleWriteError();
        if (lost != 0 && status < 7) {
            if (lost != EPIPE) {
                dosErrorText("wlx: standard output: ");
                dosErrorText(std::strerror(lost));
                dosErrorLineEnd();
            }
            status = 7;
        }
        dosTerminate(status);
    }
#endif
    runExtraction(x);
    finishExtraction(x);
    dosTerminate(x.status);
}
