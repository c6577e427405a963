// Extraction with the entries decoded ahead on worker threads, against the
// same run with none: the self-extractor (WLX_TEST_WORKERS) and wlxpack
// extract (-T) print, ask, exit and leave behind exactly what they do
// sequentially, with a question answered in the middle of a tree, a damaged
// entry, ended input, a full disk, a split file, a pipe or a link at a name;
// an interrupt leaves no file behind the one it came at and nothing half
// written; and any number of workers makes the same tree.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using wlxtest::TempDir;
using Tree = std::map<std::string, wlxtest::TreeNode>;

constexpr int64_t when = 1600000001;

std::string text(int n, size_t size) {
    std::string s;
    while (s.size() < size) s += "line " + std::to_string(n) + " of entry " + std::to_string(s.size()) + "\n";
    s.resize(size);
    return s;
}

struct Outcome {
    std::string out;
    int status;
    Tree tree;
    bool operator==(const Outcome&) const = default;
};

// NAME=value or a path piece, joined without the temporaries that GCC 12
// warns about falsely.
std::string joined(const char* first, const char* second) {
    std::string s = first;
    s += second;
    return s;
}

// A0.TXT to A9.TXT.
std::string entryName(int i) {
    std::string s = "A";
    s += static_cast<char>('0' + i);
    s += ".TXT";
    return s;
}

// The output, the status and the tree; a folder's or a pipe's time is when
// the run or the test made it.
std::string visible(const Outcome& o) {
    Tree tree = o.tree;
    for (auto& [path, node] : tree) {
        if (node.type != 'f') node.mtime = 0;
    }
    return o.out + "\nstatus " + std::to_string(o.status) + "\n" + wlxtest::describe(tree);
}

// One case: an archive, what stands in the working folder before, the
// switches and keys; run by the self-extractor with `workers`.
struct Case {
    const char* title;
    std::function<wlxtest::Bytes()> archive;
    std::function<void(const std::string& work)> before;
    std::vector<std::string> args;
    std::string keys;
    long long fileSizeLimit = -1;
    std::function<void(const Outcome&)> check;
};

Outcome runCase(const Case& c, const char* workers) {
    TempDir tmp("wlx-ahead");
    wlxtest::BoundArchive bound = wlxtest::bindArchive(c.archive(), tmp.path);
    EXPECT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    wlxtest::makeDirectories(work);
    if (c.before) c.before(work);
    wlxtest::ProcessLaunch launch;
    launch.program = bound.exe;
    launch.args = c.args;
    launch.cwd = work;
    launch.input = c.keys;
    launch.env = {joined("WLX_TEST_WORKERS=", workers)};
    launch.fileSizeLimit = c.fileSizeLimit;
    wlxtest::ProcessResult r = wlxtest::runProcess(launch);
    EXPECT_FALSE(r.timedOut) << c.title;
    return Outcome{r.out, r.exitStatus, wlxtest::snapshotTree(work)};
}

// Ten stored and packed entries, A0.TXT to A9.TXT.
wlxtest::Bytes tenEntries(int damaged = -1) {
    std::vector<wlxtest::TestEntry> entries;
    for (int i = 0; i < 10; ++i) {
        wlxtest::TestEntry e = wlxtest::storedEntry(entryName(i), text(i, 300 + 100 * i));
        if (i == damaged) e.crc ^= 1;
        entries.push_back(e);
    }
    return wlxtest::archiveOf(entries);
}

void existing(const std::string& work, std::vector<int> which) {
    for (int i : which) packtest::putFile(work + "/" + entryName(i), "old " + std::to_string(i), when);
}

std::string of(const Outcome& o, const std::string& name) {
    auto at = o.tree.find(name);
    return at == o.tree.end() ? "<missing>" : at->second.content;
}

