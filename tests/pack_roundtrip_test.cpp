// wlxpack create, list and test, and the self-extractors it makes, as real
// processes on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sys/stat.h>

#include "archive/records.h"
#include "pack/bind.h"
#include "tests/support/bound_archive.h"
#include "tests/support/crc16_of.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::putFile;
using packtest::runExe;
using packtest::wlxpack;
using wlxtest::TempDir;

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string repetitive(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of a text that repeats itself\n";
    return s.substr(0, n);
}

// A small tree of real files: text, incompressible bytes, an empty file, a
// long name, nested directories, and times that need the two-second rounding.
struct Fixture {
    std::string dir;
    struct File {
        std::string host;      // relative to dir
        std::string restored;  // the path the self-extractor writes with /P
        std::string contents;
        time_t mtime;
    };
    std::vector<File> files;
};

Fixture makeTree(const TempDir& tmp) {
    Fixture f;
    f.dir = tmp / "src";
    // In the order the walk meets them: names in byte order, directories among files.
    f.files = {
        {"docs/A Long File Name.markdown", "DOCS/ALONGFIL.MAR", repetitive(3000) + "end", wlxtest::localTimeAt(2010, 7, 8, 9, 10, 12)},
        {"docs/deep/abc", "DOCS/DEEP/ABC", "abc", wlxtest::localTimeAt(2020, 1, 1, 0, 0, 0)},
        {"docs/deep/noise.bin", "DOCS/DEEP/NOISE.BIN", randomBytes(20000, 7), wlxtest::localTimeAt(1985, 5, 5, 5, 5, 5)},
        {"empty.dat", "EMPTY.DAT", "", wlxtest::localTimeAt(1999, 12, 31, 23, 59, 58)},
        {"notes.txt", "NOTES.TXT", repetitive(70000), wlxtest::localTimeAt(2001, 2, 3, 4, 5, 7)},
    };
    for (const auto& file : f.files) putFile(f.dir + "/" + file.host, file.contents, file.mtime);
    return f;
}

std::string flat(const std::string& restored) { return restored.substr(restored.find_last_of('/') + 1); }

// Every file of the tree comes back with its contents and its time.
void expectRestored(const Fixture& f, const std::string& dest, bool withPaths) {
    std::map<std::string, std::string> tree = wlxtest::listTree(dest);
    size_t fileCount = 0;
    for (const auto& [path, contents] : tree) fileCount += contents != "<dir>";
    EXPECT_EQ(fileCount, f.files.size());
    for (const auto& file : f.files) {
        std::string path = withPaths ? file.restored : flat(file.restored);
        ASSERT_TRUE(tree.count(path)) << path;
        EXPECT_TRUE(tree[path] == file.contents) << path;
        // DOS keeps the time to two seconds.
        EXPECT_EQ(wlxtest::modifiedTime(dest + "/" + path), file.mtime - file.mtime % 2) << path;
    }
}

class PackRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(PackRoundTrip, SelfExtractorRestoresTreeListAndTestAgree) {
    TempDir tmp("pack");
    Fixture f = makeTree(tmp);
    std::string exe = tmp / "TREE.EXE";
    // The 8.3 tree that any DOS reader gives: no host records.
    auto made = wlxpack({"create", "--dos-only", "-r", "--paths", "--method", GetParam(), exe, f.dir});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_NE(made.err.find("docs/A Long File Name.markdown is stored as ALONGFIL.MAR"), std::string::npos) << made.err;

    // With /P the tree comes back; without it every file lands in the destination.
    wlxtest::makeDirectories(tmp / "withP");
    auto run = runExe(exe, {"/P", "OUT"}, tmp / "withP");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    expectRestored(f, tmp / "withP/OUT", true);
    wlxtest::makeDirectories(tmp / "flat");
    run = runExe(exe, {}, tmp / "flat");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    expectRestored(f, tmp / "flat", false);

