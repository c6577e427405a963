// The self-extractor on a Unix host, as a real process: the command line's
// Unix words, a program with no archive, what it finds at an entry's name
// (a pipe, a socket, a link, a file with special bits), a file-size limit,
// and the number of host writes its console costs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

using namespace wlxtest;

namespace {

using Files = std::map<std::string, std::string>;

// One blank, ten 0xB0 cells, ten backspaces to return to the first of them, then ten 0xDB cells
// over the same places: 1 + 10 + 10 + 10 = 31 bytes. The cursor ends behind the tenth cell, which
// is why ok() starts with ten more backspaces.
std::string bar() {
    std::string s(1, ' ');
    return s.append(10, '\xB0').append(10, '\b').append(10, '\xDB');
}
// The full console output for one entry that was written. After the backspaces, "Finished. " with
// its trailing blank is exactly ten characters wide and so covers the whole bar. The name is the
// one printed, so a destination comes before it with a backslash, as in "my dir\A.TXT".
std::string ok(const std::string& name) { return "Expanding " + name + bar() + std::string(10, '\b') + "Finished. \r\n"; }

// The keys go in as standard input, and cwd is the folder that a relative destination, or none at
// all, refers to.
ProcessResult runWith(const std::string& exe, const std::string& cwd, std::vector<std::string> args,
                      const std::string& keys = "") {
    ProcessLaunch launch;
    launch.program = exe;
    launch.args = std::move(args);
    launch.cwd = cwd;
    launch.input = keys;
    return runProcess(launch);
}

// stat follows links, so a link to a folder counts as a folder; a missing path or a failed stat
// gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Serves two ends in the table below: it is the start of the output a row expects, and a row whose
// out equals it also gets the checks meant for the usage text.
const std::string usage = "Usage: SFX.EXE [/W] [/P] [/N] [DESTINATION]\n";
// The tail that the refusals of an unknown switch, option or folder have in common.
const std::string switches = "; the switches are /W, /P and /N\n";

struct CommandCase {
    const char* what;
    std::vector<std::string> args;  // "@T@" stands for the test's own folder
    std::string keys;
    // An empty string matches whatever was printed, since the comparison then covers no bytes.
    std::string out;                // the start of standard output
    std::string err;
    // A negative status means that the exit status is not checked.
    int status;
    // Compared when the status is not 0, when this is not empty, or when out is the usage text. A
    // row with status 0 and no files therefore leaves the folder unchecked, as the absolute
    // destinations need, whose files land elsewhere.
    Files files;                    // the working folder afterwards
    // Also the folder where the test places an old A.TXT, if the row's output contains "exists.".
    std::string skipUnless = "";    // a folder that must exist for the case to mean anything
    std::string skipIf = "";        // a folder that must not exist
};

// Puts the folder in place of each "@T@". With the folder /x, "@T@/abs/out" becomes "/x/abs/out":
// nothing stands before the mark, the search goes on at 3, and the rest is appended at the end.
// The search runs over the text and not the result, so a folder name is not itself expanded.
std::string at(const std::string& text, const std::string& folder) {
    std::string out;
    size_t from = 0;
    for (size_t i; (i = text.find("@T@", from)) != std::string::npos; from = i + 3) {
        out.append(text, from, i - from);
        out += folder;
    }
    return out.append(text, from, std::string::npos);
}

// Behind the archive comment, the archive's one entry has the stored path
// SUB\, so that a run shows which switches it took.
Bytes commentedWithPath() {
    Bytes a;
    appendEntry(a, storedEntry("A.TXT", "abc"));
    appendEndMarker(a);
    appendExt(a, 1, 0, "Hi");
    appendExt(a, 2, 1, "SUB\\");
    appendChainEnd(a);
    return a;
}

// Runs each row that applies to this host in a fresh folder with its own bound program. In a word
// of several known letters the first one decides: /WP asks "Continue?" as /W does, while /npw
// extracts without that question, as /N does.
TEST(UnixHostCommandLine, UnixWordsAsAUnixToolTakesThem) {
    const std::vector<CommandCase> cases = {
        {"absolute destination, made with the folders above it", {"@T@/abs/out", "/N"}, "",
         "Hi\r\n" + ok("@T@/abs/out\\A.TXT"), "", 0, {}},
        {"/W/P/N is one switch: /W", {"/W/P/N"}, "y", "Hi\r\nContinue? [Y/N]:y\r\n" + ok("A.TXT"), "", 0,
         {{"A.TXT", "abc"}}},
        {"/WP is /W", {"/WP"}, "y", "Hi\r\nContinue? [Y/N]:y\r\n" + ok("A.TXT"), "", 0, {{"A.TXT", "abc"}}},
        {"/npw is /N", {"/npw"}, "", "Hi\r\n" + ok("A.TXT"), "", 0, {{"A.TXT", "abc"}}},
        {"an existing folder in one word is a destination", {"/tmp", "/N"}, "n",
         "Hi\r\n/tmp\\A.TXT exists.  Overwrite it? [Y/N]:", "", -1, {}, "/tmp"},
        {"/home too", {"/home", "/N"}, "n", "", "", -1, {}, "/home"},
        {"a mistyped folder never becomes /W", {"/www"}, "", "", "wlx: /www: no such folder" + switches, 3, {}, "",
         "/www"},
        {"nor /W a word that is not there", {"/N", "/where"}, "", "", "wlx: /where: no such folder" + switches, 3, {},
         "", "/where"},
        {"a switch letter that is none is refused, before anything is written", {"/T"}, "", "",
         "wlx: /T: no such switch" + switches, 3, {}},
        {"/L too", {"/N", "/L"}, "", "", "wlx: /L: no such switch" + switches, 3, {}},
        {"/X", {"/X"}, "", "", "wlx: /X: no such switch" + switches, 3, {}},
        {"/x in either case", {"/x", "OUT"}, "", "", "wlx: /x: no such switch" + switches, 3, {}},
        {"a digit", {"/1"}, "", "", "wlx: /1: no such switch" + switches, 3, {}},
        {"an unknown letter among known ones", {"/W/P/X"}, "", "", "wlx: /W/P/X: no such switch" + switches, 3, {}},
        {"a lone slash names no switch", {"/", "/N"}, "", "Hi\r\n" + ok("A.TXT"), "", 0, {{"A.TXT", "abc"}}},
        {"--version", {"--version"}, "", std::string("wlx " WLX_VERSION "\n"), "", 0, {}},
        {"--version before a mistake", {"/T", "--version"}, "", std::string("wlx " WLX_VERSION "\n"), "", 0, {}},
        {"--help", {"--help"}, "", usage, "", 0, {}},
        {"-h", {"-h"}, "", usage, "", 0, {}},
        {"/?", {"/?"}, "", usage, "", 0, {}},
        {"the usage text before any mistake", {"-x", "/www", "/?"}, "", usage, "", 0, {}},
        {"another word that begins with -", {"-x"}, "", "", "wlx: -x: no such option" + switches, 3, {}},
        {"a folder that begins with - is ./-name", {"./-name", "/N"}, "", "Hi\r\n" + ok("./-name\\A.TXT"), "", 0,
         {{"-name/", "<dir>"}, {"-name/A.TXT", "abc"}}},
        {"a destination with a blank in it is one word", {"my dir", "/N"}, "", "Hi\r\n" + ok("my dir\\A.TXT"), "",
         0, {{"my dir/", "<dir>"}, {"my dir/A.TXT", "abc"}}},
        {"an absolute one too", {"/N", "@T@/my dir/out"}, "", "Hi\r\n" + ok("@T@/my dir/out\\A.TXT"), "", 0, {}},
        {"a switch and a blank in one word are no folder", {"/W OUT"}, "", "",
         "wlx: /W OUT: no such folder" + switches, 3, {}},
    };
    for (const CommandCase& c : cases) {
        if (!c.skipUnless.empty() && !isDirectory(c.skipUnless)) continue;
        // A folder that really is called /www or /where would be a valid destination, and the
        // refusal the row expects would not come.
        if (!c.skipIf.empty() && isDirectory(c.skipIf)) continue;
        TempDir tmp("wlx-host");
        BoundArchive bound = bindArchive(commentedWithPath(), tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        std::string work = tmp / "work";
        makeDirectories(work);
        // The entry is already in /tmp and /home for the cases that name them,
        // as far as the question shows: answering No writes nothing there.
        std::vector<std::string> args;
        // The mark is replaced here and in the expected output, but not in the expected error
        // text, so a row must not use it there.
        for (const std::string& a : c.args) args.push_back(at(a, tmp.path));
        bool asksThere = c.out.find("exists.") != std::string::npos;
        std::string there = c.skipUnless + "/A.TXT";
        // The order of the tests matters: the file is written only after access has found nothing
        // at that name. So placed is true just when the test made the file itself, and only then
        // may it be removed below.
        bool placed = asksThere && access(there.c_str(), F_OK) != 0 && writeFile(there, "old");
        if (asksThere && !placed) continue;  // someone else's A.TXT there: leave it alone
        ProcessResult r = runWith(bound.exe, work, args, c.keys);
        if (placed) {
            // The answer was No, so the old text must still be there. This is an EXPECT so that a
            // failure does not return before the unlink and leave the file behind.
            EXPECT_EQ(readFile(there), "old") << c.what;
            unlink(there.c_str());
        }
        // Compares only as many bytes as the row gives. The /tmp row can thus stop at "[Y/N]:" and
        // leave open what follows the answer.
        EXPECT_EQ(r.out.substr(0, at(c.out, tmp.path).size()), at(c.out, tmp.path)) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        if (c.status >= 0) {
            EXPECT_EQ(r.exitStatus, c.status) << c.what;
        }
        if (c.status != 0 || !c.files.empty() || c.out == usage) {
            EXPECT_EQ(listTree(work), c.files) << c.what;
        }
        if (c.out == usage) {
            // The row holds just the first line of the usage text; this shows that the text goes
            // on as far as the exit statuses.
            EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos) << r.out;
        }
        // This destination lies beside the working folder, where listTree(work) does not see it,
        // so the file is read directly. The std::string makes == compare text and not addresses.
        // The words must match the row's: if one is changed alone, this check silently stops
        // running.
        if (c.what == std::string("absolute destination, made with the folders above it")) {
            EXPECT_EQ(readFile(tmp / "abs/out/A.TXT"), "abc");
        }
        if (c.what == std::string("an absolute one too")) {
            EXPECT_EQ(readFile(tmp / "my dir/out/A.TXT"), "abc");
        }
    }
}

// The switch is a valid one, so the status 3 comes from the lack of an archive and not from the
// command line. Nothing may reach standard output or the folder.
TEST(UnixHostCommandLine, ABareExtractorSaysSoAndEndsWithStatus3) {
    TempDir tmp("wlx-host");
    for (const std::string& program : {std::string(WLX_BIN), std::string(WLX_TEST_BIN)}) {
        ProcessResult r = runWith(program, tmp.path, {"/N"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "wlx: no archive is bound to this program; wlxpack makes self-extractors "
                         "(wlxpack create --help)\n");
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_TRUE(listTree(tmp.path).empty());
    }
}

// --- What stands at an entry's name.

TestEntry A = storedEntry("A.TXT", "abc");
// Follows A in the archives that hold both, so B.TXT on disk shows that the run went on after
// whatever it met at A.TXT.
TestEntry B = storedEntry("B.TXT", "bravo");

// The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: no file should be made between the two calls.
mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// lstat describes a link itself and not its target, which the link test depends on. A missing name
// gives 0, which matches none of the file type tests.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The folder a case runs in, with an old A.TXT in it.
std::string workWithOldA(const TempDir& tmp) {
    std::string work = tmp / "work";
    makeDirectories(work);
    writeFile(work + "/A.TXT", "old");
    return work;
}

// Each kind is met both with /W, where no question comes, and without it, where "y" agrees to the
// overwriting. Either way A.TXT is reported as not opened, B.TXT is still extracted, and the
// status is 1.
TEST(UnixHostFiles, PipesSocketsAndDevicesAreAskedAboutAndNeverOpened) {
    enum Kind { pipeThere, socketThere, deviceThere };
    for (Kind kind : {pipeThere, socketThere, deviceThere}) {
        for (bool overwriteAll : {true, false}) {
            TempDir tmp("wlx-host");
            BoundArchive bound = bindArchive(archiveOf({A, B}), tmp.path);
            ASSERT_FALSE(bound.exe.empty()) << bound.error;
            std::string work = tmp / "work";
            makeDirectories(work);
            std::string name = work + "/A.TXT";
            int sock = -1;
            if (kind == deviceThere) {
                // A device of its own, the null device's numbers: only a
                // privileged test can make one.
                if (mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;
            } else if (kind == socketThere) {
                sock = socket(AF_UNIX, SOCK_STREAM, 0);
                struct sockaddr_un address {};
                address.sun_family = AF_UNIX;
                // The name is copied with its closing zero, so it must be strictly shorter than
                // the array: with the 108 bytes Linux has, 107 characters just fit.
                ASSERT_LT(name.size(), sizeof address.sun_path);
                std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
                ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                // The socket stays open and listening until the run is over, so the program meets
                // a live one.
                ASSERT_EQ(listen(sock, 1), 0);
            } else {
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            }
            ProcessResult r = runWith(bound.exe, work, overwriteAll ? std::vector<std::string>{"/W"}
                                                                    : std::vector<std::string>{}, "y");
            std::string what = std::string(kind == socketThere ? "socket" : kind == pipeThere ? "pipe" : "device") +
                               (overwriteAll ? " with /W" : "");
            // Opening a pipe for writing waits for a reader, and there is none here, so a run that
            // opened it would hang until the time limit.
            ASSERT_FALSE(r.timedOut) << what;
            std::string asked = overwriteAll ? "" : "A.TXT exists.  Overwrite it? [Y/N]:y\r\n";
            EXPECT_EQ(r.out, asked + "Could not open A.TXT\r\n" + ok("B.TXT")) << what;
            EXPECT_EQ(r.exitStatus, 1) << what;
            mode_t after = modeOf(name);
            EXPECT_TRUE(kind == socketThere ? S_ISSOCK(after) : kind == pipeThere ? S_ISFIFO(after) : S_ISCHR(after))
                << what;
            EXPECT_EQ(readFile(work + "/B.TXT"), "bravo") << what;
            if (sock >= 0) close(sock);
        }
    }
}

// Writing through the link would send the bytes to the null device and leave the link standing.
// The link itself must give way to a regular file.
TEST(UnixHostFiles, ALinkIsReplacedWithAFileOfTheDefaultMode) {
    TempDir tmp("wlx-host");
    BoundArchive bound = bindArchive(archiveOf({A}), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    ASSERT_EQ(symlink("/dev/null", (work + "/A.TXT").c_str()), 0);
    ProcessResult r = runWith(bound.exe, work, {"/W"});
    EXPECT_EQ(r.out, ok("A.TXT"));
    EXPECT_EQ(r.exitStatus, 0);
    mode_t mode = modeOf(work + "/A.TXT");
    EXPECT_TRUE(S_ISREG(mode));
    // The mode comes from the umask and not from the link's target: under 022 it is 0644.
    EXPECT_EQ(mode & 07777, 0666 & ~currentUmask());
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
}

TEST(UnixHostFiles, AReplacedFileKeepsItsPermissionBitsButNoSpecialOnes) {
    struct ModeCase {
        mode_t before, after;
    };
    // The first three rows lose the set-user-ID, set-group-ID and sticky bit in turn and keep the
    // rest, as 04755 becomes 0755. The last two have no such bit and must come through unchanged.
    for (ModeCase c : {ModeCase{04755, 0755}, ModeCase{02750, 0750}, ModeCase{01777, 0777}, ModeCase{0640, 0640},
                       ModeCase{0600, 0600}}) {
        TempDir tmp("wlx-host");
        BoundArchive bound = bindArchive(archiveOf({A, B}), tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        std::string work = workWithOldA(tmp);
        // chmod is not subject to the umask, so the old file has exactly the bits of the row.
        ASSERT_EQ(chmod((work + "/A.TXT").c_str(), c.before), 0);
        ProcessResult r = runWith(bound.exe, work, {"/W"});
        EXPECT_EQ(r.exitStatus, 0) << r.out;
        EXPECT_EQ(readFile(work + "/A.TXT"), "abc");
        EXPECT_EQ(modeOf(work + "/A.TXT") & 07777, c.after) << std::oct << c.before;
        // A new file takes the default mode under the umask.
        EXPECT_EQ(modeOf(work + "/B.TXT") & 07777, 0666 & ~currentUmask());
    }
}

// A file another user owns (in a folder of ours) stays theirs when it is
// replaced, as far as we may give it away: as it would had it been written
// over in place.
TEST(UnixHostFiles, AReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged test can make a file of another user's";
    TempDir tmp("wlx-host");
    BoundArchive bound = bindArchive(archiveOf({A}), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = workWithOldA(tmp);
    // The test runs as user 0 here, so this id is certain to be another user's.
    ASSERT_EQ(chown((work + "/A.TXT").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((work + "/A.TXT").c_str(), 0640), 0);
    ProcessResult r = runWith(bound.exe, work, {"/W"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(readFile(work + "/A.TXT"), "abc");
    struct stat st {};
    ASSERT_EQ(stat((work + "/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A.TXT fits the limit, BIG.BIN breaks it midway, and the run ends there with status 7, before
// B.TXT.
TEST(UnixHostFiles, AFileSizeLimitIsAFullDisk) {
    TempDir tmp("wlx-host");
    std::string big(100000, 'x');
    BoundArchive bound = bindArchive(archiveOf({A, storedEntry("BIG.BIN", big), B}), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    writeFile(work + "/BIG.BIN", "old");
    // The limit as a shell sets it: SIGXFSZ is not ignored on the way in.
    ProcessLaunch launch;
    launch.program = "/bin/sh";
    // Shells count the limit in units of 512 or 1024 bytes, which gives 32768 or 65536: either is
    // below the 100000 of BIG.BIN and far above the 3 of A.TXT. The word after the script becomes
    // $0, so the path needs no quoting, and exec makes the status and signal seen below the
    // extractor's own.
    launch.args = {"-c", "ulimit -f 64 && exec \"$0\" /W", bound.exe};
    launch.cwd = work;
    ProcessResult r = runProcess(launch);
    // By default SIGXFSZ ends a process, so a 0 here shows that the program met the limit as a
    // failed write.
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, 7) << r.out;
    EXPECT_NE(r.out.find("Expanding BIG.BIN"), std::string::npos) << r.out;
    // The message is 24 characters and the line end 2, so these 26 bytes must be the last thing
    // printed.
    EXPECT_EQ(r.out.substr(r.out.size() - 26), "Disk full or write error\r\n") << r.out;
    // The old BIG.BIN is whole, no partial file is left beside it, and B.TXT was not begun.
    EXPECT_EQ(listTree(work), (Files{{"A.TXT", "abc"}, {"BIG.BIN", "old"}}));
}

// --- Standard streams that are closed.

// A closed standard stream would be the first file the program opens: its
// answers read from the program itself, its console written into a file.
// Closed input is ended input; closed output goes nowhere.
TEST(UnixHostStreams, AClosedStandardStreamIsNoFileOfTheRun) {
    struct StreamCase {
        const char* closing;
        std::string out;
    };
    const std::string asked = "A.TXT exists.  Overwrite it? [Y/N]:\r\n";
    // With input closed the question gets no answer, so A.TXT stays old and the status is 1. With
    // only the output streams closed, the "y" still arrives: A.TXT is replaced and the status is
    // 0.
    for (const StreamCase& c : {StreamCase{"<&-", asked + ok("B.TXT")}, StreamCase{"<&- >&- 2>&-", ""},
                                StreamCase{">&- 2>&-", ""}}) {
        TempDir tmp("wlx-host");
        BoundArchive bound = bindArchive(archiveOf({A, B}), tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        std::string work = workWithOldA(tmp);
        ProcessLaunch launch;
        launch.program = "/bin/sh";
        launch.args = {"-c", std::string("exec \"$0\" ") + c.closing, bound.exe};
        launch.cwd = work;
        launch.input = "y";
        ProcessResult r = runProcess(launch);
        // The rows that close input are those that begin with "<", so a new row must keep that
        // order.
        bool inputClosed = c.closing[0] == '<';
        EXPECT_EQ(r.out, c.out) << c.closing;
        EXPECT_EQ(r.exitStatus, inputClosed ? 1 : 0) << c.closing;
        // The list must match exactly, so a stray file that caught the console's bytes would show
        // up here too.
        EXPECT_EQ(listTree(work), (Files{{"A.TXT", inputClosed ? "old" : "abc"}, {"B.TXT", "bravo"}})) << c.closing;
    }
}

// --- The console: the same bytes, in few host writes.

TEST(UnixHostConsole, ManySmallFilesTakeFewHostWrites) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    std::vector<TestEntry> entries;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'F');
        name += ".TXT";
        entries.push_back(storedEntry(name, std::to_string(i)));
        expected += ok(name);
    }
    TempDir tmp("wlx-host");
    BoundArchive bound = bindArchive(archiveOf(entries), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    std::string trace = tmp / "trace.txt";
    ProcessLaunch launch;
    launch.program = "/usr/bin/strace";
    // The trace goes to its own file, which keeps the program's standard output clean for the
    // comparison with the expected bytes.
    launch.args = {"-e", "trace=write", "-e", "signal=none", "-qq", "-o", trace, bound.exe};
    launch.cwd = work;
    ProcessResult r = runProcess(launch);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected);  // the bytes are those of the console written one by one
    std::string log = readFile(trace);
    size_t writes = 0;
    for (size_t i = 0; (i = log.find("write(1,", i)) != std::string::npos; ++i) ++writes;
    // Without this, a trace that recorded no console writes at all would pass the upper limit.
    EXPECT_GT(writes, 0u) << log.substr(0, 2000);
    // The line for F0.TXT has 10 + 6 + 31 + 10 + 12 = 69 bytes, so a write for each byte would
    // cost 69 calls. The limit is ten per entry on average, 2000 for the 200 entries.
    EXPECT_LE(writes, 10u * entries.size());
    EXPECT_EQ(listTree(work).size(), entries.size());
}

}  // namespace
