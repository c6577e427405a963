// Data that must never be lost: overwriting, interruption, a full disk and a
// failing read, each for real through the bound self-extractor; console text
// from an archive on a terminal; and the cost of a run growing linearly with
// its archive.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/hardening_sandbox.h"
#include "tests/support/hardening_targets.h"
#include "tests/support/unix_tree.h"

namespace {

using namespace wlxtest;
using Files = std::vector<std::string>;

// Text that every method packs, in a size that takes many buffers.
Bytes bulk(size_t size) {
    Bytes b;
    uint32_t r = 7;
    while (b.size() < size) {
        r = r * 1103515245u + 12345u;
        const char* words[] = {"archive ", "entry ", "header ", "record ", "\r\n", "0123456789 "};
        std::string w = words[(r >> 16) % 6];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(size);
    return b;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- Overwriting keeps the old file until the new one is proven good.

struct OverwriteCase {
    const char* what;
    uint8_t method;
    bool damaged;  // the entry fails its CRC check
    std::vector<std::string> args;
    std::string keys;
    bool readOnly;
    std::string message;
    int exitStatus;
    std::string contentAfter;
};

void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.what; }

class Overwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(Overwrite, TheOldFileStaysUntilTheNewOnePassesItsCheck) {
    const OverwriteCase& c = GetParam();
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    writeFile(box.dest + "/A.TXT", bytesOf("old contents"));
    if (c.readOnly) chmod((box.dest + "/A.TXT").c_str(), 0444);
    TestEntry e = encodedEntry("A.TXT", c.method, bytesOf("new contents, longer than the old ones"));
    if (c.damaged) e.crc = 0x1234;
    wlxtest::ProcessResult run = runBound(box, archiveWithChain({e}), c.args, c.keys);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_EQ(readBytes(box.dest + "/A.TXT"), bytesOf(c.contentAfter));
    EXPECT_EQ(wlxtest::treePaths(box.dest), Files{"A.TXT"}) << "a temporary file was left";
    struct stat st;
    ASSERT_EQ(stat((box.dest + "/A.TXT").c_str(), &st), 0);
    if (c.contentAfter != "old contents") {
        EXPECT_EQ(st.st_mtime, localTimeAt(1990, 1, 1, 12, 0, 0));
    }
    EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << "the permissions changed";
    removeSandbox(box);
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, Overwrite,
    ::testing::Values(
        OverwriteCase{"/W, damaged", 2, true, {"/N", "/W", "dest"}, "", false, "CRC mismatch, file damaged.\r\n", 1, "old contents"},
        OverwriteCase{"Yes, damaged", 2, true, {"/N", "dest"}, "Y", false, "Overwrite it? [Y/N]:Y\r\nExpanding", 1, "old contents"},
        OverwriteCase{"/W, damaged method 10", 10, true, {"/N", "/W", "dest"}, "", false, "CRC mismatch", 1, "old contents"},
        OverwriteCase{"/W, damaged method 11", 11, true, {"/N", "/W", "dest"}, "", false, "CRC mismatch", 1, "old contents"},
        OverwriteCase{"/W, sound", 11, false, {"/N", "/W", "dest"}, "", false, "Finished. \r\n", 0,
                      "new contents, longer than the old ones"},
        OverwriteCase{"Yes, sound", 2, false, {"/N", "dest"}, "y", false, "Finished. \r\n", 0,
                      "new contents, longer than the old ones"},
        OverwriteCase{"No", 2, false, {"/N", "dest"}, "N", false, "Overwrite it? [Y/N]:N\r\n", 0, "old contents"},
        OverwriteCase{"Yes, read-only", 2, false, {"/N", "dest"}, "Y", true, "Could not open dest\\A.TXT\r\n", 1,
                      "old contents"},
        OverwriteCase{"/W, read-only", 2, false, {"/N", "/W", "dest"}, "", true, "Could not open dest\\A.TXT\r\n", 1,
                      "old contents"}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) {
        std::string n;
        for (const char* p = info.param.what; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// --- An interrupted run removes the entry's partial or temporary file and
// leaves the finished ones.

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, WhileTheOverwriteQuestionWaits) {
    const int sig = GetParam();
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    writeFile(box.dest + "/A.TXT", bytesOf("old contents"));
    ASSERT_EQ(bindArchive(archiveWithChain({storedEntry("B.TXT", bytesOf("b")), storedEntry("A.TXT", bytesOf("new"))}), box.root).error, "");
    wlxtest::LiveProcess child = wlxtest::startProcess(boundLaunch(box, {"/N", "dest"}));
    ASSERT_TRUE(wlxtest::waitForOutput(child, "A.TXT exists.  Overwrite it? [Y/N]:")) << child.out;
    wlxtest::ProcessResult run = wlxtest::finishProcess(child, sig);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, sig);
    EXPECT_EQ(readBytes(box.dest + "/A.TXT"), bytesOf("old contents"));
    EXPECT_EQ(readBytes(box.dest + "/B.TXT"), bytesOf("b"));
    EXPECT_EQ(wlxtest::treePaths(box.dest), (Files{"A.TXT", "B.TXT"}));
    removeSandbox(box);
}

INSTANTIATE_TEST_SUITE_P(Hardening, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// The run is held inside the big entry (its reads wait once half of it has
// been read), and the signal arrives there. Neither the entry's output nor
// a temporary name is left, and a file it would replace keeps its contents.
struct MidEntryCase {
    int sig;
    bool overwrite;          // the entry replaces an existing file (/W)
    bool namedTemporaries;   // the output has a temporary name all along
};

void PrintTo(const MidEntryCase& c, std::ostream* os) { *os << sigabbrev_np(c.sig); }

class InterruptMidEntry : public ::testing::TestWithParam<MidEntryCase> {};

TEST_P(InterruptMidEntry, LeavesNoPartialOrTemporaryFile) {
    const MidEntryCase& c = GetParam();
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    if (c.overwrite) writeFile(box.dest + "/BIG.BIN", bytesOf("old contents"));
    const Bytes big = bulk(1 << 20);
    ASSERT_EQ(bindArchive(archiveWithChain({storedEntry("DONE.TXT", bytesOf("done")), storedEntry("BIG.BIN", big)}), box.root).error, "");
    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "/W", "dest"});
    launch.env = {"WLX_TEST_READ_PAUSE=" + std::to_string(big.size() / 2),
                          "WLX_TEST_PAUSE_UNTIL=" + box.root + "/never"};
    if (c.namedTemporaries) launch.env.push_back("WLX_TEST_NAMED_TEMPORARIES=1");
    wlxtest::LiveProcess child = wlxtest::startProcess(launch);
    ASSERT_TRUE(wlxtest::waitForOutput(child, "Expanding dest\\BIG.BIN \xB0")) << child.out;
    if (c.namedTemporaries) {
        // The temporary is there to be removed.
        Files during = wlxtest::treePaths(box.dest);
        EXPECT_EQ(during.size(), c.overwrite ? 3u : 2u) << ::testing::PrintToString(during);
    }
    wlxtest::ProcessResult run = wlxtest::finishProcess(child, c.sig);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, c.sig) << run.out;
    EXPECT_EQ(readBytes(box.dest + "/DONE.TXT"), bytesOf("done"));
    if (c.overwrite) {
        EXPECT_EQ(readBytes(box.dest + "/BIG.BIN"), bytesOf("old contents"));
        EXPECT_EQ(wlxtest::treePaths(box.dest), (Files{"BIG.BIN", "DONE.TXT"}));
    } else {
        EXPECT_EQ(wlxtest::treePaths(box.dest), Files{"DONE.TXT"});
    }
    removeSandbox(box);
}

std::vector<MidEntryCase> midEntryCases() {
    std::vector<MidEntryCase> cases;
    // Every signal that ends the process, on a replacement with a named
    // temporary (the case with most to clean up).
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
        cases.push_back({sig, true, true});
    }
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) {
        cases.push_back({sig, false, false});
        cases.push_back({sig, true, false});
        cases.push_back({sig, false, true});
    }
    // Killed outright: an unnamed output leaves nothing, new or replacing.
    cases.push_back({SIGKILL, false, false});
    cases.push_back({SIGKILL, true, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Hardening, InterruptMidEntry, ::testing::ValuesIn(midEntryCases()),
                         [](const ::testing::TestParamInfo<MidEntryCase>& info) {
                             const MidEntryCase& c = info.param;
                             return std::string(sigabbrev_np(c.sig)) + (c.overwrite ? "_replacing" : "_new") +
                                    (c.namedTemporaries ? "_named" : "_unnamed");
                         });

// A reader that stopped reading: the output pipe is full and the run holds
// console output that it has not written yet (the bar of the big entry,
// whose reads wait). A signal still ends it at once, with the temporary
// output removed.
TEST(HardeningInterrupt, AFullOutputPipeDoesNotHoldUpTheEnd) {
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    writeFile(box.dest + "/BIG.BIN", bytesOf("old contents"));
    // The comment and its line end fill the console's buffer and then the
    // pipe exactly; the bar is held while the entry's first read waits.
    const int capacity = 4096;
    Bytes archive = archiveWithChain({storedEntry("BIG.BIN", bulk(1 << 20))},
                                   [&](Bytes& a) { appendExt(a, 1, 0, Bytes(capacity - 2, 'c')); });
    ASSERT_EQ(bindArchive(archive, box.root).error, "");
    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "/W", "dest"});
    launch.pipeCapacity = capacity;
    launch.env = {"WLX_TEST_NAMED_TEMPORARIES=1", "WLX_TEST_READ_PAUSE=4500",
                          "WLX_TEST_PAUSE_UNTIL=" + box.root + "/never"};
    wlxtest::LiveProcess child = wlxtest::startProcess(launch);
    // Nothing is read: wait until the temporary output is there.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        started = wlxtest::treePaths(box.dest).size() == 2;
        if (!started) usleep(10000);
    }
    ASSERT_TRUE(started) << "the entry never began";
    usleep(200000);  // on to its first read
    ProcessResult ended = waitForEnd(child, SIGTERM, 10);
    close(child.outputFd);
    close(child.errorFd);
    close(child.inputFd);
    EXPECT_FALSE(ended.timedOut) << "the signal did not end the run";
    EXPECT_EQ(ended.termSignal, SIGTERM);
    EXPECT_EQ(readBytes(box.dest + "/BIG.BIN"), bytesOf("old contents"));
    EXPECT_EQ(wlxtest::treePaths(box.dest), Files{"BIG.BIN"});
    removeSandbox(box);
}

