// The two self-extractors the build ships: each extracts, verifies and
// carries its own name.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/records.h"
#include "pack/bind.h"
#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using wlxtest::TempDir;

// Copies the locator record out of the program image and reads the name in it. When the search
// fails, the result is its error in angle brackets, so the caller's ASSERT_EQ prints the reason
// beside the expected name.
std::string ownNameOf(const std::string& exe) {
    std::string bytes = wlxtest::readFile(exe);
    std::vector<uint8_t> program(bytes.begin(), bytes.end());
    LocatorSearch where = findSelfLocator(program);
    if (!where.found) return "<no locator: " + where.error + ">";
    SelfLocator locator;
    // Copied rather than cast in place, since the offset in the byte vector need not suit the
    // struct's alignment.
    std::memcpy(&locator, &program[where.offset], sizeof locator);
    // strnlen stops at the field's end, so a name that fills the field without a NUL is not read
    // past.
    return std::string(locator.ownName, strnlen(locator.ownName, sizeof locator.ownName));
}

// A failed ASSERT_EQ leaves only this helper; the calling test goes on to its extraction.
void expectAllMethod11(const std::string& exe, size_t entries) {
    auto listed = packtest::wlxpack({"list", exe});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto rows = packtest::listedEntries(listed.out);
    EXPECT_EQ(rows.size(), entries) << listed.out;
    for (const auto& row : rows) EXPECT_EQ(row[2], "11") << row[0];
    auto tested = packtest::wlxpack({"test", exe});
    EXPECT_EQ(tested.exitStatus, 0) << tested.out;
}

TEST(PackShipped, DocumentationExtractsIntoFreshFolder) {
    std::string exe = packtest::buildRoot() + "/WLX_DOC.EXE";
    ASSERT_EQ(ownNameOf(exe), "WLX_DOC.EXE");
    expectAllMethod11(exe, 2);
    TempDir tmp("shipped");
    auto run = packtest::runExe(exe, {}, tmp.path, "y");
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(run.out.rfind("wlx ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\r\nContinue? [Y/N]:y\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Expanding GUIDE.MD"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Finished. \r\n"), std::string::npos) << run.out;
    auto tree = wlxtest::listTree(tmp.path);
    EXPECT_EQ(tree.size(), 2u);
    // Indexing the map adds an empty entry for a missing name, so the size is checked first.
    EXPECT_EQ(tree["GUIDE.MD"], wlxtest::readFile(std::string(WLX_SOURCE_DIR) + "/docs/GUIDE.md"));
    EXPECT_EQ(tree["FORMAT.MD"], wlxtest::readFile(std::string(WLX_SOURCE_DIR) + "/docs/FORMAT.md"));
}

TEST(PackShipped, ToolkitExtractsWorkingPrograms) {
    std::string exe = packtest::buildRoot() + "/WLX_PRG.EXE";
    ASSERT_EQ(ownNameOf(exe), "WLX_PRG.EXE");
    expectAllMethod11(exe, 4);
    TempDir tmp("shipped");
    auto run = packtest::runExe(exe, {"/N"}, tmp.path);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    auto tree = wlxtest::listTree(tmp.path);
    EXPECT_EQ(tree.size(), 4u);
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole binaries, as
    // EXPECT_EQ would.
    EXPECT_TRUE(tree["WLX"] == wlxtest::readFile(WLX_BIN));
    EXPECT_TRUE(tree["WLXPACK"] == wlxtest::readFile(WLXPACK_BIN));
    EXPECT_EQ(tree["README.MD"], wlxtest::readFile(std::string(WLX_SOURCE_DIR) + "/README.md"));
    EXPECT_EQ(tree["LICENSE"], wlxtest::readFile(std::string(WLX_SOURCE_DIR) + "/LICENSE"));
    // The packer that came out of it runs.
    chmod((tmp / "WLXPACK").c_str(), 0755);
    wlxtest::ProcessLaunch launch;
    launch.program = tmp / "WLXPACK";
    launch.args = {"--version"};
    auto version = wlxtest::runProcess(launch);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("wlxpack ", 0), 0u);
}

}  // namespace