const Case cases[] = {
    {"questions_answered_yes_and_no_in_the_middle",
     [] { return tenEntries(); }, [](const std::string& w) { existing(w, {3, 6}); }, {}, "YN",
     -1,
     [](const Outcome& o) {
         EXPECT_EQ(of(o, "A3.TXT"), text(3, 600));
         EXPECT_EQ(of(o, "A6.TXT"), "old 6");
         EXPECT_EQ(of(o, "A9.TXT"), text(9, 1200));
         EXPECT_EQ(o.status, 0);
     }},
    {"a_damaged_entry_in_the_middle",
     [] { return tenEntries(4); }, nullptr, {}, "", -1,
     [](const Outcome& o) {
         EXPECT_EQ(of(o, "A4.TXT"), "<missing>");
         EXPECT_EQ(of(o, "A5.TXT"), text(5, 800));
         EXPECT_NE(o.out.find("CRC mismatch, file damaged."), std::string::npos);
         EXPECT_EQ(o.status, 1);
     }},
    {"input_that_ends_at_a_question",
     [] { return tenEntries(); }, [](const std::string& w) { existing(w, {2, 7}); }, {}, "", -1,
     [](const Outcome& o) { EXPECT_EQ(of(o, "A7.TXT"), "old 7"); }},
    {"a_full_disk_in_the_middle",
     [] {
         std::vector<wlxtest::TestEntry> entries;
         for (int i = 0; i < 8; ++i) {
             entries.push_back(wlxtest::storedEntry(entryName(i), text(i, i == 4 ? 5000 : 200)));
         }
         return wlxtest::archiveOf(entries);
     },
     nullptr, {}, "", 1000,
     [](const Outcome& o) {
         EXPECT_EQ(o.status, 7);
         EXPECT_NE(o.out.find("Disk full or write error"), std::string::npos);
         EXPECT_EQ(of(o, "A3.TXT"), text(3, 200));
         EXPECT_EQ(of(o, "A4.TXT"), "<missing>");
         EXPECT_EQ(of(o, "A5.TXT"), "<missing>");
     }},
    {"a_split_file_among_others",
     [] {
         std::string big = text(1, 5000) + text(2, 5000) + "end";
         wlxtest::HandArchive a;
         a.add(wlxtest::storedEntry("ONE.TXT", "one"), {wlxtest::fileRecord("d/one.txt", "one", 0644, when)});
         a.add(wlxtest::storedEntry("BIG.001", big.substr(0, 5000)),
               {wlxtest::fileRecord("d/big.bin", big, 0640, when, 7, 5000)});
         a.add(wlxtest::storedEntry("BIG.002", big.substr(5000, 5000)));
         a.add(wlxtest::storedEntry("BIG.003", big.substr(10000)));
         a.add(wlxtest::storedEntry("TWO.TXT", "two"), {wlxtest::fileRecord("d/two.txt", "two", 0600, when)});
         return a.bytes();
     },
     nullptr, {"/P"}, "", -1,
     [](const Outcome& o) {
         EXPECT_EQ(of(o, "d/big.bin"), text(1, 5000) + text(2, 5000) + "end");
         EXPECT_EQ(of(o, "d/two.txt"), "two");
         EXPECT_EQ(o.status, 0);
     }},
    {"a_pipe_at_a_name",
     [] { return tenEntries(); }, [](const std::string& w) { mkfifo((w + "/A5.TXT").c_str(), 0644); }, {"/W"}, "",
     -1,
     [](const Outcome& o) {
         EXPECT_EQ(o.tree.at("A5.TXT").type, '?');
         EXPECT_EQ(of(o, "A6.TXT"), text(6, 900));
     }},
    {"a_link_at_a_name",
     [] { return tenEntries(); },
     [](const std::string& w) {
         packtest::putFile(w + "/../target", "the link's target", when);
         symlink("../target", (w + "/A5.TXT").c_str());
     },
     {"/W"}, "", -1,
     [](const Outcome& o) {
         EXPECT_EQ(o.tree.at("A5.TXT").type, 'f');
         EXPECT_EQ(of(o, "A5.TXT"), text(5, 800));
     }},
};

class AheadCases : public ::testing::TestWithParam<Case> {};

TEST_P(AheadCases, FourWorkersDoWhatTheSequentialRunDoes) {
    const Case& c = GetParam();
    Outcome alone = runCase(c, "1");
    Outcome ahead = runCase(c, "4");
    EXPECT_EQ(visible(ahead), visible(alone));
    // No temporary is left in any folder.
    for (const auto& [path, node] : ahead.tree) EXPECT_EQ(path.find(".~"), std::string::npos) << path;
    c.check(ahead);
}

INSTANTIATE_TEST_SUITE_P(Table, AheadCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.title); });

// A source tree of many small files and a few large ones in folders (one
// large enough for its hash to be taken on a thread aside), packed by
// wlxpack with host records, by its default method or as `method` says.
std::string packedTree(const TempDir& tmp, Tree& source, const char* method = nullptr) {
    std::string src = tmp / "src";
    for (int i = 0; i < 120; ++i) {
        std::string name = src + "/D" + std::to_string(i % 6) + "/f" + std::to_string(i) + ".txt";
        size_t size = i == 47 ? 1500000 : i % 40 == 7 ? 300000 : static_cast<size_t>(i * 37 % 900);
        packtest::putFile(name, text(i, size), when);
    }
    source = wlxtest::snapshotTree(src);
    std::string exe = tmp / (method != nullptr ? "TREE" + std::string(method) + ".EXE" : "TREE.EXE");
    std::vector<std::string> args = {"create", "-q", "-r", "--stub", WLX_TEST_BIN, exe, "."};
    if (method != nullptr) args.insert(args.begin() + 1, {"--method", method});
    wlxtest::ProcessResult made = packtest::wlxpack(args, src);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return exe;
}