// --- A full disk and a failing read, for real.

struct FaultCase {
    const char* what;
    uint8_t method;
    bool fullDisk;   // else a read fault
    bool overwrite;  // the failing entry replaces an existing file (/W)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, StopsWithStatus7AndRemovesOnlyTheFailingEntry) {
    const FaultCase& c = GetParam();
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    if (c.overwrite) writeFile(box.dest + "/BIG.BIN", bytesOf("old contents"));
    const Bytes first = bulk(3000);
    const Bytes big = bulk(300000);
    TestEntry bigEntry = encodedEntry("BIG.BIN", c.method, big);
    Bytes archive = archiveWithChain({storedEntry("FIRST.TXT", first), bigEntry, storedEntry("LAST.TXT", bytesOf("last"))});
    ASSERT_EQ(bindArchive(archive, box.root).error, "");

    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "/W", "dest"});
    std::string message;
    if (c.fullDisk) {
        launch.fileSizeLimit = 100000;
        message = "Disk full or write error\r\n";
    } else {
        // The pre-scan reads four headers and the chain; the main walk then
        // reads the first entry, the big entry's header, and half of its data.
        size_t dataStart = 29 + first.size() + 29;
        size_t limit = 4 * 29 + 8 + dataStart + bigEntry.packed.size() / 2;
        launch.env = {"WLX_TEST_READ_FAULT=" + std::to_string(limit)};
        message = "Disk read error\r\n";
    }
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 7) << run.out;
    EXPECT_TRUE(contains(run.out, "Expanding dest\\BIG.BIN")) << run.out;
    EXPECT_TRUE(contains(run.out, message)) << run.out;
    EXPECT_FALSE(contains(run.out, "LAST.TXT")) << "the run goes on after a DOS error";
    EXPECT_EQ(readBytes(box.dest + "/FIRST.TXT"), first);
    if (c.overwrite) {
        EXPECT_EQ(readBytes(box.dest + "/BIG.BIN"), bytesOf("old contents"));
        EXPECT_EQ(wlxtest::treePaths(box.dest), (Files{"BIG.BIN", "FIRST.TXT"}));
    } else {
        EXPECT_EQ(wlxtest::treePaths(box.dest), Files{"FIRST.TXT"});
    }
    removeSandbox(box);
}

