/*
 * Holds the help texts and the small services that the verbs share. helpText picks a text by verb
 * name; the reporting functions write to standard error through shownName, while emit writes to
 * standard output, so the two can be redirected apart. readWholeFile prints nothing itself: it
 * returns false with a reason and leaves the report to its caller. threadsOption and stubOptions
 * build option rows whose handlers write straight into the caller's variables, so those variables
 * must outlive the parse; a handler answers goOn, or the status from usageError when it refuses a
 * value.
 */
#include "pack/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/bind.h"
#include "pack/unix_items.h"

namespace {

// Returned for the empty verb name, the same case in which usageError points to plain --help. The
// exit statuses listed are exitOk, exitFailed and exitUsage from cli.h; those constants, this
// table and the statuses named in the verb texts have to change together.
const char* const toolHelp =
    "usage: wlxpack VERB [options] ...\n"
    "\n"
    "Makes DOS self-extracting archives and checks them.\n"
    "\n"
    "verbs:\n"
    "  create [options] OUTPUT FILE|DIR...   pack files into a self-extractor (or a bare archive)\n"
    "  list FILE [NAME...]                   show the entries of an archive or self-extractor\n"
    "  test FILE                             decode every entry in memory and check its CRC\n"
    "  extract FILE [-d DIR] [NAME...]       unpack an archive or self-extractor without running it\n"
    "  bind ARCHIVE OUTPUT [--stub EXTRACTOR | --dos]\n"
    "                                        bind an existing archive to the extractor\n"
    "\n"
    "  --help        this text; 'wlxpack VERB --help' for one verb\n"
    "  --version     the version\n"
    "\n"
    "Exit status, for every verb:\n"
    "  0  success\n"
    "  1  finished, but some file or entry failed or was skipped\n"
    "  2  wrong usage, an input that is not an archive, or another error that\n"
    "     stopped the run; nothing was written\n"
    "Errors and warnings go to standard error as 'wlxpack: NAME: reason'.\n";

// Describes the rows that createOptions in create_options.cpp builds. Nothing ties the two
// together at build time, so an option added, renamed or dropped there has to be changed here too.
// --fast and --best store 1 and 9 in the same field as the digits, and --paths still has an
// effect: it sets back what -j cleared.
const char* const createHelp =
    "usage: wlxpack create [options] OUTPUT FILE|DIR...\n"
    "       wlxpack create [options] -@ OUTPUT < NAMES\n"
    "\n"
    "Packs the files into an archive and writes OUTPUT: the extractor with the\n"
    "archive bound to it, or the bare archive with --archive-only. Names become\n"
    "DOS 8.3 names (upper case, shortened, made unique); host records keep what\n"
    "8.3 entries cannot: the Unix names, permission bits, times, symbolic links\n"
    "and directories, so the shortened names are only counted (-v lists them).\n"
    "A file larger than an entry holds is split into NAME.001, NAME.002, ... up\n"
    "to 4 GiB. OUTPUT is written beside itself, flushed to the disk and renamed\n"
    "into place when complete; an existing OUTPUT that is not an archive or a\n"
    "self-extractor is replaced only with --force. A file that cannot be read\n"
    "is skipped with a warning (exit status 1); nothing is written when an input\n"
    "or an option is refused (exit status 2).\n"
    "\n"
    "  -r, --recursive         pack the files under each DIR, each below its\n"
    "                          folder (relative to DIR): the self-extractor\n"
    "                          gives the tree back on Unix (on DOS and with\n"
    "                          --dos-only, under /P)\n"
    "  -j, --junk-paths        store every file in the top folder (no paths)\n"
    "  -@                      read more names from standard input, one a line\n"
    "  --files-from FILE       read more names from FILE, one a line ('-': standard\n"
    "                          input)\n"
    "  --null                  the names of -@ and --files-from end in NUL bytes,\n"
    "                          as find -print0 writes them\n"
    "  --exclude PATTERN       leave out what matches PATTERN (shell wildcards, '*'\n"
    "                          also matching '/'): the path below its argument or\n"
    "                          any tail of it, so '*.o' and 'build' work at any\n"
    "                          depth; may be given more than once\n"
    "  -L, --dereference       store what symbolic links point at, not the links\n"
    "  --dos-only              no host records: what a DOS extractor sees, and\n"
    "                          links followed\n"
    "  -1 .. -9                level: -1 fastest, -9 smallest (default -6);\n"
    "                          --fast is -1, --best is -9\n"
    "  --method auto|2|10|11   2 stores, 10 and 11 pack; auto (the default) packs\n"
    "                          with 11 and stores what does not get smaller, judged\n"
    "                          by the start of each file; at -9 it tries 11 and 10\n"
    "                          on the whole file and keeps the smallest\n"
    "  -T, --threads N         pack on N threads (default 0: all cores, fewer\n"
    "                          where memory is short); the archive is the same\n"
    "                          whatever N is\n"
    "  -f, --force             replace an OUTPUT that is not one of our archives\n"
    "  --comment TEXT          the archive comment, shown before extraction; UTF-8,\n"
    "                          stored as code page 437 (a character it lacks is\n"
    "                          refused)\n"
    "  --comment-file FILE     the archive comment from a file, likewise\n"
    "  --entry-comment NAME=TEXT\n"
    "                          a comment for one entry; NAME is the file as given\n"
    "                          on the command line or its name in the archive\n"
    "  --archive-only          write the bare archive, not a self-extractor\n"
    "  --stub EXTRACTOR        the extractor to bind (default: the one installed\n"
    "                          with wlxpack); a DOS extractor (an MZ program)\n"
    "                          is bound behind its load image\n"
    "  --dos                   the DOS extractor installed with wlxpack\n"
    "  -v, --verbose           also note every name shortened for DOS\n"
    "  -q, --quiet             only errors and warnings: no notes, no progress line\n"
    "                          (which shows on a terminal only)\n"
    "  --paths                 the default (kept for older scripts)\n";

// The patterns are shown quoted because a shell would otherwise expand them against the host's own
// files before the program saw them.
const char* const listHelp =
    "usage: wlxpack list [-v] [-q] FILE [NAME...]\n"
    "\n"
    "Lists the entries of an archive or a self-extractor: name, stored path,\n"
    "method, packed and unpacked size, ratio (packed size as a share of the\n"
    "unpacked size), date, time and CRC, the comments, and totals. Where the\n"
    "archive carries host records: type and permission bits, size, time and\n"
    "Unix name of each file, directory and link; -v adds the 8.3 entries.\n"
    "Names and comments are shown as the DOS characters they are, in UTF-8, with\n"
    "control characters as visible symbols. Exit status 1 when the listing shows\n"
    "damage (or a NAME matches nothing), 2 when FILE is not an archive or a\n"
    "self-extractor.\n"
    "\n"
    "  -v, --verbose           also the 8.3 entries that hold each file\n"
    "  -q, --quiet             only the items that are damaged or refused, and\n"
    "                          the totals\n"
    "  NAME...                 only these files, or what is below these\n"
    "                          directories, by Unix or 8.3 path; shell patterns\n"
    "                          ('*.txt', quoted) match a path or its directories\n";

// Statuses 1 and 2 separate two cases that a script has to tell apart: an archive with damage in
// it, and a file that is no archive at all.
const char* const testHelp =
    "usage: wlxpack test [-q] FILE\n"
    "\n"
    "Decodes every entry of an archive or a self-extractor in memory with the\n"
    "extractor's own decoders and checks its CRC and size (and the SHA-256 that\n"
    "host records give). Prints one verdict line per entry (with -q only the\n"
    "failures) and a summary, and writes no file. Exit status 1 when any entry\n"
    "fails or the archive is damaged, 2 when FILE is not an archive or a\n"
    "self-extractor.\n"
    "\n"
    "  -q, --quiet             only the failures and the summary\n";

// -T is worded much as in createHelp, since threadsOption is meant for several verbs; a change to
// its range or to the meaning of 0 touches both texts.
const char* const extractHelp =
    "usage: wlxpack extract FILE [-d DIR] [-o | -n] [-q] [-T N] [NAME...]\n"
    "\n"
    "Unpacks an archive, a self-extractor, or a DOS program with an archive\n"
    "appended, without running anything. Where the archive holds host records\n"
    "the files come back under their Unix names, with their types, permission\n"
    "bits (under the umask), link targets, empty directories and times;\n"
    "elsewhere under their 8.3 names and stored paths. Every file is checked by\n"
    "its CRC-16 and, where recorded, its SHA-256, and appears only when complete.\n"
    "Nothing is made outside DIR and no symbolic link is followed there.\n"
    "\n"
    "  -d, --directory DIR     unpack into DIR (made when missing; default .)\n"
    "  -o, --overwrite         replace existing files without asking\n"
    "  -n, --no-overwrite      never replace an existing file\n"
    "  -q, --quiet             no line per file\n"
    "  -T, --threads N         unpack on N threads (default 0: all cores); the\n"
    "                          files still appear, and are asked about, in\n"
    "                          archive order\n"
    "  NAME...                 only these files, or the files below these\n"
    "                          directories, by their Unix or 8.3 paths; shell\n"
    "                          patterns ('*.txt', quoted) match a path or its\n"
    "                          directories\n"
    "\n"
    "Without -o or -n an existing file is asked about on a terminal and kept,\n"
    "with a warning, otherwise. Exit status 1 when any file failed or was kept,\n"
    "2 on wrong usage or when FILE is not an archive.\n";

// -f reaches further here than in create: besides replacing a foreign OUTPUT it lets a damaged
// ARCHIVE through, at the price of exit status 1. The --stub and --dos lines match those of
// createHelp and should be kept in step with them.
const char* const bindHelp =
    "usage: wlxpack bind [-f] ARCHIVE OUTPUT [--stub EXTRACTOR | --dos]\n"
    "\n"
    "Writes OUTPUT: the extractor followed by ARCHIVE unchanged, with the\n"
    "archive's offset and OUTPUT's own 8.3 name filled into the extractor, and\n"
    "marks it executable. ARCHIVE may be a self-extractor, whose archive is\n"
    "bound anew. ARCHIVE is checked first as test checks it: one that is not an\n"
    "archive, or is cut short or damaged, is refused (exit status 2) and nothing\n"
    "is written.\n"
    "\n"
    "  -f, --force             bind a damaged ARCHIVE all the same, with a warning\n"
    "                          (exit status 1), and replace an OUTPUT that is not\n"
    "                          one of our archives\n"
    "  --stub EXTRACTOR        the extractor to bind (default: the one installed\n"
    "                          with wlxpack); a DOS extractor (an MZ program)\n"
    "                          is bound behind its load image\n"
    "  --dos                   the DOS extractor installed with wlxpack\n";

}  // namespace

