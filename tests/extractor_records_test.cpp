// The self-extractor on a Unix host with archives that carry host records:
// Unix names, joined parts, SHA-256 checks, and the same refusals as
// wlxpack extract.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::runExe;
using wlxtest::fileRecord;
using wlxtest::HandArchive;
using wlxtest::linkRecord;
using wlxtest::TempDir;

constexpr int64_t when = 1600000001;

// The self-extractor of `archive`, run with /N and `switches` in tmp/out.
wlxtest::ProcessResult runIn(const TempDir& tmp, const HandArchive& archive, std::vector<std::string> switches) {
    wlxtest::BoundArchive bound = wlxtest::bindArchive(archive.bytes(), tmp.path);
    EXPECT_FALSE(bound.exe.empty()) << bound.error;
    wlxtest::makeDirectories(tmp / "out");
    switches.push_back("/N");
    return runExe(bound.exe, switches, tmp / "out");
}

TEST(ExtractorRecords, JoinsPartsChecksEachAndKeepsGoingAfterADamagedFile) {
    TempDir tmp;
    std::string big = std::string(5000, 'a') + std::string(5000, 'b') + "end";
    HandArchive a;
    a.add(wlxtest::storedEntry("BIG.001", big.substr(0, 5000)), {fileRecord("dir/big.bin", big, 0640, when, 7, 5000)});
    a.add(wlxtest::storedEntry("BIG.002", big.substr(5000, 5000)));
    a.add(wlxtest::storedEntry("BIG.003", big.substr(10000)));
    // Its record says other bytes: the SHA-256 fails where the CRC passes.
    a.add(wlxtest::storedEntry("BAD.TXT", "evil"), {fileRecord("dir/bad.txt", "good", 0644, when)});
    a.add(wlxtest::storedEntry("LAST.TXT", "last"), {fileRecord("dir/last.txt", "last", 0600, when + 2)});
    auto r = runIn(tmp, a, {"/P"});
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_NE(r.out.find("Expanding dir/bad.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CRC mismatch, file damaged.\n"), std::string::npos) << r.out;
    auto tree = wlxtest::snapshotTree(tmp / "out");
    EXPECT_EQ(tree.size(), 3u) << wlxtest::describe(tree);
    EXPECT_EQ(tree["dir/big.bin"].content, big);
    EXPECT_EQ(tree["dir/big.bin"].mtime, when);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(tree["dir/big.bin"].mode, 0640u & ~mask);
    EXPECT_EQ(tree["dir/last.txt"].mode, 0600u & ~mask);
    EXPECT_EQ(tree.count("dir/bad.txt"), 0u);

    // Over an existing file with /W the recorded bits win over the old file's.
    wlxtest::writeFile(tmp / "out/dir/last.txt", "old");
    chmod((tmp / "out/dir/last.txt").c_str(), 0666);
    r = runIn(tmp, a, {"/P", "/W"});
    EXPECT_EQ(wlxtest::readFile(tmp / "out/dir/last.txt"), "last");
    EXPECT_EQ(wlxtest::snapshotTree(tmp / "out")["dir/last.txt"].mode, 0600u & ~mask);

    // A damaged part costs its file and no other.
    HandArchive cut = a;
    cut.entries[1].crc ^= 1;
    TempDir again;
    r = runIn(again, cut, {"/P"});
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_EQ(r.out.rfind("Expanding dir/big.bin CRC mismatch, file damaged.\nExpanding dir/bad.txt", 0), 0u) << r.out;
    tree = wlxtest::snapshotTree(again / "out");
    EXPECT_EQ(tree.count("dir/big.bin"), 0u) << wlxtest::describe(tree);
    EXPECT_EQ(tree["dir/last.txt"].content, "last");
}