TEST(ExtractionAhead, AnyNumberOfWorkersMakesTheSameTree) {
    for (const char* method : {static_cast<const char*>(nullptr), "2"}) {
        SCOPED_TRACE(method != nullptr ? method : "default");
        TempDir tmp("wlx-ahead");
        Tree source;
        std::string exe = packedTree(tmp, source, method);
        std::string shown;
        for (const char* workers : {"1", "2", "3", "8"}) {
            std::string work = tmp / joined("w", workers);
            wlxtest::makeDirectories(work);
            wlxtest::ProcessLaunch launch;
            launch.program = exe;
            launch.args = {"/N"};
            launch.cwd = work;
            launch.env = {joined("WLX_TEST_WORKERS=", workers)};
            wlxtest::ProcessResult r = wlxtest::runProcess(launch);
            EXPECT_EQ(r.exitStatus, 0) << r.out;
            if (shown.empty()) shown = r.out;
            EXPECT_EQ(r.out, shown) << workers;
            EXPECT_TRUE(wlxtest::snapshotTree(work) == source) << workers;
        }
        for (const char* threads : {"1", "2", "8"}) {
            std::string dest = tmp / joined("x", threads);
            wlxtest::ProcessResult r = packtest::wlxpack({"extract", "-T", threads, exe, "-d", dest});
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_TRUE(wlxtest::snapshotTree(dest) == source) << threads;
        }
    }
}

TEST(ExtractionAhead, WlxpackAsksAndReportsInArchiveOrder) {
    TempDir tmp("wlx-ahead");
    Tree source;
    std::string exe = packedTree(tmp, source);
    std::vector<std::string> outputs;
    for (const char* threads : {"1", "6"}) {
        std::string dest = tmp / joined("x", threads);
        packtest::putFile(dest + "/D2/f8.txt", "kept", when);
        packtest::putFile(dest + "/D3/f15.txt", "kept", when);
        wlxtest::ProcessResult r = packtest::wlxpack({"extract", "-n", "-T", threads, exe, "-d", dest});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        outputs.push_back(r.out + r.err);
        EXPECT_EQ(wlxtest::readFile(dest + "/D2/f8.txt"), "kept");
        EXPECT_EQ(wlxtest::readFile(dest + "/D3/f9.txt"), text(9, 9 * 37 % 900));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(packtest::wlxpack({"extract", "-T", "x", exe}).exitStatus, 2);
}


// The self-extractor stopped by an interrupt while it asks about the fifth
// file: the workers have decoded the files behind it, yet none of them is
// there, nor anything half written.
TEST(ExtractionAhead, AnInterruptLeavesNothingBehindTheEntryItCameAt) {
    TempDir tmp("wlx-ahead");
    wlxtest::BoundArchive bound = wlxtest::bindArchive(tenEntries(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    wlxtest::makeDirectories(work);
    existing(work, {4});
    wlxtest::ProcessLaunch launch;
    launch.program = bound.exe;
    launch.cwd = work;
    launch.env = {"WLX_TEST_WORKERS=4"};
    wlxtest::LiveProcess child = wlxtest::startProcess(launch);
    EXPECT_TRUE(wlxtest::waitForOutput(child, "exists.  Overwrite it?", 10)) << child.out << child.err;
    usleep(100000);  // the workers have long finished the five files behind
    // The question's input stays open, so that only the signal ends the run.
    // The thread sanitizer holds a handler back while its thread waits in a
    // read: after 3 s the run is killed outright, which must leave nothing
    // either.
    int keys = dup(child.inputFd);
    wlxtest::ProcessResult r = wlxtest::finishProcess(child, SIGINT, 3);
    close(keys);
    EXPECT_TRUE(r.timedOut || r.termSignal != 0 || r.exitStatus > 0) << r.exitStatus;
    Tree left = wlxtest::snapshotTree(work);
    EXPECT_EQ(left.size(), 5u) << wlxtest::describe(left);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(of(Outcome{"", 0, left}, entryName(i)), text(i, 300 + 100 * i));
    EXPECT_EQ(of(Outcome{"", 0, left}, "A4.TXT"), "old 4");
}

}  // namespace