// The match is exact and case-sensitive, so "Create" gives the empty string, by which a caller can
// tell an unknown verb from a known one. A new verb needs its own line here, or it looks unknown.
std::string helpText(const std::string& verb) {
    if (verb.empty()) return toolHelp;
    if (verb == "create") return createHelp;
    if (verb == "list") return listHelp;
    if (verb == "test") return testHelp;
    if (verb == "bind") return bindHelp;
    if (verb == "extract") return extractHelp;
    return "";
}

// Returning the status lets a caller report and leave in one statement, as the option handlers do.
// The message passes through shownName because it can quote what the user typed, such as a bad -T
// value; the verb is printed as it is, so it should be one of the program's own verb names and not
// raw input.
int usageError(const std::string& verb, const std::string& message) {
    std::fprintf(stderr, "wlxpack: %s\n", shownName(message).c_str());
    if (verb.empty()) {
        std::fprintf(stderr, "Try 'wlxpack --help'.\n");
    } else {
        std::fprintf(stderr, "Try 'wlxpack %s --help'.\n", verb.c_str());
    }
    return exitUsage;
}

// Both halves go through shownName, since the reason can quote a name just as the subject can.
void reportError(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "wlxpack: %s: %s\n", shownName(what).c_str(), shownName(why).c_str());
}