INSTANTIATE_TEST_SUITE_P(Hardening, Fault,
                         ::testing::Values(FaultCase{"full_disk_stored", 2, true, false},
                                           FaultCase{"full_disk_method10", 10, true, false},
                                           FaultCase{"full_disk_method11", 11, true, false},
                                           FaultCase{"full_disk_overwrite", 11, true, true},
                                           FaultCase{"read_fault_stored", 2, false, false},
                                           FaultCase{"read_fault_method11", 11, false, false},
                                           FaultCase{"read_fault_overwrite", 2, false, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.what); });

// --- Text from an archive cannot drive a terminal.

TEST(HardeningTerminal, EscapeSequencesFromTheArchiveAreShownNotObeyed) {
    Sandbox box = makeSandbox();
    Bytes archive = archiveWithChain({storedEntry("\x1b[1mX", bytesOf("x"))},
                              [](Bytes& a) { appendExt(a, 1, 0, "\x1b[2J\x1b]0;owned\x07 end"); });
    ASSERT_EQ(bindArchive(archive, box.root).error, "");
    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "dest"});
    launch.onTerminal = true;
    launch.env = {"LC_ALL=C.UTF-8", "TERM=xterm"};
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    EXPECT_EQ(run.exitStatus, 1) << run.out;  // the name is refused
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    // ESC is shown as the left arrow of code page 437; the bell keeps its meaning.
    EXPECT_TRUE(contains(run.out, "\xe2\x86\x90[2J\xe2\x86\x90]0;owned\x07 end")) << run.out;
    EXPECT_TRUE(contains(run.out, "\xe2\x86\x90[1mX has an unsafe path, not extracted.")) << run.out;
    removeSandbox(box);
}

