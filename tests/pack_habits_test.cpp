// wlxpack create as zip and tar users take it: folders kept under -r (and
// flattened with -j), names from a list or standard input, --exclude, UTF-8
// comments stored as code page 437, quiet success, and output that reaches
// the disk before it takes its name. Real trees, the tool as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::putFile;
using packtest::wlxpack;
using wlxtest::TempDir;

const time_t someTime = 1000000000;

// The Unix names that list shows, in its order.
std::vector<std::string> listedNames(const std::string& archive) {
    auto listed = wlxpack({"list", archive});
    std::vector<std::string> names;
    size_t at = listed.out.find("Name\n");
    if (at == std::string::npos) return {"<no listing>: " + listed.out + listed.err};
    for (size_t line = at + 5; line < listed.out.size();) {
        size_t end = listed.out.find('\n', line);
        std::string row = listed.out.substr(line, end - line);
        line = end + 1;
        if (row.find(" items, ") != std::string::npos || row.find(" item, ") != std::string::npos) break;
        names.push_back(row.substr(row.rfind("  ") + 2));
    }
    return names;
}

std::string sampleTree(const TempDir& tmp) {
    std::string src = tmp / "src";
    putFile(src + "/a.txt", "a", someTime);
    putFile(src + "/sub/b.txt", "b", someTime);
    putFile(src + "/sub/deeper/c.o", "c", someTime);
    putFile(src + "/build/d.txt", "d", someTime);
    putFile(src + "/e.o", "e", someTime);
    return src;
}

TEST(PackHabits, RecursiveKeepsTheFoldersJunkPathsFlattens) {
    TempDir tmp("pack");
    std::string src = sampleTree(tmp);
    ASSERT_EQ(wlxpack({"create", "-q", "-r", tmp / "K.EXE", src}).exitStatus, 0);
    EXPECT_EQ(listedNames(tmp / "K.EXE"), (std::vector<std::string>{"a.txt", "build/d.txt", "e.o", "sub/b.txt",
                                                                      "sub/deeper/c.o", "build/", "sub/deeper/", "sub/"}));
    // The extractor's /P rebuilds the tree from the stored paths.
    wlxtest::makeDirectories(tmp / "out");
    auto run = packtest::runExe(tmp / "K.EXE", {"/P", "/N"}, tmp / "out");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(wlxtest::readFile(tmp / "out/sub/deeper/c.o"), "c");

    auto flat = wlxpack({"create", "-q", "-rj", tmp / "J.EXE", src});
    ASSERT_EQ(flat.exitStatus, 0) << flat.err;
    EXPECT_EQ(listedNames(tmp / "J.EXE"), (std::vector<std::string>{"a.txt", "d.txt", "e.o", "b.txt", "c.o"}));
    ASSERT_EQ(wlxpack({"create", "-q", "-r", "--junk-paths", "--archive-only", tmp / "J2.ARC", src}).exitStatus, 0);
    EXPECT_EQ(listedNames(tmp / "J2.ARC"), listedNames(tmp / "J.EXE"));
}

