// The packer's 8.3 names and DOS time stamps.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "pack/dos_names.h"
#include "pack/dos_time.h"
#include "tests/support/bound_archive.h"

namespace {

// Checks the packer's mapping of host names and times to their DOS forms. Fixed tables pin single
// conversions, a shared name space shows how clashes are settled, and random names test the two
// promises that matter to an archive: validity and uniqueness. The time table covers rounding and
// both ends of the DOS range.
TEST(PackDosNames, MapsHostNamesToValidEightDotThree) {
    struct Case {
        const char* host;
        const char* dos;
        bool changed;
    };
    // The flag marks a loss beyond case: readme.txt only turns to capitals and stays unchanged,
    // while photo.jpeg loses a letter and counts as changed.
    const Case cases[] = {
        {"readme.txt", "README.TXT", false},
        {"README", "README", false},
        {"a long name.cpp", "ALONGNAM.CPP", true},
        {"archive.tar.gz", "ARCHIVET.GZ", true},
        {"photo.jpeg", "PHOTO.JPE", true},
        {".profile", "PROFILE", true},
        {"a+b=c.txt", "A_B_C.TXT", true},
        // Code page 437 capitals where it has them, base letters elsewhere.
        {"n\xc3\xa4me.txt", "N\x8e" "ME.TXT", false},
        {"caf\xc3\xa9.txt", "CAF\x90.TXT", false},
        {"\xc3\xa0 la.txt", "ALA.TXT", true},
        {"stra\xc3\x9f" "e", "STRASE", true},
        {"\xcf\x89mega", "\xea" "MEGA", false},
        {"\xc5\x82\xc3\xb3" "d\xc5\xba", "LODZ", true},
        {"bad\xff.txt", "BAD_.TXT", true},
        {"con.txt", "CON_.TXT", true},
        {"lpt1", "LPT1_", true},
        {"clock$", "CLOCK$_", true},
        {"com9.c", "COM9_.C", true},
        {"...", "_", true},
        {"file.", "FILE", true},
        {"x~1.c", "X~1.C", false},
    };
    for (const Case& c : cases) {
        DosName got = toDosName(c.host);
        EXPECT_EQ(got.name, c.dos) << c.host;
        EXPECT_EQ(got.changed, c.changed) << c.host;
        EXPECT_TRUE(isValidDosName(got.name)) << c.host;
    }
}

TEST(PackDosNames, ValidityRule) {
    for (const char* good : {"A", "ABCDEFGH.IJK", "X~1.C", "{}.$$$", "_"}) EXPECT_TRUE(isValidDosName(good)) << good;
    // Each name breaks one rule: nine characters in the base, four in the extension, a second dot,
    // small letters, an empty part, a space, a device name or a path separator.
    for (const char* bad : {"", "ABCDEFGHI", "A.BCDE", "A.B.C", "a.txt", "A.", ".A", "A B", "CON", "NUL.TXT",
                            "A/B", "A\\B"}) {
        EXPECT_FALSE(isValidDosName(bad)) << bad;
    }
}

TEST(PackDosNames, CollisionsGetNumericTails) {
    DosNameSpace space;
    std::vector<std::string> got;
    // All twelve names shorten to LONGFILE.TXT, so from the second on each needs a tail. The tail
    // eats into the stem to keep eight characters: LONGFI~9, then LONGF~10.
    for (int i = 0; i < 12; ++i) got.push_back(claimDosName(space, "longfilename" + std::to_string(i) + ".txt").name);
    EXPECT_EQ(got[0], "LONGFILE.TXT");
    EXPECT_EQ(got[1], "LONGFI~1.TXT");
    EXPECT_EQ(got[9], "LONGFI~9.TXT");
    EXPECT_EQ(got[10], "LONGF~10.TXT");
    // Case alone also collides on DOS.
    DosNameSpace other;
    EXPECT_FALSE(claimDosName(other, "Makefile").changed);
    DosName second = claimDosName(other, "makefile");
    EXPECT_EQ(second.name, "MAKEFI~1");
    EXPECT_TRUE(second.changed);
}

TEST(PackDosNames, RandomNamesStayValidAndUnique) {
    // A fixed seed repeats the same names on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    // The two bytes of é are drawn separately, so broken UTF-8 turns up as well as control bytes.
    const std::string alphabet = "abcXYZ019 ._-~+=,;[]$\xc3\xa9\x01\x7f";
    for (int round = 0; round < 50; ++round) {
        // Names have to be unique within one space only, so each round starts with an empty space
        // and an empty set.
        DosNameSpace space;
        std::set<std::string> seen;
        for (int i = 0; i < 300; ++i) {
            std::string host;
            int length = 1 + static_cast<int>(rng() % 20);
            for (int k = 0; k < length; ++k) host += alphabet[rng() % alphabet.size()];
            DosName got = claimDosName(space, host);
            ASSERT_TRUE(isValidDosName(got.name)) << "'" << host << "' -> '" << got.name << "'";
            ASSERT_TRUE(seen.insert(got.name).second) << "'" << host << "' repeats " << got.name;
        }
    }
}

TEST(PackDosTime, LocalTimeInPackedFormClamped) {
    struct Case {
        time_t when;
        uint16_t date, time;
    };
    // The date packs years since 1980, month and day: 1990-01-01 is 10 << 9 | 1 << 5 | 1 = 0x1421.
    // The time packs hours, minutes and half seconds, so 12:00:00 is 12 << 11 = 0x6000. Years
    // outside 1980 to 2107 do not fit the seven bits and land on the nearest end.
    const Case cases[] = {
        {wlxtest::localTimeAt(1990, 1, 1, 12, 0, 0), 0x1421, 0x6000},
        {wlxtest::localTimeAt(1990, 1, 1, 12, 0, 1), 0x1421, 0x6000},  // odd seconds round down
        {wlxtest::localTimeAt(2026, 12, 22, 23, 59, 59), static_cast<uint16_t>((46 << 9) | (12 << 5) | 22),
         static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)},
        {wlxtest::localTimeAt(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {wlxtest::localTimeAt(1979, 12, 31, 23, 59, 58), 0x0021, 0x0000},
        {0, 0x0021, 0x0000},
        {wlxtest::localTimeAt(2107, 12, 31, 23, 59, 58), 0xFF9F, 0xBF7D},
        {wlxtest::localTimeAt(2150, 6, 1, 0, 0, 0), 0xFF9F, 0xBF7D},
    };
    for (const Case& c : cases) {
        DosStamp got = dosStampFromHost(c.when);
        EXPECT_EQ(got.date, c.date) << c.when;
        EXPECT_EQ(got.time, c.time) << c.when;
    }
}

}  // namespace
