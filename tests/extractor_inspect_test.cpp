// The self-extractor looks inside itself, as whoever receives one without
// wlxpack wants to before running it: --list shows what wlxpack list shows,
// --test decodes and checks every file; neither writes anything, and both
// end with status 1 when they meet damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::runExe;
using packtest::wlxpack;
using wlxtest::TempDir;

// The self-extractor's notes as wlxpack words them: the same but for the
// program's name in front.
std::string asWlxpack(const std::string& notes) {
    std::string out;
    size_t from = 0;
    for (size_t end; (end = notes.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = notes.substr(from, end + 1 - from);
        out += line.rfind("wlx: ", 0) == 0 ? "wlxpack: " + line.substr(5) : line;
    }
    return out + notes.substr(from);
}

// A small tree with a comment, a subfolder, a link and an empty folder.
std::string makeTree(const TempDir& tmp) {
    std::string src = tmp / "src";
    packtest::putFile(src + "/b.txt", "bravo\n", 1600000000);
    packtest::putFile(src + "/d/a.txt", "alpha\n", 1600000002);
    wlxtest::makeDirectories(src + "/empty");
    EXPECT_EQ(symlink("b.txt", (src + "/l").c_str()), 0);
    return src;
}

struct Made {
    std::string exe;
    bool records;
};

// B.TXT carries `bComment`.
std::vector<Made> makeBoth(const TempDir& tmp, const std::string& bComment = "about b") {
    std::string src = makeTree(tmp);
    std::vector<Made> made;
    for (bool records : {true, false}) {
        std::string exe = tmp / (records ? "REC.EXE" : "DOS.EXE");
        std::vector<std::string> args = {"create", "-q", "-r", "--comment", "Hello\nthere", "--entry-comment",
                                         "B.TXT=" + bComment};
        if (!records) args.push_back("--dos-only");
        args.push_back(exe);
        args.push_back(src);
        auto r = wlxpack(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        made.push_back({exe, records});
    }
    return made;
}

// The file as bytes, with one byte of an entry's data changed.
void damageData(const std::string& exe, const std::string& contents) {
    std::string bytes = wlxtest::readFile(exe);
    size_t at = bytes.rfind(contents);
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;
    ASSERT_TRUE(wlxtest::writeFile(exe, bytes));
}

TEST(ExtractorInspect, ListShowsWhatWlxpackListShowsAndWritesNothing) {
    TempDir tmp;
    for (const Made& m : makeBoth(tmp)) {
        std::string work = tmp / (m.records ? "rec" : "dos");
        wlxtest::makeDirectories(work);
        for (const char* option : {"--list", "-l"}) {
            // Started by the path wlxpack is given, it names itself by it.
            auto r = runExe(m.exe, {option}, work);
            auto listed = wlxpack({"list", m.exe});
            EXPECT_EQ(r.exitStatus, 0) << option << "\n" << r.out << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, listed.out) << option;
            EXPECT_EQ(r.out.rfind(m.exe + ": self-extractor, archive at offset ", 0), 0u) << r.out;
            EXPECT_TRUE(wlxtest::listTree(work).empty()) << option;
        }
        // Renamed since it was bound, it goes by its new name.
        std::string renamed = tmp / (m.records ? "renamed-rec" : "renamed-dos");
        ASSERT_EQ(std::rename(m.exe.c_str(), renamed.c_str()), 0);
        auto r = runExe(renamed, {"--list"}, work);
        EXPECT_EQ(r.out, wlxpack({"list", renamed}).out);
        EXPECT_EQ(r.out.rfind(renamed + ": self-extractor", 0), 0u) << r.out;
    }
}

// What wlxpack test says, but for the files that passed.
std::string failuresOf(const std::string& testOutput) {
    std::string out;
    size_t from = 0;
    for (size_t end; (end = testOutput.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = testOutput.substr(from, end + 1 - from);
        if (line.rfind("OK      ", 0) != 0) out += line;
    }
    return out;
}

TEST(ExtractorInspect, TestChecksEveryFileAndNamesTheFailures) {
    TempDir tmp;
    for (const Made& m : makeBoth(tmp)) {
        std::string work = tmp / (m.records ? "rec" : "dos");
        wlxtest::makeDirectories(work);
        const std::string unit = m.records ? " items" : " entries";
        const std::string count = m.records ? "5" : "3";
        for (const char* option : {"--test", "-t"}) {
            auto r = runExe(m.exe, {option}, work);
            EXPECT_EQ(r.exitStatus, 0) << option << "\n" << r.out << r.err;
            EXPECT_EQ(r.out, "All " + count + unit + " OK.\n") << option;
            EXPECT_TRUE(wlxtest::listTree(work).empty()) << option;
        }
        // One entry's data damaged: by its CRC-16 without records, by the
        // CRC-16 or the SHA-256 with them; in wlxpack test's words.
        damageData(m.exe, "alpha\n");
        auto r = runExe(m.exe, {"--test"}, work);
        EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
        std::string name = m.records ? "d/a.txt" : "D\\A.TXT";
        EXPECT_EQ(r.out.rfind("FAILED  " + name + ": CRC mismatch", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\n1 of " + count + unit + " failed.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out, failuresOf(wlxpack({"test", m.exe}).out));
        EXPECT_TRUE(wlxtest::listTree(work).empty());

        auto listed = runExe(m.exe, {"--list"}, work);
        EXPECT_EQ(listed.exitStatus, 0) << "the data are not read for a listing\n" << listed.err;
    }
}

TEST(ExtractorInspect, DamageInTheHeadersFailsTheListAndTheTest) {
    TempDir tmp;
    for (const Made& m : makeBoth(tmp)) {
        // The second entry's header marker is lost.
        std::string bytes = wlxtest::readFile(m.exe);
        size_t at = bytes.find("A.TXT");
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, 2u);
        bytes[at - 2] = 0;
        ASSERT_TRUE(wlxtest::writeFile(m.exe, bytes));
        std::string work = tmp / (m.records ? "rec" : "dos");
        wlxtest::makeDirectories(work);
        auto listed = runExe(m.exe, {"--list"}, work);
        EXPECT_EQ(listed.exitStatus, 1) << listed.out << listed.err;
        auto packListed = wlxpack({"list", m.exe});
        EXPECT_EQ(listed.out, packListed.out);
        EXPECT_EQ(asWlxpack(listed.err), packListed.err);
        EXPECT_NE(listed.err.find("damaged entry header: "), std::string::npos) << listed.err;
        auto tested = runExe(m.exe, {"--test"}, work);
        EXPECT_EQ(tested.exitStatus, 1) << tested.out << tested.err;
        EXPECT_EQ(tested.out, failuresOf(wlxpack({"test", m.exe}).out));
        EXPECT_TRUE(wlxtest::listTree(work).empty());
    }
}

// An entry's comment comes before the entry and is shown behind its line:
// one far larger than any buffer of the stub's, with a line longer than a
// listing line's, is shown whole, as wlxpack shows it.
TEST(ExtractorInspect, ListShowsALongEntryCommentWhole) {
    TempDir tmp;
    std::string comment;
    for (int i = 0; comment.size() < 40000; ++i) comment += "line " + std::to_string(i) + " of the comment\r\n";
    comment += std::string(5000, 'x') + "\r\nend";
    std::string expected = "  comment:\n    ";
    for (char c : comment) {
        if (c == '\r') continue;
        expected += c;
        if (c == '\n') expected += "    ";
    }
    for (const Made& m : makeBoth(tmp, comment)) {
        std::string work = tmp / (m.records ? "rec" : "dos");
        wlxtest::makeDirectories(work);
        auto r = runExe(m.exe, {"--list"}, work);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, wlxpack({"list", m.exe}).out);
        EXPECT_NE(r.out.find(expected + "\n"), std::string::npos) << r.out.size();
    }
}

TEST(ExtractorInspect, ListAndTestGoWithNoOtherWork) {
    TempDir tmp;
    std::vector<Made> made = makeBoth(tmp);
    std::string work = tmp / "work";
    wlxtest::makeDirectories(work);
    auto r = runExe(made[0].exe, {"--list", "--test"}, work);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wlx: --test: --list and --test do not go together; the switches are /W, /P and /N\n");
    // A switch beside them changes nothing: nothing is asked, nothing written.
    r = runExe(made[0].exe, {"--test", "/W", "/P", "dest"}, work);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_TRUE(wlxtest::listTree(work).empty());
}

// The listing and the verdicts are what such a run gives: where they cannot
// be written (a full disk, a closed pipe) the run fails, as a disk error.
TEST(ExtractorInspect, ListAndTestFailWhereTheirOutputCannotBeWritten) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempDir tmp;
    for (const Made& m : makeBoth(tmp)) {
        for (const char* look : {"--list", "--test"}) {
            wlxtest::ProcessLaunch launch;
            launch.program = "/bin/sh";
            launch.args = {"-c", "\"$0\" " + std::string(look) + " > /dev/full", m.exe};
            auto r = wlxtest::runProcess(launch);
            EXPECT_EQ(r.exitStatus, 7) << m.exe << " " << look << ": " << r.err;
            EXPECT_EQ(r.err, "wlx: standard output: No space left on device\n") << m.exe << " " << look;
            // A reader gone knows it already: the status alone says it.
            wlxtest::ProcessLaunch closed;
            closed.program = m.exe;
            closed.args = {look};
            closed.cwd = tmp.path;
            closed.closeOutput = true;
            r = wlxtest::runProcess(closed);
            EXPECT_EQ(r.exitStatus, 7) << m.exe << " " << look << ": " << r.err;
            EXPECT_EQ(r.err, "") << m.exe << " " << look;
        }
    }
}

}  // namespace