// A tree deeper than the walk keeps directories open for is walked whole.
TEST(PackHabits, DeepTreeIsWalkedToTheBottom) {
    TempDir tmp("pack");
    std::string deep = "src";
    for (int i = 0; i < 100; ++i) deep += "/d";
    putFile(tmp / (deep + "/bottom.txt"), "deep", someTime);
    putFile(tmp / "src/top.txt", "top", someTime);
    auto made = wlxpack({"create", "-q", "-r", "--archive-only", tmp / "D.ARC", tmp / "src"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::vector<std::string> names = listedNames(tmp / "D.ARC");
    ASSERT_EQ(names.size(), 102u);
    EXPECT_EQ(names[0], deep.substr(4) + "/bottom.txt");
    EXPECT_EQ(names[1], "top.txt");
}

// A tree flattened onto itself clashes at every name, its links' as its
// files': the first few clashes are named, the rest counted, and nothing is
// written.
TEST(PackHabits, DuplicateNamesAreShownAFewAndCounted) {
    TempDir tmp("pack");
    for (int d = 0; d < 3; ++d) {
        for (int f = 0; f < 20; ++f) putFile(tmp / ("src/d" + std::to_string(d) + "/f" + std::to_string(f)), "x", someTime);
        for (int l = 0; l < 10; ++l) {
            ASSERT_EQ(symlink("f0", (tmp / ("src/d" + std::to_string(d) + "/l" + std::to_string(l))).c_str()), 0);
        }
    }
    auto r = wlxpack({"create", "-r", "-j", tmp / "D.EXE", tmp / "src"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 7) << r.err;  // five clashes, the count, "not written"
    EXPECT_NE(r.err.find("wlxpack: 55 more duplicate names (60 in all)\n"), std::string::npos) << r.err;
    EXPECT_NE(access((tmp / "D.EXE").c_str(), F_OK), 0);
}

TEST(PackHabits, NamesFromAListOrStandardInput) {
    TempDir tmp("pack");
    std::string src = sampleTree(tmp);
    struct Case {
        std::vector<std::string> options;
        std::string input;  // standard input
        std::vector<std::string> listed;
        std::vector<std::string> arguments = {};  // after OUTPUT
    };
    wlxtest::writeFile(tmp / "names", "a.txt\n\nsub/b.txt\n");
    const Case cases[] = {
        {{"-@"}, "a.txt\nsub/b.txt\n", {"a.txt", "b.txt"}},
        {{"--files-from", "-"}, "e.o\nsub", {"e.o", "b.txt", "deeper/c.o", "deeper/"}},  // -r: below the argument
        {{"--files-from=" + tmp / "names"}, "", {"a.txt", "b.txt"}},
        {{"--null", "-@"}, std::string("a.txt\0sub/b.txt\0", 16), {"a.txt", "b.txt"}},
        {{"-@"}, "e.o\n", {"d.txt", "e.o"}, {"build/d.txt"}},  // the arguments first
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"create", "-q", "-r", "--archive-only"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(tmp / "L.ARC");
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        auto r = wlxpack(args, src, c.input);
        ASSERT_EQ(r.exitStatus, 0) << c.options[0] << ": " << r.err;
        EXPECT_EQ(listedNames(tmp / "L.ARC"), c.listed) << c.options[0];
    }
    // A name that is not there is skipped as an argument would be; a list
    // that cannot be read refuses the run.
    auto missing = wlxpack({"create", "-q", "-@", tmp / "M.ARC"}, src, "a.txt\nnone.txt\n");
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err, "wlxpack: none.txt: No such file or directory; skipped\n");
    auto unreadable = wlxpack({"create", "--files-from", tmp / "nothing", tmp / "N.ARC"});
    EXPECT_EQ(unreadable.exitStatus, 2);
    EXPECT_NE(unreadable.err.find("wlxpack: " + tmp / "nothing" + ": No such file or directory\n"), std::string::npos);
    auto device = wlxpack({"create", "--files-from", "/dev/zero", tmp / "N.ARC"});
    EXPECT_EQ(device.exitStatus, 2);
    EXPECT_NE(device.err.find("/dev/zero: not a regular file or a pipe\n"), std::string::npos) << device.err;
    EXPECT_NE(access((tmp / "N.ARC").c_str(), F_OK), 0);
}

TEST(PackHabits, ExcludeTakesWildcardsOnThePathBelowTheArgument) {
    TempDir tmp("pack");
    std::string src = sampleTree(tmp);
    struct Case {
        std::vector<std::string> excludes;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"*.o"}, {"a.txt", "build/d.txt", "sub/b.txt", "build/", "sub/deeper/", "sub/"}},
        {{"build"}, {"a.txt", "e.o", "sub/b.txt", "sub/deeper/c.o", "sub/deeper/", "sub/"}},  // a folder and all in it
        {{"deeper/c.?", "[ab].txt"}, {"build/d.txt", "e.o", "sub/deeper/", "sub/", "build/"}},
        {{"sub/*"}, {"a.txt", "build/d.txt", "e.o", "build/", "sub/"}},
        {{"src"}, {}},  // the argument itself, by its name
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"create", "-q", "-r", "--archive-only"};
        for (const std::string& e : c.excludes) args.insert(args.end(), {"--exclude", e});
        args.insert(args.end(), {tmp / "X.ARC", src});
        auto r = wlxpack(args);
        if (c.listed.empty()) {
            EXPECT_EQ(r.exitStatus, 2) << r.err;
            EXPECT_NE(r.err.find("nothing to pack"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.exitStatus, 0) << c.excludes[0] << ": " << r.err;
        std::vector<std::string> names = listedNames(tmp / "X.ARC"), want = c.listed;
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << c.excludes[0];
    }
}

// A comment is taken as UTF-8 and stored as the code page 437 bytes the
// extractor prints; list shows them as UTF-8 again.
TEST(PackHabits, CommentsAreStoredAsCodePage437) {
    TempDir tmp("pack");
    putFile(tmp / "a.txt", "a", someTime);
    const std::string comment = "Caf\xc3\xa9 \xe2\x99\xa5 \xc2\xbd\xe2\x96\x92 \xcf\x80\xe2\x89\x88" "3";
    auto made = wlxpack({"create", "--archive-only", "--comment", comment, "--entry-comment", "a.txt=\xc3\xbc" "ber",
                         tmp / "C.ARC", tmp / "a.txt"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string bytes = wlxtest::readFile(tmp / "C.ARC");
    EXPECT_NE(bytes.find("Caf\x82 \x03 \xab\xb1 \xe3\xf7" "3"), std::string::npos);
    EXPECT_NE(bytes.find("\x81" "ber"), std::string::npos);
    auto listed = wlxpack({"list", tmp / "C.ARC"});
    EXPECT_NE(listed.out.find("Archive comment:\n  " + comment + "\n"), std::string::npos) << listed.out;
    // The control bytes the console acts on stay out of reach of a symbol.
    auto bell = wlxpack({"create", "--archive-only", "--comment", "\xe2\x80\xa2", tmp / "B.ARC", tmp / "a.txt"});
    EXPECT_EQ(bell.exitStatus, 2);
    EXPECT_NE(bell.err.find("(U+2022) is not in code page 437"), std::string::npos) << bell.err;
}

// The output named among the inputs is not packed into itself, and says so,
// on the first run (when it is not there yet) as on a rerun.
TEST(PackHabits, OutputAmongTheInputsIsSkippedWithANote) {
    TempDir tmp("pack");
    putFile(tmp / "y.txt", "y", someTime);
    auto first = wlxpack({"create", tmp / "O.EXE", tmp / "./O.EXE", tmp / "y.txt"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err, "wlxpack: note: " + tmp / "./O.EXE" + ": is the output; skipped\n");
    EXPECT_EQ(listedNames(tmp / "O.EXE"), std::vector<std::string>{"y.txt"});
    auto again = wlxpack({"create", tmp / "O.EXE", tmp / "O.EXE", tmp / "y.txt"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.err, "wlxpack: note: " + tmp / "O.EXE" + ": is the output; skipped\n");
    EXPECT_EQ(listedNames(tmp / "O.EXE"), std::vector<std::string>{"y.txt"});
    auto quiet = wlxpack({"create", "-q", tmp / "O.EXE", tmp / "O.EXE", tmp / "y.txt"});
    EXPECT_EQ(quiet.err, "");
}

// create and bind flush their output to the disk before the rename that
// puts it in place, and the directory after it.
TEST(PackHabits, OutputIsSyncedBeforeItIsRenamedIntoPlace) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    TempDir tmp("pack");
    putFile(tmp / "a.txt", "a", someTime);
    ASSERT_EQ(wlxpack({"create", "-q", "--archive-only", tmp / "A.ARC", tmp / "a.txt"}).exitStatus, 0);
    const std::vector<std::string> runs[] = {
        {"create", "-q", tmp / "C.EXE", tmp / "a.txt"},
        {"bind", tmp / "A.ARC", tmp / "B.EXE"},
    };
    for (const std::vector<std::string>& run : runs) {
        wlxtest::ProcessLaunch launch;
        launch.program = "/usr/bin/strace";
        launch.args = {"-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", tmp / "trace", WLXPACK_BIN};
        launch.args.insert(launch.args.end(), run.begin(), run.end());
        launch.timeoutSeconds = 120;
        launch.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check cannot work under ptrace
        auto r = wlxtest::runProcess(launch);
        ASSERT_EQ(r.exitStatus, 0) << run[0] << ": " << r.err;
        std::string trace = wlxtest::readFile(tmp / "trace");
        size_t synced = trace.find("fsync("), renamed = trace.find("rename");
        ASSERT_NE(renamed, std::string::npos) << trace;
        EXPECT_LT(synced, renamed) << run[0] << ":\n" << trace;
        EXPECT_NE(trace.find("fsync(", renamed), std::string::npos) << run[0] << ": the directory\n" << trace;
    }
}

// test -q and list -q show only what failed and the summary; list and
// extract take NAMEs as paths or as shell patterns, quoted as for tar.
TEST(PackHabits, QuietReviewsAndWildcardNames) {
    TempDir tmp("pack");
    std::string src = sampleTree(tmp);
    ASSERT_EQ(wlxpack({"create", "-q", "-r", "--method", "2", "--archive-only", tmp / "A.ARC", src}).exitStatus, 0);
    auto quiet = wlxpack({"test", "-q", tmp / "A.ARC"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out, "All 8 items OK.\n");
    auto listed = wlxpack({"list", "--quiet", tmp / "A.ARC"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out, tmp / "A.ARC" + ": archive\n8 items, 5 bytes\n");

    // A damaged entry: test -q names it alone.
    std::string bytes = wlxtest::readFile(tmp / "A.ARC");
    size_t at = bytes.find(std::string("E.O\0", 4));
    ASSERT_NE(at, std::string::npos);
    bytes[at - 2 + 29] = 'X';  // e.o's one byte of data
    wlxtest::writeFile(tmp / "B.ARC", bytes);
    auto failed = wlxpack({"test", "-q", tmp / "B.ARC"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.out.rfind("FAILED  e.o: ", 0), 0u) << failed.out;
    EXPECT_NE(failed.out.find("\n1 of 8 items failed.\n"), std::string::npos) << failed.out;
    EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 2) << failed.out;

    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"*.o"}, {"e.o", "sub/deeper/c.o"}},
        {{"sub/*.txt", "a.?xt"}, {"a.txt", "sub/b.txt"}},
        {{"b*"}, {"build/d.txt", "build/"}},  // a directory matched brings what is in it
        {{"sub/deeper"}, {"sub/deeper/c.o", "sub/deeper/"}},
        {{"sub/deeper//"}, {"sub/deeper/c.o", "sub/deeper/"}},  // a NAME's trailing slashes are not part of it
        {{"[ae].*"}, {"a.txt", "e.o"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"list", tmp / "A.ARC"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        auto r = wlxpack(args);
        EXPECT_EQ(r.exitStatus, 0) << c.names[0] << ": " << r.err;
        std::vector<std::string> names;
        for (size_t line = r.out.find("Name\n") + 5; line < r.out.size();) {
            size_t end = r.out.find('\n', line);
            std::string row = r.out.substr(line, end - line);
            line = end + 1;
            if (row.find(" item") != std::string::npos && row.find("  ") == std::string::npos) break;
            names.push_back(row.substr(row.rfind("  ") + 2));
        }
        EXPECT_EQ(names, c.listed) << c.names[0] << "\n" << r.out;

        TempDir out("packnames");
        std::vector<std::string> extract = {"extract", "-q", tmp / "A.ARC", "-d", out.path};
        extract.insert(extract.end(), c.names.begin(), c.names.end());
        auto x = wlxpack(extract);
        EXPECT_EQ(x.exitStatus, 0) << c.names[0] << ": " << x.err;
        // The same files, and no others (their folders come with them).
        std::vector<std::string> files, wanted;
        for (const auto& [path, contents] : wlxtest::listTree(out.path)) {
            if (path.back() != '/') files.push_back(path);
        }
        for (const std::string& name : c.listed) {
            if (name.back() != '/') wanted.push_back(name);
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(files, wanted) << c.names[0];
    }
    // A pattern that matches nothing is named, in both.
    auto none = wlxpack({"list", tmp / "A.ARC", "*.none"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.err.find("*.none: not in the archive"), std::string::npos) << none.err;
    TempDir out("packnames");
    auto noneOut = wlxpack({"extract", tmp / "A.ARC", "-d", out.path, "*.none"});
    EXPECT_EQ(noneOut.exitStatus, 1);
    EXPECT_NE(noneOut.err.find("*.none: not in the archive"), std::string::npos) << noneOut.err;
}

}  // namespace