// A file split over several entries is one line: announced once, one bar
// over all its parts, one verdict; to a pipe and on a terminal.
TEST(ExtractorRecords, ASplitFileIsOneLine) {
    TempDir tmp;
    // 200 MB: seven entries. A file with a hole, so that it costs no disk.
    std::string big = tmp / "src/big.bin";
    wlxtest::makeDirectories(tmp / "src");
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "end", 3, 200000000 - 3), 3);
    close(fd);
    auto made = packtest::wlxpack({"create", "-q", "--method", "2", tmp / "BIG.EXE", big});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    auto listed = packtest::wlxpack({"list", "-v", tmp / "BIG.EXE"});
    ASSERT_NE(listed.out.find("BIG.001..BIG.007"), std::string::npos) << listed.out;

    wlxtest::makeDirectories(tmp / "pipe");
    auto piped = runExe(tmp / "BIG.EXE", {}, tmp / "pipe");
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.out, "Expanding big.bin Finished. \n");
    struct stat st;
    ASSERT_EQ(stat((tmp / "pipe/big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 200000000);

    wlxtest::makeDirectories(tmp / "tty");
    wlxtest::ProcessLaunch launch;
    launch.program = tmp / "BIG.EXE";
    launch.cwd = tmp / "tty";
    launch.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
    launch.onTerminal = true;
    wlxtest::ProcessResult shown = wlxtest::runProcess(launch);
    EXPECT_EQ(shown.exitStatus, 0);
    const std::string empty = "\xe2\x96\x91", full = "\xe2\x96\x88";
    std::string bar = " ";
    for (int i = 0; i < 10; ++i) bar += empty;
    bar += std::string(10, '\b');
    for (int i = 0; i < 10; ++i) bar += full;
    EXPECT_EQ(shown.out, "Expanding big.bin" + bar + std::string(10, '\b') + "Finished. \r\r\n");
}

TEST(ExtractorRecords, RefusesWhatWouldLeaveTheDestination) {
    struct Case {
        const char* what;
        std::vector<std::string> entryRecords;
        std::vector<std::string> treeRecords;
        bool linkBefore;  // out/pre points outside before the run
        const char* said;
        bool flat = false;  // without /P
    };
    const std::string outsideLink = "../outside";
    const Case cases[] = {
        {"dot-dot", {fileRecord("../outside/e", "evil", 0644, when)}, {}, false, "has an unsafe path, not extracted."},
        {"a link that was there", {fileRecord("pre/e", "evil", 0644, when)}, {}, true, "has an unsafe path, not extracted."},
        {"a record cut short", {fileRecord("e", "evil", 0644, when).substr(0, 50)}, {}, false,
         "E has a damaged host record, not extracted."},
        {"an oversized record", {fileRecord("e", "evil", 0644, when) + std::string(80000, 'z')}, {}, false,
         "E has a damaged host record, not extracted."},
        {"the archive's own link, then a file below it",
         {fileRecord("l/e", "evil", 0644, when)},
         {linkRecord("l", outsideLink, when)},
         false,
         "cannot be made."},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        wlxtest::makeDirectories(tmp / "outside");
        wlxtest::makeDirectories(tmp / "out");
        if (c.linkBefore) symlink("../outside", (tmp / "out/pre").c_str());
        HandArchive a;
        a.add(wlxtest::storedEntry("E", "evil"), c.entryRecords);
        a.treeRecords = c.treeRecords;
        auto r = runIn(tmp, a, c.flat ? std::vector<std::string>{} : std::vector<std::string>{"/P"});
        EXPECT_EQ(r.exitStatus, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty()) << c.what;
        if (std::string(c.said).find("damaged") != std::string::npos) {
            EXPECT_TRUE(wlxtest::snapshotTree(tmp / "out").empty()) << c.what;
        }
    }
}

// A backslash and a colon are bytes of a Unix name like any other: a
// record's name with them is made as it stands, inside the destination.
TEST(ExtractorRecords, TakesRecordNamesWithBackslashesAndColonsAsTheyStand) {
    for (const char* name : {"..\\outside\\e", "c:x"}) {
        for (bool flat : {false, true}) {
            TempDir tmp;
            wlxtest::makeDirectories(tmp / "outside");
            wlxtest::makeDirectories(tmp / "out");
            HandArchive a;
            a.add(wlxtest::storedEntry("E", "evil"), {fileRecord(name, "evil", 0644, when)});
            auto r = runIn(tmp, a, flat ? std::vector<std::string>{} : std::vector<std::string>{"/P"});
            EXPECT_EQ(r.exitStatus, 0) << name << "\n" << r.out;
            EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty()) << name;
            auto tree = wlxtest::snapshotTree(tmp / "out");
            EXPECT_EQ(tree.size(), 1u) << name << "\n" << wlxtest::describe(tree);
            EXPECT_EQ(tree[name].content, "evil") << name;
        }
    }
}

TEST(ExtractorRecords, ShowsUnixNamesAsUtf8WithControlCharactersAsStandIns) {
    TempDir tmp;
    HandArchive a;
    a.add(wlxtest::storedEntry("GRUSS.TXT", "hi"), {fileRecord("Grüße\x01\xC2\x9B.txt", "hi", 0644, when)});
    wlxtest::BoundArchive bound = wlxtest::bindArchive(a.bytes(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;

    // In a pipe: text, with the same stand-ins.
    wlxtest::makeDirectories(tmp / "pipe");
    auto piped = runExe(bound.exe, {"/N"}, tmp / "pipe");
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.out, "Expanding Grüße\xe2\x98\xba?.txt Finished. \n") << piped.out;
    EXPECT_EQ(wlxtest::readFile(tmp / "pipe/Grüße\x01\xC2\x9B.txt"), "hi");

    // On a UTF-8 terminal: the letters as they are, a control character as
    // its picture, and one of the controls above ASCII (here the one-character
    // escape sequence introducer, U+009B) as '?'.
    wlxtest::makeDirectories(tmp / "tty");
    wlxtest::ProcessLaunch launch;
    launch.program = bound.exe;
    launch.args = {"/N"};
    launch.cwd = tmp / "tty";
    launch.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
    launch.onTerminal = true;
    wlxtest::ProcessResult shown = wlxtest::runProcess(launch);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_NE(shown.out.find("Expanding Grüße\xe2\x98\xba?.txt "), std::string::npos) << shown.out;
}


// Written to a pipe or a file, the run of an archive with records is text as
// Unix tools read it: one line an entry, the same words as on a terminal,
// no bar cells, no backspaces, no carriage returns, every byte valid UTF-8
// (the comment's code page 437 characters, a name's bytes that are none).
TEST(ExtractorRecords, APipeGetsUtf8TextLines) {
    TempDir tmp;
    HandArchive a;
    a.comment = "Caf\x82 \xB0\xDB\r\nline \x01two";
    a.add(wlxtest::storedEntry("NAIVE.TXT", "hi"), {fileRecord("dir/naïve.txt", "hi", 0644, when)});
    a.add(wlxtest::storedEntry("BAD.TXT", "evil"), {fileRecord("dir/bad.txt", "good", 0644, when)});
    a.add(wlxtest::storedEntry("OLD.TXT", "new"), {fileRecord("old.txt", "new", 0644, when)});
    a.add(wlxtest::storedEntry("ODD.TXT", "odd"), {fileRecord("odd\xFF\xC3.txt", "odd", 0644, when)});
    wlxtest::BoundArchive bound = wlxtest::bindArchive(a.bytes(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    wlxtest::makeDirectories(tmp / "out");
    wlxtest::writeFile(tmp / "out/old.txt", "old");
    auto r = runExe(bound.exe, {}, tmp / "out", "yn");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out,
              "Café ░█\n"
              "line ☺two\n"
              "Continue? [Y/N]:y\n"
              "Expanding dir/naïve.txt Finished. \n"
              "Expanding dir/bad.txt CRC mismatch, file damaged.\n"
              "old.txt exists.  Overwrite it? [Y/N]:n\n"
              "Expanding odd??.txt Finished. \n");
    for (char ch : r.out) {
        EXPECT_TRUE(ch != '\r' && ch != '\b' && ch != '\xB0' && ch != '\xDB') << static_cast<int>(ch);
    }
    EXPECT_EQ(wlxtest::readFile(tmp / "out/old.txt"), "old");
    EXPECT_EQ(wlxtest::readFile(tmp / "out/odd\xFF\xC3.txt"), "odd");

    // An archive without records keeps the bytes it always had.
    HandArchive plain;
    plain.add(wlxtest::storedEntry("A.TXT", "abc"));
    wlxtest::BoundArchive old = wlxtest::bindArchive(plain.bytes(), tmp.path, "OLD.EXE");
    ASSERT_FALSE(old.exe.empty()) << old.error;
    wlxtest::makeDirectories(tmp / "plain");
    auto p = runExe(old.exe, {"/N"}, tmp / "plain");
    EXPECT_EQ(p.out, "Expanding A.TXT \xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\b\b\b\b\b\b\b\b\b\b\xDB\xDB\xDB\xDB\xDB\xDB"
                     "\xDB\xDB\xDB\xDB\b\b\b\b\b\b\b\b\b\bFinished. \r\n");
}

// A record may stand ahead of its entry's stored path: the chain reader has
// read it by then, and it still counts for its own entry.
TEST(ExtractorRecords, ARecordAheadOfItsEntrysPathStillCounts) {
    TempDir tmp;
    wlxtest::Bytes bytes;
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("ONE", "one"));
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("TWO", "two"));
    wlxtest::appendEndMarker(bytes);
    wlxtest::appendExt(bytes, 2, 1, "");
    wlxtest::appendExt(bytes, 72, 1, fileRecord("first.txt", "one", 0600, when));
    wlxtest::appendExt(bytes, 72, 2, fileRecord("second.txt", "two", 0640, when));
    wlxtest::appendExt(bytes, 2, 2, "");
    wlxtest::appendChainEnd(bytes);
    wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    wlxtest::makeDirectories(tmp / "out");
    auto r = runExe(bound.exe, {"/N"}, tmp / "out");
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    auto tree = wlxtest::snapshotTree(tmp / "out");
    EXPECT_EQ(tree["first.txt"].content, "one") << wlxtest::describe(tree);
    EXPECT_EQ(tree["second.txt"].content, "two") << wlxtest::describe(tree);
    EXPECT_EQ(tree.size(), 2u);
}


// An entry without a record is kept off a symbolic link on its stored path
// (one an earlier archive's record made, say), whether the archive carries
// host records or not: no link inside the destination is followed.
TEST(ExtractorRecords, AnEntryWithoutARecordIsNotWrittenThroughALinkOnItsPath) {
    for (bool withRecords : {true, false}) {
        TempDir tmp;
        wlxtest::Bytes bytes;
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("ONE", "one"));
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("H", "evil"));
        wlxtest::appendEndMarker(bytes);
        wlxtest::appendExt(bytes, 2, 1, "");
        if (withRecords) wlxtest::appendExt(bytes, 72, 1, fileRecord("one.txt", "one", 0644, when));
        wlxtest::appendExt(bytes, 2, 2, "PRE\\");
        wlxtest::appendChainEnd(bytes);
        wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        wlxtest::makeDirectories(tmp / "outside");
        wlxtest::makeDirectories(tmp / "out");
        symlink("../outside", (tmp / "out/PRE").c_str());
        auto r = runExe(bound.exe, {"/P", "/N"}, tmp / "out");
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        // With records the run writes text lines to the pipe.
        std::string refused = std::string("PRE\\H has an unsafe path, not extracted.") + (withRecords ? "\n" : "\r\n");
        EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
        EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty());
        EXPECT_EQ(wlxtest::readFile(tmp / (withRecords ? "out/one.txt" : "out/ONE")), "one");
    }
}


