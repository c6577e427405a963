// A tree from a Unix home folder, packed by wlxpack create and unpacked again
// by wlxpack extract and by the self-extractor: names, bytes, types, modes,
// link targets and times come back; --dos-only keeps today's 8.3 results.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::wlxpack;
using wlxtest::TempDir;
using wlxtest::TreeNode;

constexpr long long baseTime = 1500000001;  // odd seconds throughout

void stamp(const std::string& path, long long when) {
    struct timespec times[2] = {{static_cast<time_t>(when), 250000000}, {static_cast<time_t>(when), 250000000}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void file(const std::string& path, const std::string& contents, unsigned mode, long long when) {
    wlxtest::makeDirectories(path.substr(0, path.find_last_of('/')));
    wlxtest::writeFile(path, contents);
    chmod(path.c_str(), mode);
    stamp(path, when);
}

void link(const std::string& path, const std::string& target, long long when) {
    symlink(target.c_str(), path.c_str());
    stamp(path, when);
}

// The tree of the issue: long and UTF-8 names, blanks, a dot file, a path 25
// directories deep, a script, a private key, links to a file and to a
// folder, a dangling link, empty folders, and a file larger than one entry.
// Directories get their times last, once their contents are in place.
void makeTree(const std::string& root, const std::string& big) {
    std::string deep = root + "/deep";
    for (int i = 1; i <= 24; ++i) deep += "/level " + std::to_string(i);
    file(root + "/A rather long file name with blanks.markdown", "# notes\n", 0644, baseTime);
    file(root + "/Grüße aus Köln/naïve café.txt", "grüße\n", 0644, baseTime + 2);
    file(root + "/.profile", "export EDITOR=vi\n", 0644, baseTime + 4);
    file(deep + "/bottom.txt", "far down\n", 0644, baseTime + 6);
    // Both paths are too long for DOS: their entries meet in one directory.
    file(deep.substr(0, deep.find_last_of('/')) + "/side/bottom.txt", "down the side\n", 0644, baseTime + 6);
    file(root + "/bin/run.sh", "#!/bin/sh\necho run\n", 0755, baseTime + 8);
    file(root + "/.ssh/id_ed25519", "PRIVATE KEY\n", 0600, baseTime + 10);
    file(root + "/data/big.bin", big, 0640, baseTime + 12);
    link(root + "/bin/run", "run.sh", baseTime + 14);
    link(root + "/docs", "Grüße aus Köln", baseTime + 16);
    link(root + "/dangling", "nowhere/at/all", baseTime + 18);
    wlxtest::makeDirectories(root + "/empty/also empty");
    chmod((root + "/.ssh").c_str(), 0700);
    chmod((root + "/empty/also empty").c_str(), 0750);
    // Deepest first, so that setting one does not touch its parent's time.
    std::vector<std::string> dirs = {deep, deep.substr(0, deep.find_last_of('/')) + "/side"};
    for (std::string d = deep; d != root + "/deep";) {
        d = d.substr(0, d.find_last_of('/'));
        dirs.push_back(d);
    }
    for (const char* d : {"/Grüße aus Köln", "/bin", "/.ssh", "/data", "/empty/also empty", "/empty"}) dirs.push_back(root + d);
    long long when = baseTime + 100;
    for (const std::string& d : dirs) stamp(d, when += 2);
}

// The tree as unpacked: the same, but for the bits the umask takes away.
std::map<std::string, TreeNode> masked(std::map<std::string, TreeNode> tree) {
    mode_t mask = umask(0);
    umask(mask);
    for (auto& [path, node] : tree) node.mode &= ~static_cast<unsigned>(mask);
    return tree;
}

std::string bigFile() {
    // Larger than one entry (30,081,023 bytes), and quick to pack.
    std::string big(30081023 + 70000, '\0');
    std::mt19937 rng(11);
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(rng());
    return big;
}

TEST(UnixRoundTrip, CreateThenExtractGivesBackTheTree) {
    TempDir tmp;
    std::string src = tmp / "home";
    std::string big = bigFile();
    makeTree(src, big);
    auto made = wlxpack({"create", "-q", "-r", "--paths", "--method", "2", tmp / "HOME.EXE", src});
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    auto listed = wlxpack({"list", "-v", tmp / "HOME.EXE"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("lrwxrwxrwx"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("BIG.001..BIG.002"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\\BOTTOM.TXT "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\\BOTTOM~1.TXT "), std::string::npos) << listed.out;
    auto tested = wlxpack({"test", tmp / "HOME.EXE"});
    EXPECT_EQ(tested.exitStatus, 0) << tested.out;

    auto r = wlxpack({"extract", "-q", tmp / "HOME.EXE", "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::map<std::string, TreeNode> want = masked(wlxtest::snapshotTree(src));
    std::map<std::string, TreeNode> got = wlxtest::snapshotTree(tmp / "out");
    EXPECT_EQ(wlxtest::describe(got), wlxtest::describe(want));
    EXPECT_TRUE(got == want);

    // The self-extractor gives the same tree, as a new user runs it (no
    // switch), with /P, and into a destination: /P changes nothing for an
    // archive whose records hold the paths.
    struct Run {
        const char* what;
        std::vector<std::string> args;
        std::string tree;  // where the tree lands, below tmp/sfx-N
    };
    const Run runs[] = {{"no switch", {}, ""}, {"/P", {"/P", "/N"}, ""}, {"a destination", {"/N", "dest"}, "/dest"}};
    int n = 0;
    for (const Run& run : runs) {
        std::string work = tmp / ("sfx-" + std::to_string(n++));
        wlxtest::makeDirectories(work);
        auto ran = packtest::runExe(tmp / "HOME.EXE", run.args, work, "y");
        EXPECT_EQ(ran.exitStatus, 0) << run.what << "\n" << ran.out;
        EXPECT_EQ(ran.out.find("exists."), std::string::npos) << run.what << "\n" << ran.out;
        EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(work + run.tree)), wlxtest::describe(want)) << run.what;
    }
}

TEST(UnixRoundTrip, DereferenceStoresWhatLinksPointAt) {
    TempDir tmp;
    std::string src = tmp / "src";
    file(src + "/real.txt", "real\n", 0644, baseTime);
    link(src + "/alias.txt", "real.txt", baseTime + 2);
    ASSERT_EQ(wlxpack({"create", "-q", "-r", "-L", tmp / "A.EXE", src}).exitStatus, 0);
    ASSERT_EQ(wlxpack({"extract", "-q", tmp / "A.EXE", "-d", tmp / "out"}).exitStatus, 0);
    auto got = wlxtest::snapshotTree(tmp / "out");
    EXPECT_EQ(got["alias.txt"].type, 'f');
    EXPECT_EQ(got["alias.txt"].content, "real\n");

    // Kept as a link, it may not take a file's name in the flat archive.
    file(tmp / "other/alias.txt", "other\n", 0644, baseTime);
    auto clash = wlxpack({"create", "-q", "-r", tmp / "B.EXE", src, tmp / "other"});
    EXPECT_EQ(clash.exitStatus, 2);
    EXPECT_NE(clash.err.find("duplicate name"), std::string::npos) << clash.err;
}

TEST(UnixRoundTrip, DosOnlyWritesTodaysArchive) {
    TempDir tmp;
    std::string src = tmp / "src";
    file(src + "/Long name.text", "one\n", 0755, baseTime);
    file(src + "/sub dir/two.txt", "two\n", 0600, baseTime + 2);
    wlxtest::makeDirectories(src + "/empty");
    ASSERT_EQ(wlxpack({"create", "-q", "-r", "--paths", "--dos-only", tmp / "D.EXE", src}).exitStatus, 0);
    auto listed = wlxpack({"list", tmp / "D.EXE"});
    EXPECT_NE(listed.out.find("LONGNAME.TEX"), std::string::npos) << listed.out;
    auto r = wlxpack({"extract", "-q", tmp / "D.EXE", "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    mode_t mask = umask(0);
    umask(mask);
    std::map<std::string, TreeNode> want = {
        {"LONGNAME.TEX", {'f', 0666 & ~mask, "one\n", wlxtest::snapshotTree(src)["Long name.text"].mtime / 2 * 2}},
        {"SUBDIR", {'d', 0777 & ~mask, "", 0}},
        {"SUBDIR/TWO.TXT", {'f', 0666 & ~mask, "two\n", baseTime + 1}},
    };
    auto got = wlxtest::snapshotTree(tmp / "out");
    got["SUBDIR"].mtime = 0;
    EXPECT_EQ(wlxtest::describe(got), wlxtest::describe(want));
}

}  // namespace