// --- Every loop over the archive ends, at a cost linear in its size.

struct CostCase {
    const char* what;
    Bytes (*make)(size_t n);
};

Bytes allMarkers(size_t n) { return Bytes(n, 0x1A); }

Bytes chainOfExtMarkers(size_t n) {
    // A bad record header, then markers whose records never fit the file.
    Bytes a(n, 0xFE);
    a[0] = 0x1A;
    a[1] = 0x00;
    a[2] = 0x00;
    return a;
}

Bytes markerPairs(size_t n) {
    // Each 0x1A starts a candidate whose 28 bytes hold the next ones.
    Bytes a;
    while (a.size() < n) {
        a.push_back(0x1A);
        a.push_back(0x0B);
    }
    a.resize(n);
    return a;
}

Bytes noise(size_t n) {
    Bytes a(n);
    uint64_t s = 0x243F6A8885A308D3ull;
    for (uint8_t& b : a) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        b = static_cast<uint8_t>(s >> 32);
    }
    return a;
}

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.what; }

class LinearCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(LinearCost, FourTimesTheArchiveCostsAboutFourTimesTheWork) {
    const size_t n = 20000;
    uint64_t work[2], bytes[2];
    for (int i = 0; i < 2; ++i) {
        Bytes archive = GetParam().make(i == 0 ? n : 4 * n);
        InProcessRun run = runArchiveInProcess(archive.data(), archive.size(), 0);
        ASSERT_EQ(run.fault, "");
        work[i] = run.counters.readCalls + run.counters.seekCalls;
        bytes[i] = run.counters.bytesRead;
        // A small multiple of the archive: in each of the two walks a byte is
        // read once as a scan byte and once inside a candidate header.
        EXPECT_LE(work[i], 12 * archive.size() + 64);
        EXPECT_LE(bytes[i], 64 * archive.size() + 4096);
    }
    double workRatio = static_cast<double>(work[1]) / static_cast<double>(work[0]);
    double byteRatio = static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]);
    EXPECT_GT(workRatio, 3.0);
    EXPECT_LT(workRatio, 5.0) << work[0] << " then " << work[1];
    EXPECT_LT(byteRatio, 5.0) << bytes[0] << " then " << bytes[1];
}

INSTANTIATE_TEST_SUITE_P(Hardening, LinearCost,
                         ::testing::Values(CostCase{"markers", allMarkers}, CostCase{"ext_markers", chainOfExtMarkers},
                                           CostCase{"marker_pairs", markerPairs}, CostCase{"noise", noise}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.what); });


// Ctrl-C typed while a question waits for its key on a terminal: the
// terminal gets its line mode and echo back, and no file is touched.
TEST(HardeningTerminal, CtrlCAtAQuestionRestoresTheTerminal) {
    Sandbox box = makeSandbox();
    mkdir(box.dest.c_str(), 0777);
    writeFile(box.dest + "/A.TXT", bytesOf("old contents"));
    ASSERT_EQ(bindArchive(archiveWithChain({storedEntry("A.TXT", bytesOf("new"))}), box.root).error, "");
    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "dest"});
    launch.onTerminal = true;
    wlxtest::LiveProcess child = wlxtest::startProcess(launch);
    ASSERT_TRUE(wlxtest::waitForOutput(child, "Overwrite it? [Y/N]:")) << child.out;
    // The key is read without Enter and echoed by the program itself.
    struct termios mode;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        ASSERT_EQ(tcgetattr(child.outputFd, &mode), 0);
    } while ((mode.c_lflag & ICANON) && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);

    ASSERT_EQ(write(child.inputFd, "\x03", 1), 1);
    ProcessResult ended = waitForEnd(child, 0, 30);
    EXPECT_FALSE(ended.timedOut) << "Ctrl-C did not end the run";
    EXPECT_EQ(ended.termSignal, SIGINT);
    ASSERT_EQ(tcgetattr(child.outputFd, &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    close(child.inputFd);
    close(child.outputFd);
    EXPECT_EQ(readBytes(box.dest + "/A.TXT"), bytesOf("old contents"));
    EXPECT_EQ(wlxtest::treePaths(box.dest), Files{"A.TXT"});
    removeSandbox(box);
}

}  // namespace
