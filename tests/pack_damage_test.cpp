// Damaged archives through every reviewing verb: none of them reports
// success, bind writes nothing unless forced, and extract writes only what
// checks out.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/crc16_of.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::putFile;
using packtest::wlxpack;
using wlxtest::TempDir;

const time_t someTime = 1000000000;

TEST(PackDamage, EveryVerbFailsAndBindRefusesUnlessForced) {
    TempDir tmp("pack");
    const std::string first(3000, 'a'), second = "the second file, stored as it is\n";
    putFile(tmp / "src/a.txt", first, someTime);
    putFile(tmp / "src/sub/b.txt", second, someTime);
    auto made = wlxpack({"create", "-q", "-r", "--method", "2", "--archive-only", tmp / "GOOD.ARC", tmp / "src"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string good = wlxtest::readFile(tmp / "GOOD.ARC");
    const size_t secondData = good.find(second), firstRecord = good.find("WLXH");
    ASSERT_NE(secondData, std::string::npos);
    ASSERT_NE(firstRecord, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
        bool listSees;  // list reads no data: a digest that disagrees is for test to find
    };
    std::string badRecord = good;
    badRecord.replace(firstRecord + 16, 4, "\xff\xff\xff\xff");  // nanoseconds beyond a second
    std::string badDigest = good;
    badDigest[secondData + 4] = 'S';  // its CRC-16 made to agree: only the SHA-256 tells
    const uint16_t crc = wlxtest::crc16Of(badDigest.substr(secondData, second.size()));
    badDigest[secondData - 29 + 23] = static_cast<char>(crc & 0xFF);
    badDigest[secondData - 29 + 24] = static_cast<char>(crc >> 8);
    const Case cases[] = {
        {"cut in the data", good.substr(0, secondData + 10), true},
        {"cut in the records", good.substr(0, firstRecord + 30), true},
        {"a bad host record", badRecord, true},
        {"a SHA-256 mismatch", badDigest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = tmp / "D.ARC";
        wlxtest::writeFile(archive, c.bytes);

        auto listed = wlxpack({"list", archive});
        EXPECT_EQ(listed.exitStatus, c.listSees ? 1 : 0) << listed.out << listed.err;
        auto tested = wlxpack({"test", archive});
        EXPECT_EQ(tested.exitStatus, 1) << tested.out;
        EXPECT_EQ(tested.out.find("All "), std::string::npos) << tested.out;

        TempDir out("packdamage");
        auto extracted = wlxpack({"extract", archive, "-d", out.path, "-q"});
        EXPECT_EQ(extracted.exitStatus, 1) << extracted.err;
        auto tree = wlxtest::listTree(out.path);
        // What is written checks out.
        if (tree.count("sub/b.txt") != 0) {
            EXPECT_EQ(tree["sub/b.txt"], second);
        }
        if (tree.count("a.txt") != 0) {
            EXPECT_EQ(tree["a.txt"], first);
        }

        const std::string exe = tmp / "OUT.EXE";
        auto refused = wlxpack({"bind", archive, exe});
        EXPECT_EQ(refused.exitStatus, 2) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_NE(access(exe.c_str(), F_OK), 0);
        EXPECT_TRUE(wlxtest::listTree(tmp.path).count("OUT.EXE.wlxtmp") == 0);

        auto forced = wlxpack({"bind", "--force", archive, exe});
        EXPECT_EQ(forced.exitStatus, 1) << forced.err;
        EXPECT_NE(forced.err.find("warning"), std::string::npos) << forced.err;
        EXPECT_EQ(access(exe.c_str(), F_OK), 0);
        unlink(exe.c_str());
    }
    // The sound archive binds as before.
    auto bound = wlxpack({"bind", tmp / "GOOD.ARC", tmp / "OUT.EXE"});
    EXPECT_EQ(bound.exitStatus, 0) << bound.err;
    EXPECT_EQ(bound.err, "");
    EXPECT_EQ(wlxpack({"test", tmp / "OUT.EXE"}).exitStatus, 0);
}

}  // namespace
