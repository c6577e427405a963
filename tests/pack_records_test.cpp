// The host records: their SHA-256, their reader, and wlxpack extract on
// archives that carry them (built here by hand, so that every field can be
// anything an archive may say), on hostile ones, and on a DOS program with an
// archive appended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/host_record.h"
#include "extract/sha256.h"
#include "pack/host_record_writer.h"
#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::wlxpack;
using wlxtest::Bytes;
using wlxtest::TempDir;
using wlxtest::TreeNode;
using wlxtest::HandArchive;
using wlxtest::fileRecord;
using wlxtest::dirRecord;
using wlxtest::linkRecord;

// Tests the host records from the bottom up: the SHA-256 they carry, the parser's verdict on
// single records, and then whole archives run through wlxpack. Most archives are put together by
// hand from entries, an end marker and a chain of extension records, which allows contents and
// orders that wlxpack create need not produce. Extraction is judged by taking a snapshot of the
// resulting tree and comparing its description with an expected one. Where an archive is also
// bound into a self-extractor, the tree which that program leaves serves as the expectation for
// wlxpack.
std::string hexOf(const uint8_t* bytes, size_t n) {
    std::string out;
    // Room for two hex digits and the NUL that snprintf adds.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Hashes the text in a single update; the test below compares this with the same bytes fed in
// pieces.
std::string sha256Hex(const std::string& text) {
    Sha256 h;
    sha256Start(h);
    sha256Update(h, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t d[32];
    sha256Finish(h, d);
    return hexOf(d, 32);
}

// Both ways of compressing blocks: the processor's SHA instructions (where
// it has them) and the portable rounds.
TEST(Sha256, GivesTheStandardsDigestsWhateverThePieces) {
    for (bool portable : {false, true}) {
        // The choice is kept outside the hash object and holds for later hashes too, so each pass
        // has to set it. The loop at the end of the test finishes with false, which lets the
        // processor's instructions be used again.
        sha256UsePortableOnly(portable);
        EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        std::string million(1000000, 'a');
        EXPECT_EQ(sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
        // Fed in uneven pieces, across every block boundary.
        Sha256 h;
        sha256Start(h);
        // Piece lengths run 1, 4, 13, 40, 121, 167 and so on, between 1 and 197, so updates start
        // and stop at many offsets within a 64-byte block. The min cuts the last piece to what is
        // left.
        for (size_t at = 0, piece = 1; at < million.size(); at += piece, piece = piece * 3 % 197 + 1) {
            sha256Update(h, reinterpret_cast<const uint8_t*>(million.data()) + at, std::min(piece, million.size() - at));
        }
        uint8_t d[32];
        sha256Finish(h, d);
        EXPECT_EQ(hexOf(d, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
    // The two agree on every length across a few blocks.
    std::string bytes;
    // 131 is odd, so the low byte takes all 256 values before it repeats. The 300 bytes reach
    // beyond four blocks, and the lengths from 0 up include those where the padding spills into
    // one more block.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 131 + 7);
    for (size_t n = 0; n <= bytes.size(); ++n) {
        sha256UsePortableOnly(true);
        std::string portable = sha256Hex(bytes.substr(0, n));
        sha256UsePortableOnly(false);
        ASSERT_EQ(sha256Hex(bytes.substr(0, n)), portable) << n;
    }
}

// Gives the verdict alone and drops the parsed fields, for table cases where only acceptance or
// the kind of refusal matters.
HostRecordVerdict verdictOf(const std::string& data, uint16_t fileNumber) {
    HostRecord r{};
    return parseHostRecord(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                           fileNumber, r);
}

// Starts from one sound record and spoils a single field in each copy, so that a verdict can be
// put down to that field. The remaining cases pair a record's type with its file number, or vary
// the path.
TEST(HostRecordReader, TakesSoundRecordsAndTellsForeignNewerDamagedAndUnsafeOnes) {
    std::string good = fileRecord("a/b c.txt", "abc", 0644, 1700000001, 5);
    HostRecord r{};
    ASSERT_EQ(parseHostRecord(reinterpret_cast<const uint8_t*>(good.data()), static_cast<uint32_t>(good.size()), 3, r),
              hostRecordOk);
    // The path is taken by its length and not up to a NUL, as the record stores no terminator
    // behind it.
    EXPECT_EQ(std::string(r.path, r.pathLength), "a/b c.txt");
    EXPECT_EQ(r.attributes.mode, 0644);
    EXPECT_EQ(r.attributes.seconds, 1700000001);
    EXPECT_EQ(r.attributes.nanoseconds, 5u);
    EXPECT_EQ(r.size, 3u);

    std::string newer = good;
    // Offset 4, right behind the four signature bytes, holds the version; the sound record has 1
    // there.
    newer[4] = 2;
    std::string foreign = good;
    foreign[0] = 'X';
    std::string withLater = good + "later fields";
    std::string nanos = good;
    // This is the top byte of a little-endian 32-bit field, so the value becomes 0x7F000005, about
    // 2.1 * 10^9.
    nanos[19] = static_cast<char>(0x7F);  // nanoseconds above 10^9
    std::string pathBeyond = good;
    // The length becomes 127, while the record has only 81 bytes: 72 fixed ones and the 9 of "a/b
    // c.txt".
    pathBeyond[32] = static_cast<char>(0x7F);  // path length past the data
    std::string manyEntries = good;
    // The highest count accepted is 143, so 144 is the first value beyond it.
    manyEntries[20] = static_cast<char>(144);  // more entries than 4 GiB can need
    struct Case {
        const char* what;
        std::string data;
        uint16_t fileNumber;
        HostRecordVerdict verdict;
    } cases[] = {
        {"later bytes behind the target", withLater, 3, hostRecordOk},
        {"other signature", foreign, 3, hostRecordForeign},
        {"too short for a signature", "WLX", 3, hostRecordForeign},
        {"later version", newer, 3, hostRecordNewer},
        {"cut short", good.substr(0, 60), 3, hostRecordDamaged},
        {"path past its data", pathBeyond, 3, hostRecordDamaged},
        {"nanoseconds out of range", nanos, 3, hostRecordDamaged},
        {"too many entries", manyEntries, 3, hostRecordDamaged},
        {"file on file number 0", good, 0, hostRecordDamaged},
        {"directory on an entry", dirRecord("d", 0755, 0), 1, hostRecordDamaged},
        {"link without target", linkRecord("l", "", 0), 0, hostRecordDamaged},
        {"link", linkRecord("l", "../anywhere", 0), 0, hostRecordOk},
        {"empty path", fileRecord("", "", 0644, 0), 1, hostRecordUnsafe},
        {"absolute", fileRecord("/etc/x", "", 0644, 0), 1, hostRecordUnsafe},
        {"dot dot", fileRecord("a/../../x", "", 0644, 0), 1, hostRecordUnsafe},
        {"dot", fileRecord("a/./x", "", 0644, 0), 1, hostRecordUnsafe},
        {"empty component", fileRecord("a//x", "", 0644, 0), 1, hostRecordUnsafe},
        {"trailing slash", dirRecord("a/", 0755, 0), 0, hostRecordUnsafe},
        {"NUL in path", fileRecord(std::string("a\0b", 3), "", 0644, 0), 1, hostRecordUnsafe},
        {"dots inside names", fileRecord("..a/b..", "", 0644, 0), 1, hostRecordOk},
    };
    // File number 0 stands for records tied to no entry, which is why directories and links pass
    // there and a file does not.
    for (const Case& c : cases) EXPECT_EQ(verdictOf(c.data, c.fileNumber), c.verdict) << c.what;
}

unsigned currentUmask() {
    // The mask can be read only by setting another one, so it is 0 until the next line puts it
    // back. A file made by another thread in between would get its full mode.
    mode_t m = umask(0);
    umask(m);
    return m;
}

// One archive holds each kind of item: files with and without a record, a file split over entries,
// directories, and links, one of them dangling. It is listed, tested, extracted, extracted again
// over itself and extracted in part, so later steps depend on the tree that earlier ones left in
// out.
TEST(WlxpackExtract, GivesBackWhatTheRecordsHold) {
    TempDir tmp;
    const int64_t when = 1600000001;  // an odd second
    // 70000 + 6 + 49994 bytes make 120000, which is three pieces of 40000. The word in the middle
    // falls within the second piece, so a wrong order or a lost piece changes the content.
    std::string big = std::string(70000, 'x') + "middle" + std::string(49994, 'y');
    HandArchive a;
    a.add(wlxtest::storedEntry("GRUE.TXT", "grüße"), {fileRecord("Grüße/ünï côdé.txt", "grüße", 0600, when, 123456789)});
    a.add(wlxtest::storedEntry("RUN.SH", "#!/bin/sh\necho hi\n"), {fileRecord("run.sh", "#!/bin/sh\necho hi\n", 0755, when + 2)});
    // One file in three entries.
    a.add(wlxtest::storedEntry("DATA.001", big.substr(0, 40000)), {fileRecord("big/data.bin", big, 0640, when + 4, 0, 40000)});
    // The second and third pieces carry no record of their own. The record on DATA.001 gives the
    // whole size and a piece size of 40000, and so covers all three entries.
    a.add(wlxtest::storedEntry("DATA.002", big.substr(40000, 40000)));
    a.add(wlxtest::storedEntry("DATA.003", big.substr(80000)));
    a.add(wlxtest::storedEntry("PLAIN.TXT", "no record"));
    // A directory no one may write: its bits come once its file is in.
    a.add(wlxtest::storedEntry("KEPT.TXT", "kept"), {fileRecord("ro/kept.txt", "kept", 0444, when)});
    // Making a child changes its parent's modification time. With "empty/nested" listed before
    // "empty", and files going into "ro" and "Grüße", the times come out right only if directories
    // get theirs after everything below them is in place.
    a.treeRecords = {dirRecord("ro", 0555, when + 16), dirRecord("empty/nested", 0750, when + 6), dirRecord("empty", 0700, when + 8),
                     dirRecord("Grüße", 0755, when + 10), linkRecord("lnk", "run.sh", when + 12),
                     linkRecord("dead", "nowhere/at all", when + 14)};
    std::string archive = a.writeTo(tmp / "a.wlx");

    auto listed = wlxpack({"list", "-v", archive});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    // Each item's line: type and bits, size, time, 8.3 entries, name.
    struct Shown {
        const char* name;
        const char* start;
        const char* dos;
    } shownItems[] = {{"Grüße/ünï côdé.txt\n", "-rw-------              7  ", "GRUE.TXT"},
                      {"big/data.bin\n", "-rw-r-----         120000  ", "DATA.001..DATA.003"},
                      {"PLAIN.TXT\n", "-rw-rw-rw-              9  1990-01-01 12:00:00", "PLAIN.TXT"},
                      {"empty/nested/\n", "drwxr-x---              -  ", "-"},
                      {"dead -> nowhere/at all\n", "lrwxrwxrwx              -  ", "-"}};
    for (const Shown& item : shownItems) {
        size_t at = listed.out.find(item.name);
        ASSERT_NE(at, std::string::npos) << item.name << "\n" << listed.out;
        // Steps back to the start of the item's line. If the item stood on the very first line,
        // rfind would give npos and adding 1 would wrap to 0, which is still right.
        size_t start = listed.out.rfind('\n', at) + 1;
        std::string line = listed.out.substr(start, at - start);
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the text.
        EXPECT_EQ(line.rfind(item.start, 0), 0u) << line;
        EXPECT_NE(line.find("  " + std::string(item.dos) + "  "), std::string::npos) << line;
    }
    // The headings stand over their columns: "Size" ends with the sizes,
    // "Modified" starts with the times.
    size_t heading = listed.out.find("Mode ");
    size_t bigLine = listed.out.find("-rw-r-----         120000  ");
    ASSERT_NE(heading, std::string::npos) << listed.out;
    ASSERT_NE(bigLine, std::string::npos) << listed.out;
    // Columns are counted from the start of their own line: the 6 digits of "120000" end at
    // sizeEnd, where "Size" has to end too, and "Modified" starts two spaces further on.
    size_t sizeEnd = listed.out.find("120000", bigLine) + 6 - bigLine;
    EXPECT_EQ(listed.out.find("Size", heading) + 4 - heading, sizeEnd) << listed.out;
    EXPECT_EQ(listed.out.find("Modified", heading) - heading, sizeEnd + 2) << listed.out;
    // Five files, four directories and two links make 11 items. The sizes are 7 for "grüße" in
    // UTF-8, 18 for the script, 120000, 9 and 4; directories and links add nothing.
    EXPECT_NE(listed.out.find("\n11 items, 120038 bytes\n"), std::string::npos) << listed.out;
    auto tested = wlxpack({"test", archive});
    EXPECT_EQ(tested.exitStatus, 0) << tested.out;
    EXPECT_NE(tested.out.find("OK      big/data.bin\n"), std::string::npos) << tested.out;
    EXPECT_NE(tested.out.find("All 11 items OK.\n"), std::string::npos) << tested.out;

    auto r = wlxpack({"extract", archive, "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Modes are expected with the umask taken off, so the test holds under whatever mask it is run
    // with.
    unsigned mask = currentUmask();
    long long plainTime = wlxtest::localTimeOf(0x1421, 0x6000);
    // No record describes "big", so its time is the moment of extraction; it is copied from the
    // actual tree, which leaves only type and mode to compare. PLAIN.TXT has no record either and
    // gets its entry's DOS time, 1990-01-01 12:00:00 local time.
    std::map<std::string, TreeNode> expected = {
        {"Grüße", {'d', 0755 & ~mask, "", when + 10}},
        {"Grüße/ünï côdé.txt", {'f', 0600 & ~mask, "grüße", when}},
        {"run.sh", {'f', 0755 & ~mask, "#!/bin/sh\necho hi\n", when + 2}},
        {"big", {'d', 0777 & ~mask, "", wlxtest::snapshotTree(tmp / "out")["big"].mtime}},
        {"big/data.bin", {'f', 0640 & ~mask, big, when + 4}},
        {"PLAIN.TXT", {'f', 0666 & ~mask, "no record", plainTime}},
        {"ro", {'d', 0555 & ~mask, "", when + 16}},
        {"ro/kept.txt", {'f', 0444 & ~mask, "kept", when}},
        {"empty", {'d', 0700 & ~mask, "", when + 8}},
        {"empty/nested", {'d', 0750 & ~mask, "", when + 6}},
        {"lnk", {'l', 0, "run.sh", when + 12}},
        {"dead", {'l', 0, "nowhere/at all", when + 14}},
    };
    // Comparing descriptions rather than maps makes a failure print both trees.
    EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "out")), wlxtest::describe(expected));
    struct stat st;
    ASSERT_EQ(stat((tmp / "out/Grüße/ünï côdé.txt").c_str(), &st), 0);
    // The snapshot compares whole seconds, so the nanoseconds of the record need a look of their
    // own.
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

    // Again: nothing is replaced unasked, and each kept file is a warning.
    r = wlxpack({"extract", archive, "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("run.sh: exists, not replaced"), std::string::npos) << r.err;
    // With -n keeping the existing files is what was asked for, so the same outcome now ends with
    // status 0 instead of 1.
    EXPECT_EQ(wlxpack({"extract", "-n", archive, "-d", tmp / "out"}).exitStatus, 0);
    wlxtest::writeFile(tmp / "out/run.sh", "changed");
    // The name behind the options limits the run to run.sh, which was changed just before, so the
    // old content can only come back by replacement.
    EXPECT_EQ(wlxpack({"extract", "-o", archive, "-d", tmp / "out", "run.sh"}).exitStatus, 0);
    EXPECT_EQ(wlxtest::readFile(tmp / "out/run.sh"), "#!/bin/sh\necho hi\n");

    // Only what was named.
    r = wlxpack({"extract", archive, "-d", tmp / "some", "big", "PLAIN.TXT", "missing"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("missing: not in the archive"), std::string::npos) << r.err;
    auto some = wlxtest::snapshotTree(tmp / "some");
    EXPECT_EQ(some.size(), 3u) << wlxtest::describe(some);
    EXPECT_EQ(some["big/data.bin"].content, big);
}

// Every hostile case leaves the world outside the destination as it was.
TEST(WlxpackExtract, RefusesHostileRecordsAndWritesNothingOutside) {
    const std::string bad = "evil";
    // An archive of one entry holding `bad`, with this host record.
    auto oneFile = [&](const std::string& record, std::vector<std::string> tree = {}) {
        HandArchive a;
        // The entry's data is the same in nearly all cases, so a file with this content marks a
        // spot where extraction wrote.
        a.add(wlxtest::storedEntry("E", bad), {record});
        a.treeRecords = std::move(tree);
        return a.bytes();
    };
    // A null refusedName means that the run need not report anything; the case then only has to
    // leave the outside alone. An empty madeAt matches no path, so the content may appear nowhere
    // in the destination.
    struct Case {
        const char* what;
        std::function<Bytes(const std::string& outside)> build;
        const char* refusedName;  // named in the error
        std::function<void(const std::string& dest, const std::string& outside)> prepare;
        const char* madeAt = "";  // where the file may be made all the same: inside
    };
    std::vector<Case> cases = {
        {"dot-dot path", [&](const std::string&) { return oneFile(fileRecord("../outside/e", bad, 0644, 0)); },
         "../outside/e", nullptr},
        {"absolute path", [&](const std::string& outside) { return oneFile(fileRecord(outside + "/e", bad, 0644, 0)); },
         "/e", nullptr},
        {"stored 8.3 path leaving the destination",
         [&](const std::string&) {
             // Built without a host record, so the directory comes from the entry's stored DOS
             // path. Its backslashes are shown as slashes in the error.
             Bytes bytes;
             wlxtest::appendEntry(bytes, wlxtest::storedEntry("E", bad));
             wlxtest::appendEndMarker(bytes);
             wlxtest::appendExt(bytes, 2, 1, "..\\OUTSIDE\\");
             wlxtest::appendChainEnd(bytes);
             return bytes;
         },
         "../OUTSIDE/E", nullptr},
        {"link out of the destination, then a file below it",
         [&](const std::string& outside) { return oneFile(fileRecord("l/e", bad, 0644, 0), {linkRecord("l", outside, 0)}); },
         "l", nullptr, "l/e"},
        {"a link that was there before, and a write through it",
         [&](const std::string&) { return oneFile(fileRecord("pre/e", bad, 0644, 0)); }, "pre/e",
         [](const std::string& dest, const std::string& outside) { symlink(outside.c_str(), (dest + "/pre").c_str()); }},
        {"a link to a file outside, replaced by name",
         [&](const std::string&) { return oneFile(fileRecord("f", bad, 0644, 0)); }, nullptr,
         [](const std::string& dest, const std::string& outside) {
             // The link in the destination points at a file with content of its own. Replacing "f"
             // must put a new file in the link's place, since writing through the link would
             // change "mine".
             wlxtest::writeFile(outside + "/victim", "mine");
             symlink((outside + "/victim").c_str(), (dest + "/f").c_str());
         },
         "f"},
        {"truncated record", [&](const std::string&) { return oneFile(fileRecord("e", bad, 0644, 0).substr(0, 40)); },
         "damaged host record", nullptr},
        {"SHA-256 mismatch", [&](const std::string&) { return oneFile(fileRecord("e", "good", 0644, 0)); },
         "SHA-256 mismatch", nullptr},
        // A directory's or link's record cut short: its type cannot be
        // trusted, but the loss is reported all the same.
        {"truncated link record",
         [&](const std::string&) { return oneFile(fileRecord("e", bad, 0644, 0), {linkRecord("l", "e", 0).substr(0, 41)}); },
         "damaged host record", nullptr, "e"},
        {"file record on file number 0",
         [&](const std::string&) { return oneFile(fileRecord("e", bad, 0644, 0), {fileRecord("f", bad, 0644, 0)}); },
         "damaged host record", nullptr, "e"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        std::string outside = tmp / "outside";
        std::string dest = tmp / "dest";
        wlxtest::makeDirectories(outside);
        wlxtest::makeDirectories(dest);
        // The preparation comes before the snapshot, so whatever it puts outside counts as part of
        // the state to be kept.
        if (c.prepare) c.prepare(dest, outside);
        Bytes bytes = c.build(outside);
        wlxtest::writeFile(tmp / "a.wlx", std::string(bytes.begin(), bytes.end()));
        auto before = wlxtest::snapshotTree(outside);
        // With -o no question and no kept file gets in the way, so a refusal must come from the
        // record or the path itself.
        auto r = wlxpack({"extract", "-o", tmp / "a.wlx", "-d", dest});
        // This case is about content and not about places, so the test verb, which writes no
        // files, has to find it as well.
        if (std::string(c.what) == "SHA-256 mismatch") {
            auto tested = wlxpack({"test", tmp / "a.wlx"});
            EXPECT_EQ(tested.exitStatus, 1);
            EXPECT_NE(tested.out.find("FAILED  e: SHA-256 mismatch"), std::string::npos) << tested.out;
        }
        if (c.refusedName != nullptr) {
            EXPECT_EQ(r.exitStatus, 1) << c.what << "\n" << r.err;
            EXPECT_NE(r.err.find(c.refusedName), std::string::npos) << c.what << "\n" << r.err;
        }
        EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(outside)), wlxtest::describe(before)) << c.what;
        for (const auto& [path, node] : wlxtest::snapshotTree(dest)) {
            // Links are left out by the type check: a link may show the same content when
            // followed, but nothing was written under its name.
            bool written = node.type == 'f' && node.content == bad;
            EXPECT_TRUE(!written || path == c.madeAt) << c.what << ": " << path;
        }
    }
}

// The first file's record is over the limit and the second's is sound. The run has to report the
// one and still reach the other further along the chain.
TEST(WlxpackExtract, RefusesAnOversizedRecordAndGoesOn) {
    TempDir tmp;
    Bytes bytes;
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("A", "first"));
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("B", "second"));
    wlxtest::appendEndMarker(bytes);
    wlxtest::appendExt(bytes, 2, 1, "");
    // A sound record is lengthened by the whole limit, so its size exceeds the limit by the
    // record's own bytes and only the length can be the reason for refusal.
    std::string huge = fileRecord("a", "first", 0644, 0) + std::string(hostRecordDataLimit, 'z');
    wlxtest::appendExt(bytes, extKindHost, 1, huge);
    wlxtest::appendExt(bytes, 2, 2, "");
    wlxtest::appendExt(bytes, extKindHost, 2, fileRecord("b", "second", 0644, 0));
    wlxtest::appendChainEnd(bytes);
    wlxtest::writeFile(tmp / "a.wlx", std::string(bytes.begin(), bytes.end()));
    auto r = wlxpack({"extract", tmp / "a.wlx", "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("oversized host record"), std::string::npos) << r.err;
    auto tree = wlxtest::snapshotTree(tmp / "out");
    // Only "b" is there: the entry with the refused record does not come out under its 8.3 name A
    // either.
    EXPECT_EQ(tree.size(), 1u) << wlxtest::describe(tree);
    EXPECT_EQ(tree["b"].content, "second");
}

// A DOS program of `loadSize` bytes as its MZ header gives them, then
// `junk`, then the archive.
std::string dosProgramWith(const Bytes& archive, uint32_t loadSize, const std::string& junk) {
    std::string program(loadSize, '\0');
    program[0] = 'M';
    program[1] = 'Z';
    // The header holds the bytes used in the last 512-byte page and the number of pages. For 1000
    // bytes these are 488 and 2; for 1024 they are 0 and 2, where 0 means that the last page is
    // full.
    uint16_t last = loadSize % 512;
    uint16_t pages = static_cast<uint16_t>((loadSize + 511) / 512);
    program[2] = static_cast<char>(last & 0xFF);
    program[3] = static_cast<char>(last >> 8);
    program[4] = static_cast<char>(pages & 0xFF);
    program[5] = static_cast<char>(pages >> 8);
    for (uint32_t i = 32; i < loadSize; ++i) program[i] = static_cast<char>(i * 7 == 0x1A ? 0 : i * 7);
    return program + junk + std::string(archive.begin(), archive.end());
}

// Runs list, test and extract on the same archive behind three layouts of program, so each verb
// has to find where the archive starts.
TEST(WlxpackExtract, FindsTheArchiveBehindADosProgram) {
    Bytes archive = wlxtest::archiveOf({wlxtest::storedEntry("A.TXT", "abc"), wlxtest::storedEntry("B.TXT", "bcd")});
    // In the third case the header says that the program ends at 1000, but the archive starts at
    // 1300, so the header's size can only be where the search begins.
    struct Case {
        const char* what;
        uint32_t loadSize;
        std::string junk;
    } cases[] = {{"at the end of the load image", 1000, ""},
                 {"on a page boundary", 1024, ""},
                 {"behind padding", 1000, std::string(300, '\x1A')}};
    for (const Case& c : cases) {
        TempDir tmp;
        wlxtest::writeFile(tmp / "PROG.EXE", dosProgramWith(archive, c.loadSize, c.junk));
        auto listed = wlxpack({"list", tmp / "PROG.EXE"});
        EXPECT_EQ(listed.exitStatus, 0) << c.what << listed.err;
        EXPECT_NE(listed.out.find("B.TXT"), std::string::npos) << c.what << listed.out;
        auto tested = wlxpack({"test", tmp / "PROG.EXE"});
        EXPECT_EQ(tested.exitStatus, 0) << c.what << tested.out << tested.err;
        auto r = wlxpack({"extract", tmp / "PROG.EXE", "-d", tmp / "out"});
        EXPECT_EQ(r.exitStatus, 0) << c.what << r.err;
        EXPECT_EQ(wlxtest::readFile(tmp / "out/A.TXT"), "abc") << c.what;
        EXPECT_EQ(wlxtest::readFile(tmp / "out/B.TXT"), "bcd") << c.what;
    }
}


// The example of the format's description, byte for byte: a.txt holding abc,
// mode 0644, at 1990-01-01 12:00:00 UTC.
TEST(HostRecordWriter, CreateWritesTheDescribedBytes) {
    TempDir tmp;
    wlxtest::writeFile(tmp / "a.txt", "abc");
    // Set outright because the mode goes into the record and the umask would otherwise have a say:
    // 0644 is 0x01A4, stored as A4 01.
    chmod((tmp / "a.txt").c_str(), 0644);
    // 631195200 is 0x259F4640, which appears in the record as 40 46 9F 25 and four zero bytes.
    struct timespec times[2] = {{631195200, 0}, {631195200, 0}};
    utimensat(AT_FDCWD, (tmp / "a.txt").c_str(), times, 0);
    auto made = wlxpack({"create", "-q", "--archive-only", "--method", "2", tmp / "A.ARC", tmp / "a.txt"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string bytes = wlxtest::readFile(tmp / "A.ARC");
    // The length is passed because the bytes contain NULs, at which the string would otherwise
    // end. It is 2 for the end marker, 8 for each of two extension headers, 77 for the record and
    // 2 for the chain's end: 97. The record's 77, 0x4D in its header, are 72 fixed bytes and the 5
    // of "a.txt".
    const std::string chain(
        "\x1A\x00"
        "\xFE\x02\x01\x00\x00\x00\x00\x00"
        "\xFE\x48\x01\x00\x4D\x00\x00\x00"
        "WLXH\x01\x01" "\xA4\x01" "\x40\x46\x9F\x25\x00\x00\x00\x00" "\x00\x00\x00\x00\x01\x00\x00\x00"
        "\x03\x00\x00\x00\x00\x00\x00\x00" "\x05\x00\x00\x00\x00\x00\x00\x00"
        "\xBA\x78\x16\xBF\x8F\x01\xCF\xEA\x41\x41\x40\xDE\x5D\xAE\x22\x23"
        "\xB0\x03\x61\xA3\x96\x17\x7A\x9C\xB4\x10\xFF\x61\xF2\x00\x15\xAD"
        "a.txt"
        "\xFE\x00",
        97);
    // The first 32 bytes hold the entry itself and are not compared. Without this check a shorter
    // file would make the subtraction below wrap to a huge length.
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(hexOf(reinterpret_cast<const uint8_t*>(bytes.data()) + 32, bytes.size() - 32),
              hexOf(reinterpret_cast<const uint8_t*>(chain.data()), chain.size()));
}


// On a terminal an existing file is asked about; the answers decide.
TEST(WlxpackExtract, AsksOnATerminalBeforeReplacing) {
    TempDir tmp;
    HandArchive a;
    a.add(wlxtest::storedEntry("ONE", "new one"), {fileRecord("one", "new one", 0644, 1600000001)});
    a.add(wlxtest::storedEntry("TWO", "new two"), {fileRecord("two", "new two", 0644, 1600000001)});
    std::string archive = a.writeTo(tmp / "a.wlx");
    wlxtest::makeDirectories(tmp / "out");
    wlxtest::writeFile(tmp / "out/one", "old one");
    wlxtest::writeFile(tmp / "out/two", "old two");
    wlxtest::ProcessLaunch launch;
    launch.program = WLXPACK_BIN;
    launch.args = {"extract", archive, "-d", tmp / "out"};
    launch.onTerminal = true;
    // One answer for each question, in the archive's order: "one" is kept and "two" is replaced.
    // Keeping a file by answer is no failure, so the status is 0.
    launch.input = "n\ny\n";
    wlxtest::ProcessResult r = wlxtest::runProcess(launch);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(wlxtest::readFile(tmp / "out/one"), "old one") << r.out;
    EXPECT_EQ(wlxtest::readFile(tmp / "out/two"), "new two");

    // Input ended at the question (Ctrl-D): nothing more is replaced, and
    // what was kept counts as not extracted, as in the self-extractor.
    launch.input = "\x04";
    r = wlxtest::runProcess(launch);
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_EQ(wlxtest::readFile(tmp / "out/one"), "old one") << r.out;
}


// Errors of usage and files without an archive both have to end with status 2 and name the cause,
// and leave no output directory contents behind.
TEST(WlxpackExtract, UsageAndInputsThatAreNoArchive) {
    TempDir tmp;
    wlxtest::writeFile(tmp / "notes.txt", "just text, no archive here\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard output for status 0, else on standard error
    } cases[] = {
        {{"extract", "--help"}, 0, "usage: wlxpack extract FILE"},
        {{"extract"}, 2, "extract needs a FILE"},
        {{"extract", "-o", "-n", tmp / "notes.txt"}, 2, "-o and -n do not go together"},
        {{"extract", "--bogus", tmp / "notes.txt"}, 2, "unknown option --bogus"},
        {{"extract", tmp / "missing.exe"}, 2, "missing.exe"},
        {{"extract", tmp / "notes.txt", "-d", tmp / "out"}, 2, "notes.txt"},
    };
    for (const Case& c : cases) {
        auto r = wlxpack(c.args);
        EXPECT_EQ(r.exitStatus, c.status) << c.said << "\n" << r.err;
        // Help goes to standard output, complaints to standard error, so the status decides which
        // of the two is searched.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos) << c.said << "\n" << r.out << r.err;
    }
    EXPECT_TRUE(wlxtest::listTree(tmp / "out").empty());

    // A destination that cannot be made stops the run before anything is
    // written: status 2, as for the other errors of usage.
    wlxtest::writeFile(tmp / "a.txt", "a\n");
    // A sound archive is made first, so that the failure that follows can come only from the
    // destination.
    ASSERT_EQ(wlxpack({"create", "-q", tmp / "A.EXE", tmp / "a.txt"}).exitStatus, 0);
    // notes.txt is a regular file, so no directory can be made below it.
    auto r = wlxpack({"extract", tmp / "A.EXE", "-d", tmp / "notes.txt/out"});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("notes.txt/out"), std::string::npos) << r.err;
}


// Entries that no record covers come out of wlxpack extract as the
// self-extractor writes them: code page 437 names as their UTF-8 characters,
// and the names it refuses (a control byte, a '*') refused, whether or not
// other entries carry records.
TEST(WlxpackExtract, GivesEntriesWithoutRecordsTheSelfExtractorsNames) {
    // The expected tree comes from the self-extractor in both passes. In the second, only the
    // fourth entry has a record, which must not change how the other three are named or refused.
    for (bool withRecord : {false, true}) {
        TempDir tmp;
        Bytes bytes;
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("CAF\x90.TXT", "cafe"));
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("ESC\x1B.TXT", "escape"));
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("STAR*.TXT", "star"));
        wlxtest::appendEntry(bytes, wlxtest::storedEntry("REC.TXT", "rec"));
        wlxtest::appendEndMarker(bytes);
        // The second byte is Ä in code page 437, so the directory is expected as D followed by the
        // UTF-8 bytes C3 84.
        wlxtest::appendExt(bytes, 2, 1, "D\x8E\\");
        wlxtest::appendExt(bytes, 2, 2, "");
        wlxtest::appendExt(bytes, 2, 3, "");
        wlxtest::appendExt(bytes, 2, 4, "");
        if (withRecord) wlxtest::appendExt(bytes, extKindHost, 4, fileRecord("rec.txt", "rec", 0644, 1600000000));
        wlxtest::appendChainEnd(bytes);
        wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path);
        ASSERT_FALSE(bound.exe.empty()) << bound.error;
        wlxtest::makeDirectories(tmp / "sfx");
        auto ran = packtest::runExe(bound.exe, {"/P", "/N"}, tmp / "sfx");
        // The two refused names cost the status, while the other two files are still written.
        EXPECT_EQ(ran.exitStatus, 1) << ran.out;
        auto r = wlxpack({"extract", bound.exe, "-d", tmp / "out"});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        auto wanted = wlxtest::snapshotTree(tmp / "sfx");
        auto got = wlxtest::snapshotTree(tmp / "out");
        EXPECT_EQ(wanted.count("D\xC3\x84/CAF\xC3\x89.TXT"), 1u) << wlxtest::describe(wanted);
        // No record gives this directory a time, so each run leaves the moment it made it. Taking
        // over one of the two times keeps that difference out of the comparison.
        wanted["D\xC3\x84"].mtime = got["D\xC3\x84"].mtime;
        EXPECT_EQ(wlxtest::describe(got), wlxtest::describe(wanted)) << "records: " << withRecord;
    }
}


// A name that would drive a terminal (an escape, or U+009B, the escape
// sequence introducer above ASCII) shows with '?' in every verb's output,
// and the file still gets its own name.
TEST(WlxpackExtract, ShowsControlCharactersInNamesAsQuestionMarks) {
    TempDir tmp;
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break the 1 would be read as part of \x9B.
    const std::string name = "a\x1B[31m\xC2\x9B" "1mb";
    HandArchive a;
    a.add(wlxtest::storedEntry("A", "x"), {fileRecord(name, "x", 0644, 0)});
    std::string archive = a.writeTo(tmp / "a.wlx");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", archive}, {"test", archive}, {"extract", archive, "-d", tmp / "out"}}) {
        auto r = wlxpack(args);
        EXPECT_EQ(r.exitStatus, 0) << args[0] << r.err;
        std::string shown = r.out + r.err;
        // U+009B takes two bytes in UTF-8 but is one character, so a single question mark stands
        // for it, as for the escape byte.
        EXPECT_NE(shown.find("a?[31m?1mb"), std::string::npos) << args[0] << ": " << shown;
        EXPECT_EQ(shown.find('\x1B'), std::string::npos) << args[0];
        EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos) << args[0];
    }
    // The lookup uses the raw name, which proves that the replacement touches the display and not
    // the file system.
    EXPECT_EQ(wlxtest::readFile(tmp / ("out/" + name)), "x");
}


// Under a file-size limit a file too large fails as a write that failed: it
// is named, its temporary file removed, and the run goes on, rather than
// the signal ending the process with a partial file left behind.
TEST(WlxpackExtract, AFileSizeLimitFailsTheFileAndLeavesNoTemporary) {
    TempDir tmp;
    std::string big(300000, 'b');
    HandArchive a;
    a.add(wlxtest::storedEntry("BIG", big), {fileRecord("big", big, 0644, 0)});
    a.add(wlxtest::storedEntry("SMALL", "small"), {fileRecord("small", "small", 0644, 0)});
    // The archive is written before the limit applies, since the shell sets it only for itself and
    // for what it runs.
    std::string archive = a.writeTo(tmp / "a.wlx");
    wlxtest::makeDirectories(tmp / "out");
    wlxtest::ProcessLaunch launch;
    launch.program = "/bin/sh";
    // The paths go in as $0, $1 and $2, so they need no quoting inside the script. With exec
    // wlxpack takes the shell's place, and a signal that ended it would show in termSignal
    // directly. Counted in units of 512 or of 1024 bytes, 200 stays below the 300000 of "big" and
    // well above "small".
    launch.args = {"-c", "ulimit -f 200 && exec \"$0\" extract \"$1\" -d \"$2\"", WLXPACK_BIN, archive, tmp / "out"};
    auto r = wlxtest::runProcess(launch);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("big: cannot write"), std::string::npos) << r.err;
    auto tree = wlxtest::snapshotTree(tmp / "out");
    // A single node means that neither a cut-off "big" nor a temporary file remains.
    ASSERT_EQ(tree.size(), 1u) << wlxtest::describe(tree);
    EXPECT_EQ(tree["small"].content, "small");
}


// Records that claim the same entries, in an order no writer makes: the
// first entry's own record wins, in wlxpack as in the self-extractor,
// wherever the other stands in the chain.
TEST(WlxpackExtract, OfTwoRecordsForOneEntryTheSelfExtractorsChoiceCounts) {
    TempDir tmp;
    Bytes bytes;
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("A.001", "one"));
    wlxtest::appendEntry(bytes, wlxtest::storedEntry("A.002", "two"));
    wlxtest::appendEndMarker(bytes);
    wlxtest::appendExt(bytes, 2, 1, "");
    wlxtest::appendExt(bytes, extKindHost, 2, fileRecord("second", "two", 0644, 1600000000));
    // Six bytes in pieces of 3 span two entries, so this record claims entry 2 as well, which the
    // record before it in the chain already names "second".
    wlxtest::appendExt(bytes, extKindHost, 1, fileRecord("joined", "onetwo", 0644, 1600000000, 0, 3));
    wlxtest::appendExt(bytes, 2, 2, "");
    wlxtest::appendChainEnd(bytes);
    wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    wlxtest::makeDirectories(tmp / "sfx");
    auto ran = packtest::runExe(bound.exe, {"/N"}, tmp / "sfx");
    EXPECT_EQ(ran.exitStatus, 0) << ran.out;
    auto wanted = wlxtest::snapshotTree(tmp / "sfx");
    EXPECT_EQ(wanted["joined"].content, "onetwo") << wlxtest::describe(wanted);
    wlxpack({"extract", bound.exe, "-d", tmp / "out"});
    // The self-extractor's tree decides, and it holds "joined" with both pieces; wlxpack has to
    // leave exactly the same.
    EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "out")), wlxtest::describe(wanted));
}