    auto listed = wlxpack({"list", exe});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto rows = packtest::listedEntries(listed.out);
    ASSERT_EQ(rows.size(), f.files.size()) << listed.out;
    std::string method = GetParam();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& file = f.files[i];
        std::string restored = file.restored;
        std::string path = restored.find('/') == std::string::npos ? "" : restored.substr(0, restored.find_last_of('/') + 1);
        for (char& c : path) c = c == '/' ? '\\' : c;
        EXPECT_EQ(rows[i][0], flat(restored)) << listed.out;
        EXPECT_EQ(rows[i][1], path);
        std::string expected = method == "2" ? "stored" : method;
        if (method == "auto") {
            // Noise does not pack; the repetitive text does.
            if (file.host == "docs/deep/noise.bin") {
                EXPECT_EQ(rows[i][2], "stored");
            }
            if (file.host == "notes.txt") {
                EXPECT_NE(rows[i][2], "stored");
            }
        } else {
            EXPECT_EQ(rows[i][2], expected) << rows[i][0];
        }
        EXPECT_EQ(rows[i][4], std::to_string(file.contents.size()));
        char crc[8];
        std::snprintf(crc, sizeof crc, "%04X", wlxtest::crc16Of(file.contents));
        EXPECT_EQ(rows[i][7], crc);
    }
    auto tested = wlxpack({"test", exe});
    EXPECT_EQ(tested.exitStatus, 0) << tested.out;
    EXPECT_NE(tested.out.find("OK      DOCS\\DEEP\\NOISE.BIN\n"), std::string::npos) << tested.out;
    EXPECT_NE(tested.out.find("All 5 entries OK.\n"), std::string::npos) << tested.out;
}

INSTANTIATE_TEST_SUITE_P(Methods, PackRoundTrip, ::testing::Values("auto", "2", "10", "11"));