// A name as long as a Unix name may be (255 bytes) is replaced with /W like
// any other: the temporary beside it must be a name the host takes too.
TEST(ExtractorRecords, ReplacesAFileOfTheLongestName) {
    TempDir tmp;
    const std::string name(255, 'L');
    HandArchive a;
    a.add(wlxtest::storedEntry("LONG", "new"), {fileRecord(name, "new", 0644, when)});
    wlxtest::makeDirectories(tmp / "out");
    wlxtest::writeFile(tmp / ("out/" + name), "old");
    auto r = runIn(tmp, a, {"/W"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(wlxtest::readFile(tmp / ("out/" + name)), "new");
    EXPECT_EQ(wlxtest::snapshotTree(tmp / "out").size(), 1u);
}


// A folder the user already had keeps its own bits and time, whatever the
// archive's record for it says (a record for .ssh must not open it up); a
// folder the run makes takes the record's. The self-extractor with /P and
// wlxpack extract alike.
TEST(ExtractorRecords, AFolderThatWasThereKeepsItsBitsAndTime) {
    for (bool selfExtractor : {true, false}) {
        TempDir tmp;
        HandArchive a;
        a.add(wlxtest::storedEntry("KEY", "secret"), {fileRecord(".ssh/key", "secret", 0600, when)});
        a.add(wlxtest::storedEntry("A.TXT", "a"), {fileRecord("new/a.txt", "a", 0644, when)});
        a.treeRecords = {wlxtest::dirRecord(".ssh", 0777, when + 2), wlxtest::dirRecord("new", 0750, when + 4)};
        wlxtest::makeDirectories(tmp / "out/.ssh");
        ASSERT_EQ(chmod((tmp / "out/.ssh").c_str(), 0700), 0);
        int status;
        if (selfExtractor) {
            status = runIn(tmp, a, {"/P"}).exitStatus;
        } else {
            status = packtest::wlxpack({"extract", a.writeTo(tmp / "a.wlx"), "-d", tmp / "out"}).exitStatus;
        }
        EXPECT_EQ(status, 0) << selfExtractor;
        auto tree = wlxtest::snapshotTree(tmp / "out");
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(tree[".ssh"].mode, 0700u) << selfExtractor;
        EXPECT_NE(tree[".ssh"].mtime, when + 2) << selfExtractor;  // its own: written in just now
        EXPECT_EQ(tree[".ssh/key"].content, "secret") << selfExtractor;
        EXPECT_EQ(tree["new"].mode, 0750u & ~mask) << selfExtractor;
        EXPECT_EQ(tree["new"].mtime, when + 4) << selfExtractor;
    }
}

}  // namespace