// Messages carry host file names, whose bytes may be anything: their
// control characters would drive the terminal.
void reportNote(const std::string& text) { std::fprintf(stderr, "wlxpack: %s\n", shownName(text).c_str()); }

// A FIFO or a device is not opened as a file: /dev/zero never ends, a FIFO
// without a writer never begins.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    // O_NONBLOCK makes the open of a FIFO without a writer return at once instead of hanging, and
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal; both kinds are then
    // turned away by the type check below. O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // On this path `out` keeps what it held before, as it is cleared only once the file has
        // proved to be regular.
        error = std::strerror(errno);
        return false;
    }
    // Zeroed so that st_mode is defined even when fstat fails: no type bits are set then, and the
    // reason becomes "not a regular file".
    struct stat st {};
    // Asks about the open descriptor and not the path, so the file judged is the file read, even
    // if the name is pointed elsewhere in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory can be opened for reading without an error, so it gets as far as this and is
        // given the system's own wording.
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(fd);
        return false;
    }
    out.clear();
    // The size is just a hint that saves regrowing. The loop reads until the end of the file, so
    // one that grows meanwhile, or reports size 0 though it has content, is still taken in full.
    out.reserve(static_cast<size_t>(st.st_size));
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        // A signal can interrupt a read before any byte has arrived; that is no failure, so the
        // read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before close, which may overwrite errno. `out` keeps the bytes read so far, so
            // a caller must go by the result and not by whether `out` is empty.
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        // Only 0 means the end of the file. A count below the chunk size does not, so just those n
        // bytes are appended and the loop goes on.
        if (n == 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    close(fd);
    return true;
}

// The handler holds its own copy of verb, because the row is used after this call has returned,
// but writes `threads` through a reference. Without -T the caller's starting value stays.
OptionSpec threadsOption(const std::string& verb, unsigned& threads) {
    return {'T', "threads", true, [verb, &threads](const OptionUse& use) {
                const std::string& n = use.value;
                // After these checks std::stoul cannot throw: there is at least one character,
                // nothing but digits, and at most four of them, so the value ends at 9999. "8" and
                // "0008" both give 8; "-1", "2x" and "10000" are refused.
                if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos)
                    return usageError(verb, "-T needs a number of threads (0: all cores), not '" + n + "'");
                threads = static_cast<unsigned>(std::stoul(n));
                return goOn;
            }};
}

// Both handlers write the same string, so the one that runs last decides, and when neither runs
// the caller's value stays. The 0 in place of a letter gives a row that has a long name only.
std::vector<OptionSpec> stubOptions(const std::string& verb, std::string& stub) {
    return {{0, "stub", true,
             [verb, &stub](const OptionUse& use) {
                 // An empty path would look the same as a stub that was never chosen, if the
                 // caller starts from an empty string.
                 if (use.value.empty()) return usageError(verb, "--stub needs a file");
                 stub = use.value;
                 return goOn;
             }},
            {0, "dos", false, [&stub](const OptionUse&) {
                 // Looked up when the option is met, not when the table is built.
                 stub = defaultDosStubPath();
                 return goOn;
             }}};
}

// Writes by length, so a NUL byte in the text does not cut it short.
void emit(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
