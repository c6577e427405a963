// Symbolic links in the destination: a link at an entry's name is replaced
// by the entry's file, never written through, whether it leads somewhere or
// nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/process.h"

using namespace wlxtest;

namespace {

ProcessResult extract(const std::string& exe, const std::string& cwd, const std::vector<std::string>& args) {
    ProcessLaunch run;
    run.program = exe;
    run.args = args;
    run.cwd = cwd;
    return runProcess(run);
}

TEST(ExtractorLinks, DanglingLinkAtTheNameIsReplacedNotFollowed) {
    TempDir dir;
    makeDirectories(dir / "out");
    makeDirectories(dir / "elsewhere");
    ASSERT_EQ(symlink((dir / "elsewhere/X").c_str(), (dir / "out/A.TXT").c_str()), 0);
    BoundArchive sfx = bindArchive(archiveOf({storedEntry("A.TXT", "abc")}), dir.path);
    ASSERT_TRUE(sfx.error.empty()) << sfx.error;

    // A link is something at the name: it is asked about like a file.
    ProcessResult asked = extract(sfx.exe, dir / "out", {});
    EXPECT_EQ(asked.out, "A.TXT exists.  Overwrite it? [Y/N]:\r\n");
    EXPECT_EQ(asked.exitStatus, 1);

    ProcessResult r = extract(sfx.exe, dir / "out", {"/W"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(readFile(dir / "out/A.TXT"), "abc");
    EXPECT_EQ(readFile(dir / "elsewhere/X"), "<missing>");
    char buf[8];
    EXPECT_EQ(readlink((dir / "out/A.TXT").c_str(), buf, sizeof buf), -1);  // a plain file now
}

TEST(ExtractorLinks, LinkAtAnExistingFileIsReplacedNotFollowed) {
    TempDir dir;
    makeDirectories(dir / "out");
    ASSERT_TRUE(writeFile(dir / "target.txt", "keep"));
    ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "out/A.TXT").c_str()), 0);
    BoundArchive sfx = bindArchive(archiveOf({storedEntry("A.TXT", "abc")}), dir.path);
    ASSERT_TRUE(sfx.error.empty()) << sfx.error;

    ProcessResult r = extract(sfx.exe, dir / "out", {"/W"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out/A.TXT"), "abc");
    EXPECT_EQ(readFile(dir / "target.txt"), "keep");
    char buf[8];
    EXPECT_EQ(readlink((dir / "out/A.TXT").c_str(), buf, sizeof buf), -1);  // a plain file now
}

}  // namespace
