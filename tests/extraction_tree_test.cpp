// The tree that both extractors make from the directory and link records
// behind the entries: whatever order the records stand in, the self-extractor
// and wlxpack extract make the same folders, links, bits and times, run as a
// user for whom a read-only folder is read-only (nobody, where the tests run
// as root).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using wlxtest::dirRecord;
using wlxtest::fileRecord;
using wlxtest::HandArchive;
using wlxtest::linkRecord;
using wlxtest::TempDir;
using wlxtest::TreeNode;

constexpr int64_t when = 1600000001;
constexpr unsigned nobody = 65534;

// `program` with `args` in `cwd`, as nobody where the test runs as root:
// the program, the archive and `cwd` must then be nobody's to use.
wlxtest::ProcessResult runAsUser(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& cwd) {
    wlxtest::ProcessLaunch launch;
    launch.program = program;
    launch.args = args;
    launch.cwd = cwd;
    launch.timeoutSeconds = 60;
    if (geteuid() == 0) {
        launch.program = "/usr/bin/setpriv";
        launch.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
    }
    return wlxtest::runProcess(launch);
}

// A folder for a run: nobody's where the test runs as root.
std::string outputFolder(const TempDir& tmp, const std::string& name) {
    std::string path = tmp / name;
    wlxtest::makeDirectories(path);
    if (geteuid() == 0) {
        EXPECT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
    return path;
}

TEST(ExtractionTree, DirectoryRecordsInAnyOrderGiveOneTreeFromBothExtractors) {
    const std::string d = dirRecord("d", 0555, when + 10);  // read-only, with a folder and a link inside
    const std::string e = dirRecord("d/e", 0750, when + 20);
    const std::string x = dirRecord("x", 0700, when + 30);
    const std::string y = dirRecord("x/y", 0755, when + 40);
    const std::string l = linkRecord("d/l", "e", when + 50);
    struct Order {
        const char* what;
        std::vector<std::string> records;
    } orders[] = {
        {"children first", {e, l, d, y, x}},
        {"parents first", {d, e, l, x, y}},
        {"interleaved", {e, x, d, y, l}},
    };
    mode_t mask = umask(0);
    umask(mask);
    const std::map<std::string, TreeNode> expected = {
        {"d", {'d', 0555 & ~mask, "", when + 10}},
        {"d/e", {'d', 0750 & ~mask, "", when + 20}},
        {"d/e/f.txt", {'f', 0640 & ~mask, "inside", when}},
        {"d/l", {'l', 0, "e", when + 50}},
        {"x", {'d', 0700 & ~mask, "", when + 30}},
        {"x/y", {'d', 0755 & ~mask, "", when + 40}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        TempDir tmp;
        ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
        HandArchive a;
        a.add(wlxtest::storedEntry("F.TXT", "inside"), {fileRecord("d/e/f.txt", "inside", 0640, when)});
        a.treeRecords = order.records;
        std::string archive = a.writeTo(tmp / "a.wlx");
        wlxtest::BoundArchive bound = wlxtest::bindArchive(a.bytes(), tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        // The build may sit where only its owner may enter: nobody runs copies.
        std::string wlxpack = tmp / "wlxpack";
        ASSERT_TRUE(wlxtest::writeFile(wlxpack, wlxtest::readFile(WLXPACK_BIN)));
        ASSERT_EQ(chmod(wlxpack.c_str(), 0755), 0);
        ASSERT_EQ(chmod(bound.exe.c_str(), 0755), 0);
        ASSERT_EQ(chmod(archive.c_str(), 0644), 0);

        auto self = runAsUser(bound.exe, {"/P", "/N"}, outputFolder(tmp, "self"));
        EXPECT_EQ(self.exitStatus, 0) << self.out;
        EXPECT_EQ(self.out.find("cannot be made"), std::string::npos) << self.out;
        auto packed = runAsUser(wlxpack, {"extract", "-q", archive, "-d", outputFolder(tmp, "pack")}, tmp.path);
        EXPECT_EQ(packed.exitStatus, 0) << packed.err;
        EXPECT_EQ(packed.err, "");
        EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "self")), wlxtest::describe(expected));
        EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "pack")), wlxtest::describe(expected));
    }
}

}  // namespace