// A damaged record's count cannot be trusted beyond what a file can need:
// the entries behind those come out under their 8.3 names, in wlxpack as
// in the self-extractor.
TEST(WlxpackExtract, ADamagedRecordClaimsNoMoreEntriesThanAFileCanHave) {
    TempDir tmp;
    HandArchive a;
    std::string damaged = fileRecord("f", "x", 0644, 0);
    damaged[20] = static_cast<char>(0xFF);  // entries: 0xFFFF, more than 4 GiB can need
    damaged[21] = static_cast<char>(0xFF);
    // 146 entries are three more than the 143 a record may claim, so the bound shows in which
    // files come out.
    for (int i = 0; i < 146; ++i) {
        std::vector<std::string> records;
        if (i == 0) records.push_back(damaged);
        char name[8];
        std::snprintf(name, sizeof name, "E%d", i);
        a.add(wlxtest::storedEntry(name, "x"), records);
    }
    wlxtest::BoundArchive bound = wlxtest::bindArchive(a.bytes(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    wlxtest::makeDirectories(tmp / "sfx");
    auto ran = packtest::runExe(bound.exe, {"/N"}, tmp / "sfx");
    EXPECT_EQ(ran.exitStatus, 1);
    auto wanted = wlxtest::snapshotTree(tmp / "sfx");
    // Counting from 0, the damaged record takes E0 to E142, and these are not written. The literal
    // includes the mode and the time, so it expects a umask of 022 and a local time equal to UTC,
    // where the entries' 1990-01-01 12:00:00 is 631195200.
    EXPECT_EQ(wlxtest::describe(wanted), " f 0644 631195200 1 E143\n f 0644 631195200 1 E144\n f 0644 631195200 1 E145\n");
    auto r = wlxpack({"extract", bound.exe, "-d", tmp / "out"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "out")), wlxtest::describe(wanted));
}

}  // namespace
