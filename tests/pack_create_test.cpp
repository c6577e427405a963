// wlxpack create on threads and at levels, within its memory bounds, with
// its refusals and skips; list, test and bind facing files that are not
// archives; archive text shown safely. Real trees, the tool as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/memory_plan.h"
#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/sanitized.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::measuredRun;
using packtest::putFile;
using packtest::wlxpack;
using wlxtest::TempDir;

const time_t someTime = 1000000000;
const uint32_t unpackedLimit = 30081023;

std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text that packs, but not to nothing: words drawn at random.
std::string prose(size_t n, unsigned seed) {
    static const char* const words[] = {"archive ", "entry ", "header ", "the ", "of ", "packed ", "data\n",
                                        "stored ", "path ", "comment ", "DOS ", "a ", "name ", "8.3 ", "\t"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(n);
    return s;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A tree with text of several parse blocks, noise, small and empty files.
std::string mixedTree(const TempDir& tmp) {
    std::string src = tmp / "src";
    putFile(src + "/big.txt", prose(700000, 1), someTime);
    putFile(src + "/noise.bin", noise(300000, 2), someTime);
    putFile(src + "/empty", "", someTime);
    for (int i = 0; i < 12; ++i) {
        putFile(src + "/sub/f" + std::to_string(i) + ".txt", prose(500 + 3000 * static_cast<size_t>(i), 10 + i), someTime);
    }
    putFile(src + "/runs.dat", std::string(200000, 'x') + prose(5000, 3) + std::string(9000, '\0'), someTime);
    return src;
}

TEST(PackCreate, SameArchiveWhateverTheThreads) {
    TempDir tmp("pack");
    std::string src = mixedTree(tmp);
    struct Case {
        std::vector<std::string> options;
    };
    const Case cases[] = {{{"-1"}}, {{}}, {{"-9"}}, {{"--method", "11", "-4"}}, {{"--method", "10"}}, {{"--method", "2"}}};
    for (const Case& c : cases) {
        std::string one = tmp / "one.arc", eight = tmp / "eight.arc";
        auto a = wlxpack(with({"create", "-q", "-r", "--paths", "--archive-only", "-T", "1"}, with(c.options, {one, src})));
        auto b = wlxpack(with({"create", "-q", "-r", "--paths", "--archive-only", "--threads=8"}, with(c.options, {eight, src})));
        ASSERT_EQ(a.exitStatus, 0) << a.err;
        ASSERT_EQ(b.exitStatus, 0) << b.err;
        std::string bytes = wlxtest::readFile(one);
        EXPECT_TRUE(bytes == wlxtest::readFile(eight)) << (c.options.empty() ? "default" : c.options[0]);
        auto tested = wlxpack({"test", one});
        EXPECT_EQ(tested.exitStatus, 0) << tested.out;
        EXPECT_NE(tested.out.find("All 17 items OK."), std::string::npos) << tested.out;  // 16 files, 1 directory
    }
    // Levels trade time for size; auto stores what does not pack.
    auto sizeAt = [&](const std::string& level) {
        auto r = wlxpack({"create", "-q", "-r", "--archive-only", level, tmp / "l.arc", src});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        auto listed = wlxpack({"list", tmp / "l.arc"});
        for (const auto& row : packtest::listedEntries(listed.out)) {
            if (row[0] == "NOISE.BIN") {
                EXPECT_EQ(row[2], "stored") << level;
            }
        }
        return wlxtest::readFile(tmp / "l.arc").size();
    };
    size_t fastest = sizeAt("-1"), standard = sizeAt("-6"), smallest = sizeAt("-9");
    EXPECT_LE(smallest, standard);
    EXPECT_LE(standard, fastest);
}

TEST(PackCreate, PeakMemoryIsBoundedWhateverTheThreadsAndTheArchive) {
    if (wlxtest::sanitizedBuild) GTEST_SKIP() << "the sanitizer's own bookkeeping dominates the resident set";
    TempDir tmp("pack");
    // 100 MB stored: four files of 25 MB, copied from file to output.
    for (int i = 0; i < 4; ++i) {
        std::string path = tmp / ("stored/f" + std::to_string(i) + ".bin");
        putFile(path, noise(1 << 20, static_cast<unsigned>(i)), someTime);
        ASSERT_EQ(truncate(path.c_str(), 25 << 20), 0);
    }
    wlxtest::ProcessResult stored = measuredRun({"create", "-q", "-r", "--method", "2", tmp / "S.EXE", tmp / "stored"});
    EXPECT_EQ(stored.exitStatus, 0);
    EXPECT_LT(stored.peakKiB, 64 * 1024);
    EXPECT_GT(wlxtest::readFile(tmp / "S.EXE").size(), 100u << 20);

    // Method 11 on one thread: entries of the largest size an entry holds.
    putFile(tmp / "packed/a.txt", prose(30000000, 5), someTime);
    putFile(tmp / "packed/b.txt", prose(30000000, 6), someTime);
    wlxtest::ProcessResult packed = measuredRun({"create", "-q", "-r", "-T", "1", "--method", "11", tmp / "P.EXE", tmp / "packed"});
    EXPECT_EQ(packed.exitStatus, 0);
    EXPECT_LT(packed.peakKiB, 80 * 1024);

    // A file of eight such entries on many threads: the entries in flight
    // stay within the memory budget, however many threads there are, and
    // the archive is the one a single thread writes.
    {
        std::string text = prose(30000000, 7);
        putFile(tmp / "large/big.txt", "", someTime);
        FILE* f = std::fopen((tmp / "large/big.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    wlxtest::ProcessResult many = measuredRun({"create", "-q", "-1", "-T", "16", "--archive-only", tmp / "M.ARC", tmp / "large/big.txt"});
    EXPECT_EQ(many.exitStatus, 0);
    EXPECT_LT(many.peakKiB, 256 * 1024);
    wlxtest::ProcessResult one = measuredRun({"create", "-q", "-1", "-T", "1", "--archive-only", tmp / "O.ARC", tmp / "large/big.txt"});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_LT(one.peakKiB, 80 * 1024);
    EXPECT_TRUE(wlxtest::readFile(tmp / "M.ARC") == wlxtest::readFile(tmp / "O.ARC"));

    // test reads an entry piece by piece: here one whose header claims a
    // gigabyte of stored data (all zeros, so its CRC fails).
    wlxtest::TestEntry huge = wlxtest::storedEntry("HUGE.BIN", "");
    huge.packedSize = 1u << 30;
    huge.unpackedSize = unpackedLimit;
    wlxtest::Bytes head = wlxtest::headerBytes(huge);
    wlxtest::writeFile(tmp / "H.ARC", std::string(head.begin(), head.end()));
    ASSERT_EQ(truncate((tmp / "H.ARC").c_str(), (1ll << 30) + 29), 0);
    wlxtest::ProcessResult tested = measuredRun({"test", tmp / "H.ARC"});
    EXPECT_EQ(tested.exitStatus, 1);
    EXPECT_LT(tested.peakKiB, 64 * 1024);
}

// The default takes every core where memory allows, fewer threads rather
// than more than a quarter of the memory available; a number asked for is
// taken as it is, within the same budget.
TEST(PackCreate, ThreadsAndBudgetFollowTheAvailableMemory) {
    constexpr uint64_t MiB = uint64_t(1) << 20;
    struct Case {
        unsigned requested, cores;
        uint64_t available;
        unsigned threads;
        uint64_t budget;
    };
    const Case cases[] = {
        {0, 15, 23000 * MiB, 15, entryBudgetLimit},
        {0, 64, 2048 * MiB, 20, entryBudgetLimit},  // (512 - 192) / 16
        {0, 15, 256 * MiB, 1, 64 * MiB},
        {0, 15, 0, 15, entryBudgetLimit},  // unknown: as before
        {4, 15, 256 * MiB, 4, 64 * MiB},
        {32, 2, 23000 * MiB, 32, entryBudgetLimit},
    };
    for (const Case& c : cases) {
        PackingPlan plan = planPacking(c.requested, c.cores, c.available);
        EXPECT_EQ(plan.threads, c.threads) << c.requested << " " << c.cores << " " << c.available / MiB;
        EXPECT_EQ(plan.memoryBudget, c.budget) << c.requested << " " << c.cores << " " << c.available / MiB;
        // Beyond a single thread, the default plans within the quarter.
        if (c.requested == 0 && c.available != 0 && plan.threads > 1) {
            EXPECT_LE(plan.memoryBudget + plan.threads * memoryPerThread, c.available / 4);
        }
    }
}

// An OUTPUT of the user's own is left alone unless --force; one of ours is
// replaced in one step.
TEST(PackCreate, ForeignOutputIsRefusedOursReplaced) {
    TempDir tmp("pack");
    putFile(tmp / "in.txt", "contents", someTime);
    std::string out = tmp / "out/OUT.EXE";
    putFile(out, "my own notes", someTime);

    auto refused = wlxpack({"create", out, tmp / "in.txt"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("wlxpack: " + out + ": exists and is not an archive or a self-extractor; --force"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(wlxtest::readFile(out), "my own notes");
    auto bound = wlxpack({"bind", WLX_SOURCE_DIR "/tests/hooks/wlx_test_main.cpp", out});
    EXPECT_EQ(bound.exitStatus, 2);
    EXPECT_EQ(wlxtest::readFile(out), "my own notes");

    auto forced = wlxpack({"create", "--force", out, tmp / "in.txt"});
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_EQ(wlxpack({"test", out}).exitStatus, 0);

    // Ours now: replaced without asking, and a bare archive likewise.
    putFile(tmp / "in.txt", "other contents", someTime);
    auto again = wlxpack({"create", out, tmp / "in.txt"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(wlxtest::readFile(out).find("other contents"), std::string::npos);
    ASSERT_EQ(wlxpack({"create", "--archive-only", tmp / "out/A.ARC", tmp / "in.txt"}).exitStatus, 0);
    EXPECT_EQ(wlxpack({"create", "--archive-only", tmp / "out/A.ARC", tmp / "in.txt"}).exitStatus, 0);
    EXPECT_EQ(wlxtest::listTree(tmp / "out").size(), 2u);  // no temporary file left beside them
}

// Files that cannot be read are named and left out; the rest is packed.
TEST(PackCreate, UnreadableFilesAreSkippedWithAWarning) {
    TempDir tmp("pack");
    chmod(tmp.path.c_str(), 0755);
    std::string src = tmp / "src";
    putFile(src + "/a.txt", "kept", someTime);
    putFile(src + "/locked.txt", "secret", someTime);
    putFile(src + "/sub/b.txt", "kept too", someTime);
    chmod((src + "/locked.txt").c_str(), 0);
    ASSERT_EQ(symlink("nowhere", (src + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((src + "/fifo").c_str(), 0644), 0);
    wlxtest::makeDirectories(tmp / "out");
    chmod((tmp / "out").c_str(), 0777);

    // As root a mode of 0 does not stop reading: the run drops to nobody.
    // With -L the link is followed, and leads nowhere.
    std::vector<std::string> args = {"create", "-r", "-L", tmp / "out/T.EXE", src};
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    launch.args = args;
    launch.timeoutSeconds = 60;
    if (geteuid() == 0) {
        // The build may sit where only its owner may enter (a clone in a
        // private folder): nobody runs copies of the tools from here.
        std::string tools = tmp / "tools";
        wlxtest::makeDirectories(tools);
        chmod(tools.c_str(), 0755);
        for (auto [from, to] : {std::pair{WLXPACK_BIN, "/wlxpack"}, std::pair{WLX_BIN, "/wlx"}}) {
            putFile(tools + to, wlxtest::readFile(from), someTime);
            chmod((tools + to).c_str(), 0755);
        }
        for (std::string up = tmp.path; up.size() > 1; up = up.substr(0, std::max<size_t>(up.rfind('/'), 1))) {
            struct stat st {};
            if (stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
                GTEST_SKIP() << "nobody cannot enter " << up << " (TMPDIR)";
        }
        launch.program = "/usr/bin/setpriv";
        launch.args = with({"--reuid=65534", "--regid=65534", "--clear-groups", tools + "/wlxpack"}, args);
    }
    auto r = wlxtest::runProcess(launch);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("wlxpack: " + src + "/locked.txt: Permission denied; skipped\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wlxpack: " + src + "/dangling: No such file or directory; skipped\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wlxpack: " + src + "/fifo: not a regular file; skipped\n"), std::string::npos) << r.err;
    auto listed = wlxpack({"list", tmp / "out/T.EXE"});
    EXPECT_NE(listed.out.find("  a.txt\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  sub/b.txt\n"), std::string::npos) << listed.out;  // -r keeps the folders
    EXPECT_NE(listed.out.find("\n2 items, 12 bytes\n"), std::string::npos) << listed.out;
}

// An interrupt ends the run and takes the half-written file with it; an
// OUTPUT that was there stays as it was.
TEST(PackCreate, InterruptLeavesNoTemporaryFile) {
    TempDir tmp("pack");
    putFile(tmp / "in/big.txt", prose(30000000, 9), someTime);
    std::string out = tmp / "out";
    wlxtest::makeDirectories(out);
    ASSERT_EQ(wlxpack({"create", "-q", "--method", "2", out + "/OUT.EXE", tmp / "in/big.txt"}).exitStatus, 0);
    const std::string before = wlxtest::readFile(out + "/OUT.EXE");
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    launch.args = {"create", "-q", "-9", "-T", "1", out + "/OUT.EXE", tmp / "in/big.txt"};
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGALRM}) {
        wlxtest::LiveProcess child = wlxtest::startProcess(launch);
        // Once the temporary file is there, the run is interrupted.
        for (int i = 0; i < 2000 && wlxtest::treePaths(out).size() < 2; ++i) usleep(10000);
        EXPECT_EQ(wlxtest::treePaths(out).size(), 2u);
        wlxtest::ProcessResult r = wlxtest::finishProcess(child, sig, 60);
        EXPECT_EQ(r.termSignal, sig) << r.exitStatus << r.err;
        EXPECT_EQ(wlxtest::treePaths(out), std::vector<std::string>{"OUT.EXE"});
        EXPECT_TRUE(wlxtest::readFile(out + "/OUT.EXE") == before);
    }
}

// A file that vanishes after the walk is named and skipped as one the walk
// could not read, and the rest is written; one that grows is kept as the
// walk found it, with a warning.
TEST(PackCreate, FileThatVanishesOrGrowsDuringTheRunIsNamed) {
    TempDir tmp("pack");
    putFile(tmp / "in/a.txt", prose(4000000, 9), someTime);
    putFile(tmp / "in/m.txt", "grows", someTime);
    putFile(tmp / "in/z.txt", "gone soon", someTime);
    std::string out = tmp / "out";
    wlxtest::makeDirectories(out);
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    launch.args = {"create", "-r", "-9", "-T", "1", out + "/OUT.EXE", tmp / "in"};
    wlxtest::LiveProcess child = wlxtest::startProcess(launch);
    // The temporary file is made once the walk is done; the first entry
    // keeps the run busy while the second file goes.
    for (int i = 0; i < 2000 && wlxtest::treePaths(out).empty(); ++i) usleep(10000);
    ASSERT_EQ(unlink((tmp / "in/z.txt").c_str()), 0);
    wlxtest::writeFile(tmp / "in/m.txt", "grows longer");
    wlxtest::ProcessResult r = wlxtest::finishProcess(child, 0, 300);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "wlxpack: " + tmp / "in/m.txt" + ": changed as it was read\n" +
                    "wlxpack: " + tmp / "in/z.txt" + ": No such file or directory; skipped\n");
    auto listed = wlxpack({"list", out + "/OUT.EXE"});
    EXPECT_NE(listed.out.find("  m.txt\n2 items, 4000005 bytes\n"), std::string::npos) << listed.out;
}

TEST(PackCreate, QuietLeavesOnlyWarnings) {
    TempDir tmp("pack");
    putFile(tmp / "src/a long name.txt", "x", someTime);
    ASSERT_EQ(mkfifo((tmp / "src/fifo").c_str(), 0644), 0);
    auto loud = wlxpack({"create", "-r", tmp / "L.EXE", tmp / "src"});
    EXPECT_EQ(loud.exitStatus, 1);
    EXPECT_EQ(loud.err, "wlxpack: " + tmp / "src/fifo" + ": not a regular file; skipped\n" +
                        "wlxpack: note: 1 name shortened for DOS readers; -v lists them\n");
    auto listing = wlxpack({"create", "-rv", tmp / "V.EXE", tmp / "src"});
    EXPECT_NE(listing.err.find("note: " + tmp / "src/a long name.txt" + " is stored as ALONGNAM.TXT\n"), std::string::npos)
        << listing.err;
    auto quiet = wlxpack({"create", "-rq", tmp / "Q.EXE", tmp / "src"});
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.err, "wlxpack: " + tmp / "src/fifo" + ": not a regular file; skipped\n");
    EXPECT_EQ(quiet.out, "");
}

// A host name is any bytes: in a note or a warning its control characters
// show as '?', so that the name cannot drive the terminal.
TEST(PackCreate, MessagesNeverPassControlsOfHostNames) {
    TempDir tmp("pack");
    const std::string shown = "e?[2J?" "\xc3\xa9?";
    putFile(tmp / "src/e\x1b[2J\x07\xc3\xa9\xc2\x9b.txt", "x", someTime);
    ASSERT_EQ(mkfifo((tmp / "src/p\x1b]0;t\x07").c_str(), 0644), 0);
    auto made = wlxpack({"create", "-r", "-v", tmp / "C.EXE", tmp / "src"});
    EXPECT_EQ(made.exitStatus, 1) << made.err;
    for (char control : {'\x1b', '\x07', '\x9b'}) EXPECT_EQ(made.err.find(control), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("src/" + shown + ".txt is stored as "), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("src/p?]0;t?: not a regular file; skipped\n"), std::string::npos) << made.err;
    auto refused = wlxpack({"list", tmp / "src/p\x1b]0;t\x07"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
}

// Whatever is handed to list, test, bind or extract that is not an archive is named
// as such in one line, with status 2, soon, and nothing is written.
TEST(PackVerbs, NonArchivesAreRefusedSoonWithNothingWritten) {
    TempDir tmp("pack");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    wlxtest::writeFile(tmp / "zeros", "");
    ASSERT_EQ(truncate((tmp / "zeros").c_str(), 1ll << 30), 0);
    // A zip file of one stored file, as zip -0 writes it.
    const std::string zip(
        "PK\x03\x04\x0a\x00\x00\x00\x00\x00\x00`!\x14\xc2" "A$5\x03\x00\x00\x00\x03\x00\x00\x00\x05\x00\x00\x00"
        "a.txtabc"
        "PK\x01\x02\x1e\x03\x0a\x00\x00\x00\x00\x00\x00`!\x14\xc2" "A$5\x03\x00\x00\x00\x03\x00\x00\x00\x05\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa4\x81\x00\x00\x00\x00" "a.txt"
        "PK\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00" "3\x00\x00\x00&\x00\x00\x00\x00\x00",
        111);
    wlxtest::writeFile(tmp / "a.zip", zip);
    const std::string inputs[] = {"/dev/zero", tmp / "fifo", tmp.path, tmp / "zeros", "/bin/ls", tmp / "a.zip"};
    for (const std::string& input : inputs) {
        for (const char* verb : {"list", "test", "bind", "extract"}) {
            std::vector<std::string> args = {verb, input};
            if (std::string(verb) == "bind") args.push_back(tmp / "OUT.EXE");
            if (std::string(verb) == "extract") args.insert(args.end(), {"-d", tmp / "OUT"});
            wlxtest::ProcessLaunch launch;
            launch.program = WLXPACK_BIN;
            launch.args = args;
            launch.timeoutSeconds = 60;  // a hang guard, not a timing
            auto r = wlxtest::runProcess(launch);
            EXPECT_FALSE(r.timedOut) << verb << " " << input;
            EXPECT_EQ(r.exitStatus, 2) << verb << " " << input << ": " << r.err;
            EXPECT_EQ(r.err.rfind("wlxpack: " + input + ": ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "") << verb << " " << input;
        }
    }
    // Nothing beside the inputs: no OUTPUT, no temporary file.
    EXPECT_EQ(wlxtest::treePaths(tmp.path), (std::vector<std::string>{"a.zip", "fifo", "zeros"}));
}

// A comment file or an extractor that is a device or a FIFO is refused at
// once: /dev/zero never ends, a FIFO without a writer never begins.
TEST(PackVerbs, CommentFileAndStubMustBeRegularFiles) {
    TempDir tmp("pack");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    putFile(tmp / "in/a.txt", "a", someTime);
    ASSERT_EQ(wlxpack({"create", "-q", "--archive-only", tmp / "A.ARC", tmp / "in/a.txt"}).exitStatus, 0);
    for (const std::string& input : {std::string("/dev/zero"), tmp / "fifo"}) {
        const std::vector<std::string> runs[] = {
            {"create", "--comment-file", input, tmp / "OUT.EXE", tmp / "in/a.txt"},
            {"create", "--stub", input, tmp / "OUT.EXE", tmp / "in/a.txt"},
            {"bind", "--stub", input, tmp / "A.ARC", tmp / "OUT.EXE"},
        };
        for (const std::vector<std::string>& args : runs) {
            wlxtest::ProcessLaunch launch;
            launch.program = WLXPACK_BIN;
            launch.args = args;
            launch.timeoutSeconds = 60;  // a hang guard, not a timing
            auto r = wlxtest::runProcess(launch);
            EXPECT_FALSE(r.timedOut) << args[0] << " " << args[1] << " " << input;
            EXPECT_EQ(r.exitStatus, 2) << r.err;
            EXPECT_NE(r.err.find("wlxpack: " + input + ": not a regular file\n"), std::string::npos) << r.err;
            EXPECT_NE(access((tmp / "OUT.EXE").c_str(), F_OK), 0);
        }
    }
}

// Names and comments are archive bytes: shown as DOS characters in UTF-8,
// never as escape sequences, also into a pipe.
TEST(PackList, ArchiveTextIsShownAsDosCharactersAndNeverDrivesTheTerminal) {
    TempDir tmp("pack");
    wlxtest::TestEntry entry = wlxtest::storedEntry("X", "abc");
    wlxtest::setName(entry, "\x1b[2J\x90.T\x07");
    wlxtest::Bytes archive;
    wlxtest::appendEntry(archive, entry);
    wlxtest::appendEndMarker(archive);
    wlxtest::appendExt(archive, 1, 0, "caf\x82 \x1b]0;title\x07 line\r\nnext");
    wlxtest::appendExt(archive, 2, 1, "");
    wlxtest::appendChainEnd(archive);
    // The archive's own name is a host name, shown as the host's characters.
    const std::string path = tmp / "A\x1b]0;t\x07.ARC";
    wlxtest::writeFile(path, std::string(archive.begin(), archive.end()));

    auto listed = wlxpack({"list", path});
    // A name with control characters is refused by the extractors, and so
    // fails the listing.
    EXPECT_EQ(listed.exitStatus, 1) << listed.err;
    EXPECT_NE(listed.out.find("  (unsafe path)\n"), std::string::npos) << listed.out;
    for (char control : {'\x1b', '\x07', '\r'}) EXPECT_EQ(listed.out.find(control), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  caf\xc3\xa9 \xe2\x86\x90]0;title\xe2\x80\xa2 line\n  next\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\xe2\x86\x90[2J\xc3\x89.T\xe2\x80\xa2"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.rfind(tmp / "A?]0;t?.ARC: archive\n", 0), 0u) << listed.out;
    auto tested = wlxpack({"test", path});
    EXPECT_EQ(tested.out.find('\x1b'), std::string::npos) << tested.out;
}

TEST(PackCreate, NamesTakeCodePage437Capitals) {
    TempDir tmp("pack");
    putFile(tmp / "src/caf\xc3\xa9.txt", "1", someTime);
    putFile(tmp / "src/\xc3\xa0 la.txt", "2", someTime);
    auto made = wlxpack({"create", "-r", "--dos-only", "--archive-only", tmp / "N.ARC", tmp / "src"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.err.find("caf\xc3\xa9.txt is stored"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("\xc3\xa0 la.txt is stored as ALA.TXT"), std::string::npos) << made.err;
    std::string bytes = wlxtest::readFile(tmp / "N.ARC");
    EXPECT_NE(bytes.find(std::string("CAF\x90.TXT\0", 9)), std::string::npos);
    auto rows = packtest::listedEntries(wlxpack({"list", tmp / "N.ARC"}).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "CAF\xc3\x89.TXT");  // in byte order of the host names
    EXPECT_EQ(rows[1][0], "ALA.TXT");

    // With host records, list -v sets the Unix names in one column whatever
    // the 8.3 name's characters.
    ASSERT_EQ(wlxpack({"create", "-rq", tmp / "U.EXE", tmp / "src"}).exitStatus, 0);
    auto verbose = wlxpack({"list", "-v", tmp / "U.EXE"}).out;
    std::vector<size_t> columns;
    for (const char* name : {"caf\xc3\xa9.txt\n", "\xc3\xa0 la.txt\n"}) {
        size_t at = verbose.find(name);
        ASSERT_NE(at, std::string::npos) << verbose;
        size_t start = verbose.rfind('\n', at) + 1;
        columns.push_back(static_cast<size_t>(std::count_if(verbose.begin() + static_cast<long>(start),
                                                            verbose.begin() + static_cast<long>(at),
                                                            [](char c) { return (c & 0xC0) != 0x80; })));
    }
    EXPECT_EQ(columns[0], columns[1]) << verbose;
}

}  // namespace