TEST(PackCreate, BareArchiveIsExactlyTheContainer) {
    TempDir tmp("pack");
    putFile(tmp / "a.txt", "abc", wlxtest::localTimeAt(1990, 1, 1, 12, 0, 0));
    auto made = wlxpack({"create", "--dos-only", "--archive-only", "--method", "2", tmp / "A.ARC", tmp / "a.txt"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string expected(
        "\x1A\x02" "A.TXT\0\0\0\0\0\0\0\0" "\x03\0\0\0" "\x21\x14" "\x00\x60" "\x38\x97" "\x03\0\0\0" "abc"
        "\x1A\x00" "\xFE\x02\x01\x00\x00\x00\x00\x00" "\xFE\x00",
        44);
    EXPECT_TRUE(wlxtest::readFile(tmp / "A.ARC") == expected);

    // Bound afterwards, it extracts like a self-extractor made in one step.
    auto bound = wlxpack({"bind", tmp / "A.ARC", tmp / "A.EXE"});
    ASSERT_EQ(bound.exitStatus, 0) << bound.err;
    wlxtest::makeDirectories(tmp / "out");
    auto run = runExe(tmp / "A.EXE", {}, tmp / "out");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(wlxtest::readFile(tmp / "out/A.TXT"), "abc");
    auto listed = wlxpack({"list", tmp / "A.ARC"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find("A.TXT             stored          3          3  100.0%  1990-01-01  12:00:00  9738"),
              std::string::npos)
        << listed.out;
}

// The method column names each method the decoders take, and shows the
// number of one they do not.
TEST(PackList, TheMethodColumnNamesEveryMethod) {
    TempDir tmp("pack");
    std::vector<wlxtest::TestEntry> entries;
    const std::pair<uint8_t, const char*> methods[] = {{2, "stored"}, {10, "10"}, {11, "11"}, {5, "5"}};
    for (const auto& [method, shown] : methods) {
        wlxtest::TestEntry e = wlxtest::storedEntry(std::string("M") + shown + ".TXT", "abc");
        e.method = method;
        entries.push_back(e);
    }
    wlxtest::Bytes archive = wlxtest::archiveOf(entries);
    ASSERT_TRUE(wlxtest::writeFile(tmp / "M.ARC", std::string(archive.begin(), archive.end())));
    auto listed = wlxpack({"list", tmp / "M.ARC"});
    for (const auto& [method, shown] : methods) {
        std::string name = std::string("M") + shown + ".TXT";
        size_t line = listed.out.find("\n" + name + " ");
        ASSERT_NE(line, std::string::npos) << name << "\n" << listed.out;
        size_t column = listed.out.find_first_not_of(' ', line + 1 + name.size());
        EXPECT_EQ(listed.out.substr(column, std::strlen(shown) + 1), std::string(shown) + " ") << listed.out;
    }
}

TEST(PackCreate, CommentsReachTheExtractorWithDosLineEnds) {
    TempDir tmp("pack");
    putFile(tmp / "one.txt", "1", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "two.txt", "2", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    wlxtest::writeFile(tmp / "comment.txt", "Line one\nLine two\n");
    std::string exe = tmp / "C.EXE";
    auto made = wlxpack({"create", "--comment-file", tmp / "comment.txt", "--entry-comment", "TWO.TXT=second\nfile",
                         exe, tmp / "one.txt", tmp / "two.txt"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    wlxtest::makeDirectories(tmp / "out");

    // N at the question: nothing is written.
    auto declined = runExe(exe, {}, tmp / "out", "n");
    EXPECT_EQ(declined.exitStatus, 0);
    // To a pipe the run of an archive with host records writes Unix lines.
    EXPECT_EQ(declined.out, "Line one\nLine two\nContinue? [Y/N]:n\n");
    EXPECT_TRUE(wlxtest::listTree(tmp / "out").empty());

    auto run = runExe(exe, {}, tmp / "out", "y");
    EXPECT_EQ(run.exitStatus, 0);
    // The host records give the Unix names.
    size_t first = run.out.find("Expanding one.txt");
    size_t comment = run.out.find("second\nfile\nExpanding two.txt");
    EXPECT_EQ(run.out.rfind("Line one\nLine two\nContinue? [Y/N]:y\n", 0), 0u) << run.out;
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(comment, std::string::npos) << run.out;
    EXPECT_LT(first, comment);

    auto listed = wlxpack({"list", exe});
    EXPECT_NE(listed.out.find("Archive comment:\n  Line one\n  Line two\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("    second\n    file\n"), std::string::npos) << listed.out;
}

// Host names that meet in one 8.3 name, also a file and a directory, all
// come out under names of their own; a name that fits keeps it.
TEST(PackCreate, CollidingNamesStayApartThroughExtraction) {
    TempDir tmp("pack");
    const char* names[][2] = {
        {"a long name one.txt", "ALONGN~1.TXT"}, {"a long name two.txt", "ALONGN~2.TXT"},
        {"alongnam.txt", "ALONGNAM.TXT"},        {"Makefile", "MAKEFILE"},
        {"makefile", "MAKEFI~1"},                {"SUB", "SUB"},
        {"sub/inner.txt", "SUB~1/INNER.TXT"},
    };
    for (const auto& n : names) putFile(tmp / "src/" + n[0], n[0], wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    auto made = wlxpack({"create", "--dos-only", "-r", "--paths", tmp / "N.EXE", tmp / "src"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_NE(made.err.find("src/makefile is stored as MAKEFI~1"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("directory sub is stored as SUB~1"), std::string::npos) << made.err;
    EXPECT_EQ(made.err.find("alongnam.txt is stored"), std::string::npos) << made.err;
    wlxtest::makeDirectories(tmp / "out");
    auto run = runExe(tmp / "N.EXE", {"/P"}, tmp / "out");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    auto tree = wlxtest::listTree(tmp / "out");
    for (const auto& n : names) EXPECT_EQ(tree[n[1]], n[0]) << n[1];
}

// Damage in one entry's data fails `test` with that entry named; damage in a
// header is reported as such. Neither stops the other entries being checked.
TEST(PackTest, DamageIsFoundAndNamed) {
    TempDir tmp("pack");
    putFile(tmp / "src/first.txt", repetitive(5000), wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "src/sub/second.txt", "SECOND-ENTRY-DATA " + repetitive(5000), wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "src/third.txt", repetitive(100), wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    for (const char* method : {"2", "11", "10"}) {
        std::string exe = tmp / (std::string("D") + method + ".EXE");
        auto made = wlxpack({"create", "--dos-only", "-r", "--paths", "--method", method, exe, tmp / "src"});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        std::string bytes = wlxtest::readFile(exe);
        size_t header = bytes.find(std::string("SECOND.TXT\0", 11));
        ASSERT_NE(header, std::string::npos);
        size_t data = header - 2 + 29;

        std::string damaged = bytes;
        damaged[data + 40] = static_cast<char>(damaged[data + 40] ^ 0x55);
        wlxtest::writeFile(tmp / "bad.exe", damaged);
        auto tested = wlxpack({"test", tmp / "bad.exe"});
        EXPECT_EQ(tested.exitStatus, 1) << method;
        EXPECT_NE(tested.out.find("FAILED  SUB\\SECOND.TXT: "), std::string::npos) << method << tested.out;
        EXPECT_NE(tested.out.find("OK      FIRST.TXT\n"), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find("OK      THIRD.TXT\n"), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find("1 of 3 entries failed.\n"), std::string::npos) << tested.out;

        damaged = bytes;
        damaged[header - 2] = 'X';  // the header's marker
        wlxtest::writeFile(tmp / "bad.exe", damaged);
        tested = wlxpack({"test", tmp / "bad.exe"});
        EXPECT_EQ(tested.exitStatus, 1);
        EXPECT_NE(tested.out.find("DAMAGED "), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find("OK      FIRST.TXT\n"), std::string::npos) << tested.out;
        auto listed = wlxpack({"list", tmp / "bad.exe"});
        EXPECT_EQ(listed.exitStatus, 1);
        EXPECT_NE(listed.err.find("damaged entry header"), std::string::npos) << listed.err;
    }
    // A bad marker on the last stored-path record of the chain.
    std::string chain = wlxtest::readFile(tmp / "D2.EXE");
    ASSERT_EQ(chain.substr(chain.size() - 10, 4), std::string("\xFE\x02\x03\x00", 4));
    chain[chain.size() - 10] = 0;
    wlxtest::writeFile(tmp / "chain.exe", chain);
    auto listed = wlxpack({"list", tmp / "chain.exe"});
    EXPECT_EQ(listed.exitStatus, 1);
    EXPECT_NE(listed.err.find("damaged extended record"), std::string::npos) << listed.err;
    EXPECT_EQ(wlxpack({"test", tmp / "chain.exe"}).exitStatus, 1);

    // A file cut short inside the last entry's packed data (the chain behind
    // it is 28 bytes).
    std::string bytes = wlxtest::readFile(tmp / "D11.EXE");
    wlxtest::writeFile(tmp / "cut.exe", bytes.substr(0, bytes.size() - 38));
    auto tested = wlxpack({"test", tmp / "cut.exe"});
    EXPECT_EQ(tested.exitStatus, 1);
    EXPECT_NE(tested.out.find("FAILED  "), std::string::npos) << tested.out;
}

// Every refusal happens before anything is written: no OUTPUT, no temporary
// file beside it, and an OUTPUT that was there stays as it was.
TEST(PackCreate, RefusedInputsLeaveNothingBehind) {
    TempDir tmp("pack");
    putFile(tmp / "in/a/same.txt", "a", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "in/b/same.txt", "b", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "in/ok.txt", "ok", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    std::string deep = tmp / "in/deep";
    for (int i = 0; i < 9; ++i) deep += "/directory" + std::to_string(i);
    putFile(deep + "/x.txt", "x", wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    // Beyond 4 GiB (a sparse file): larger than an archive can be.
    wlxtest::writeFile(tmp / "in/big.bin", "");
    ASSERT_EQ(truncate((tmp / "in/big.bin").c_str(), 4294967296LL), 0);
    wlxtest::writeFile(tmp / "in/limit.bin", "");
    ASSERT_EQ(truncate((tmp / "in/limit.bin").c_str(), 30081023), 0);
    ASSERT_EQ(mkfifo((tmp / "in/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", (tmp / "in/dangling").c_str()), 0);

    struct Case {
        std::vector<std::string> args;  // after "create", before OUTPUT's inputs
        std::vector<std::string> inputs;
        const char* reason;
    };
    const std::string in = tmp / "in";
    const Case cases[] = {
        {{}, {in + "/big.bin"}, "too large"},
        // Inputs that are skipped, when nothing else is left.
        {{}, {in + "/missing.txt"}, "No such file"},
        {{"-L"}, {in + "/dangling"}, "No such file"},  // kept as a link without -L
        {{}, {in + "/fifo"}, "not a regular file"},
        {{}, {in + "/a"}, "is a directory"},
        // Files of two folders meet where they are stored without those folders.
        {{"-r"}, {in + "/a", in + "/b"}, "same.txt has the same name in the same archive folder (a file is stored below"},
        {{}, {in + "/a/same.txt", in + "/b/same.txt"}, "same.txt has the same name in the same archive folder"},
        {{}, {in + "/ok.txt", in + "/ok.txt"}, "ok.txt has the same name in the same directory\n"},
        {{"-r", "--paths", "--dos-only"}, {in + "/deep"}, "at most 79 fit"},
        {{"--entry-comment", "nothing.txt=x"}, {in + "/ok.txt"}, "matches no entry"},
        {{"--comment-file", in + "/none"}, {in + "/ok.txt"}, "No such file"},
        {{"--stub", in + "/ok.txt"}, {in + "/ok.txt"}, "no self-locator"},
        // Comments are UTF-8, stored as code page 437: what it lacks is named where it stands.
        {{"--comment", "Caf\xc3\xa9 ok\nline \xe2\x9c\x93"}, {in + "/ok.txt"},
         "--comment: line 2, column 6: '\xe2\x9c\x93' (U+2713) is not in code page 437"},
        {{"--comment-file", in + "/latin1.txt"}, {in + "/ok.txt"}, "latin1.txt: line 1, column 4: byte 0xE9 is not UTF-8"},
        {{"--entry-comment", "ok.txt=\xe2\x82\xac"}, {in + "/ok.txt"}, "--entry-comment ok.txt: line 1, column 1: '\xe2\x82\xac' (U+20AC)"},
    };
    wlxtest::writeFile(in + "/latin1.txt", "Caf\xe9\n");
    for (const Case& c : cases) {
        for (bool existed : {false, true}) {
            TempDir out("packout");
            std::string output = out / "OUT.EXE";
            const std::string before("\x1A\x00", 2);  // an empty archive: one of ours, so replaceable
            if (existed) wlxtest::writeFile(output, before);
            std::vector<std::string> args = {"create"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(output);
            args.insert(args.end(), c.inputs.begin(), c.inputs.end());
            auto r = wlxpack(args);
            EXPECT_EQ(r.exitStatus, 2) << c.reason;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.reason << ": " << r.err;
            auto left = wlxtest::listTree(out.path);
            if (existed) {
                EXPECT_EQ(left.size(), 1u) << c.reason;
                EXPECT_EQ(wlxtest::readFile(output), before) << c.reason;
            } else {
                EXPECT_TRUE(left.empty()) << c.reason;
            }
        }
    }
    // The largest size the header allows is taken.
    TempDir out("packout");
    auto r = wlxpack({"create", "-q", "--archive-only", "--method", "2", out / "L.ARC", in + "/limit.bin"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST(PackCli, UsageHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;  // in standard output (0) or standard error (2)
    };
    const Case cases[] = {
        {{}, 2, "no verb"},
        {{"pack"}, 2, "unknown verb"},
        {{"create", "only-output"}, 2, "needs OUTPUT"},
        {{"create", "--method", "9", "o", "i"}, 2, "unknown method '9': use auto, 2, 10 or 11"},
        {{"create", "--method", "1", "o", "i"}, 2, "unknown method '1'"},
        {{"create", "--method"}, 2, "--method needs auto, 2, 10 or 11"},
        {{"create", "--bogus", "o", "i"}, 2, "unknown option"},
        {{"create", "--entry-comment", "novalue", "o", "i"}, 2, "NAME=TEXT"},
        {{"list"}, 2, "needs a FILE"},
        {{"test", "a", "b"}, 2, "one FILE"},
        {{"bind", "a"}, 2, "ARCHIVE and OUTPUT"},
        {{"--help"}, 0, "usage: wlxpack VERB"},
        {{"create", "--help"}, 0, "usage: wlxpack create"},
        {{"list", "--help"}, 0, "usage: wlxpack list"},
        {{"test", "--help"}, 0, "usage: wlxpack test"},
        {{"bind", "--help"}, 0, "usage: wlxpack bind"},
        {{"--version"}, 0, "wlxpack "},
        {{"list", "/nonexistent/file"}, 2, "/nonexistent/file: No such file"},
        {{"list", WLX_SOURCE_DIR "/LICENSE"}, 2, "not an archive or a self-extractor"},
        {{"test", WLX_BIN}, 2, "no archive bound to it"},
        {{"create", "-T", "x", "o", "i"}, 2, "-T needs a number"},
        {{"create", "-0", "o", "i"}, 2, "unknown level -0: the levels are -1 (fastest) to -9 (smallest)"},
        {{"create", "-10", "o", "i"}, 2, "unknown level -10:"},
        {{"create", "-r99", "o", "i"}, 2, "unknown level -99:"},
        {{"create", "-x", "o", "i"}, 2, "unknown option -x"},
        {{"create", "o"}, 2, "needs OUTPUT and at least one FILE or DIR (or -@, --files-from)"},
    };
    for (const Case& c : cases) {
        auto r = wlxpack(c.args);
        EXPECT_EQ(r.exitStatus, c.status) << c.text;
        const std::string& where = c.status == 0 ? r.out : r.err;
        EXPECT_NE(where.find(c.text), std::string::npos) << c.text << ": " << where;
    }
}

// The progress line appears only on a terminal, for a run that lasts a
// moment, and not with -q; what is written is the same either way.
TEST(PackCreate, ProgressOnlyOnTerminal) {
    TempDir tmp("pack");
    // Enough work at the smallest level on one thread for the line to show.
    putFile(tmp / "a.txt", repetitive(20000000), wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    putFile(tmp / "b.txt", randomBytes(4000000, 3), wlxtest::localTimeAt(2000, 1, 1, 0, 0, 0));
    wlxtest::makeDirectories(tmp / "t");
    wlxtest::makeDirectories(tmp / "p");
    const std::vector<std::string> args = {"-9", "-T", "1", "--method", "11"};
    auto with = [&](std::vector<std::string> head, const std::string& out) {
        head.insert(head.begin(), "create");
        head.insert(head.end(), args.begin(), args.end());
        head.insert(head.end(), {out, tmp / "a.txt", tmp / "b.txt"});
        return head;
    };
    auto shown = packtest::wlxpackOnTerminal(with({}, tmp / "t/OUT.EXE"));
    EXPECT_EQ(shown.exitStatus, 0) << shown.out;
    EXPECT_NE(shown.out.find("packing "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" entries, "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" MB/s"), std::string::npos) << shown.out;
    auto quiet = packtest::wlxpackOnTerminal(with({"-q"}, tmp / "Q.EXE"));
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out, "");
    auto piped = wlxpack(with({}, tmp / "p/OUT.EXE"));
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(wlxtest::readFile(tmp / "t/OUT.EXE") == wlxtest::readFile(tmp / "p/OUT.EXE"));
}

}  // namespace

// A DOS extractor is bound behind its load image: its MZ header keeps the
// program's own size, so that DOS loads the program alone, and the locator
// points just past it. A program that already carries an archive is refused
// as a stub.
TEST(PackBind, DosExtractorKeepsItsLoadImage) {
    if (std::string(WLX_DOS_BIN).empty()) GTEST_SKIP() << "no DOS extractor in this build (clang and lld needed)";
    TempDir tmp("pack");
    putFile(tmp / "a.txt", "abc", wlxtest::localTimeAt(1990, 1, 1, 12, 0, 0));
    ASSERT_EQ(wlxpack({"create", "--archive-only", tmp / "A.ARC", tmp / "a.txt"}).exitStatus, 0);
    auto bound = wlxpack({"bind", tmp / "A.ARC", tmp / "A.EXE", "--dos"});
    ASSERT_EQ(bound.exitStatus, 0) << bound.err;

    std::string stub = wlxtest::readFile(WLX_DOS_BIN), exe = wlxtest::readFile(tmp / "A.EXE");
    std::string archive = wlxtest::readFile(tmp / "A.ARC");
    ASSERT_EQ(exe.size(), stub.size() + archive.size());
    EXPECT_EQ(exe.substr(0, 28), stub.substr(0, 28));  // the MZ header as built
    EXPECT_TRUE(exe.substr(stub.size()) == archive);
    std::vector<uint8_t> program(exe.begin(), exe.begin() + static_cast<std::ptrdiff_t>(stub.size()));
    LocatorSearch where = findSelfLocator(program);
    ASSERT_TRUE(where.found) << where.error;
    SelfLocator locator;
    std::memcpy(&locator, &program[where.offset], sizeof locator);
    EXPECT_EQ(locator.archiveOffset, stub.size());
    EXPECT_STREQ(locator.ownName, "A.EXE");

    auto again = wlxpack({"bind", tmp / "A.ARC", tmp / "B.EXE", "--stub", tmp / "A.EXE"});
    EXPECT_NE(again.exitStatus, 0);
    EXPECT_NE(again.err.find("not its load image"), std::string::npos) << again.err;
}
