// Hostile archives through the real self-extractor: each ends with a clear
// message, in time, with nothing written outside the destination and
// nothing lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/hardening_method10_model.h"
#include "tests/support/hardening_sandbox.h"
#include "tests/support/hardening_targets.h"
#include "tests/support/unix_tree.h"

namespace {

using namespace wlxtest;
using Files = std::vector<std::string>;

// One archive and everything its run must show. The archive is built by a function rather than
// held as bytes because some cases put the sandbox's own parent path into it, which is known only
// once the sandbox exists.
struct HostileCase {
    const char* what;
    std::function<Bytes(const Sandbox&)> archive;
    std::vector<std::string> args;
    std::vector<std::string> messages;  // each appears in the output
    int exitStatus;
    // Compared for equality, so a missing, extra or differently ordered path fails the case.
    // Directories end in a slash and come before what they hold.
    Files files;  // the tree left in the destination
    // Sets up the sandbox before the run, for cases that need something in the destination
    // already. The default lets the other cases leave it out.
    std::function<void(const Sandbox&)> prepare = nullptr;
};

// Adds one stored-path record (type 2) to the chain behind the entries. The file number counts
// from 1, so 2 gives the path to the second entry. The cases that want the path used pass /P.
Bytes withPath(const std::vector<TestEntry>& entries, uint16_t file, const std::string& path) {
    return archiveWithChain(entries, [&](Bytes& a) { appendExt(a, 2, file, path); });
}

// Turns a host path such as /tmp/x into \tmp\x, so that a stored path can name a real directory of
// the sandbox. The argument is a copy, which is changed in place.
std::string dosPath(std::string host) {
    for (char& c : host) c = c == '/' ? '\\' : c;
    return host;
}

void makeDir(const std::string& p) { mkdir(p.c_str(), 0777); }

// An entry whose packed bytes are given raw, so that the stream can be malformed. The claimed text
// is what the entry is checked against: a stream that decodes to anything else ends in a CRC
// mismatch.
TestEntry method11(const std::string& name, const Bytes& packed, const std::string& claimed) {
    return packedEntry(name, 11, packed, bytesOf(claimed));
}

Bytes repeated(Bytes head, uint8_t fill, size_t count) {
    head.insert(head.end(), count, fill);
    return head;
}

// A method-11 stream whose code tree has a cycle: root pair 4,5 gives 'a'
// for 0 and names pair 2, which gives the end for 0 and names pair 0, which
// gives 'b' for 0 and names the root again. The walk reads 0 111 0 110 10 as
// "aab" and the end.
Bytes cyclicMethod11() {
    // These bytes must agree with the table below: six entries, nine bits each. An entry of 6 or
    // more is a leaf holding its value less 6, with 256 as the end; a smaller one is the index of
    // the next pair. The root is the last pair, at 4.
    Bytes out = {6, 0, 9};
    unsigned used = 0;
    // Appends the low bits of a value, lowest first. A new byte starts whenever the bits written
    // reach a multiple of 8, counted from behind the three leading bytes. The table takes 54 bits
    // and the codes 10, so exactly 8 bytes follow.
    const auto put = [&](uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0) out.push_back(0);
            out.back() = static_cast<uint8_t>(out.back() | ((value >> i) & 1) << (used % 8));
        }
    };
    // Pair 0 is 'b' and 4, pair 2 is the end and 0, pair 4 is 'a' and 2. Following the 1 branch
    // thus goes 4, 2, 0 and back to 4.
    for (uint16_t entry : {6 + 'b', 4, 6 + 256, 0, 6 + 'a', 2}) put(entry, 9);
    put(0b0, 1);
    // Written lowest bit first, this is read as 1, 1, 1, 0: from the root to pair 2, to pair 0,
    // round to the root again, and there 0 gives the second 'a'. This is the code that uses the
    // cycle.
    put(0b0111, 4);
    put(0b011, 3);
    put(0b01, 2);
    return out;
}

// A function-local static is built at the first call, so the list is ready even when the suite's
// instantiation asks for its size during static initialization. The tests and their names index
// the same list.
const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"name climbing out with a backslash",
         [](const Sandbox&) {
             // The good entry behind the refused one shows that a refusal costs only that entry:
             // the run goes on, and the refusal remains visible in exit status 1.
             return archiveWithChain({storedEntry("..\\EVIL.TXT", "evil"), storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"..\\EVIL.TXT has an unsafe path, not extracted.\r\n", "Expanding dest\\OK.TXT"}, 1,
         {"OK.TXT"}},
        {"name climbing out with a slash",
         [](const Sandbox&) {
             return archiveWithChain({storedEntry("../EVIL.TXT", "evil"), storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"../EVIL.TXT has an unsafe path"}, 1, {"OK.TXT"}},
        {"stored path climbing out",
         [](const Sandbox&) {
             // The name alone is harmless here; only path and name joined climb out. The check
             // therefore has to look at the joined path, which is also what the message prints.
             return withPath({storedEntry("EVIL.TXT", "evil"), storedEntry("OK.TXT", "ok")}, 1, "..\\");
         },
         {"/N", "/P", "dest"}, {"..\\EVIL.TXT has an unsafe path"}, 1, {"OK.TXT"}},
        {"stored path climbing out below a subdirectory, mixed separators",
         [](const Sandbox&) { return withPath({storedEntry("EVIL.TXT", "evil")}, 1, "SUB/..\\..\\"); },
         {"/N", "/P", "dest"}, {"SUB/..\\..\\EVIL.TXT has an unsafe path"}, 1, {}},
        {"dots inside names are no climb",
         [](const Sandbox&) { return withPath({storedEntry("A..B", "dots")}, 1, "V1..2\\...\\"); },
         {"/N", "/P", "dest"}, {"Expanding dest\\V1..2\\...\\A..B"}, 0, {"V1..2/", "V1..2/.../", "V1..2/.../A..B"}},
        {"empty name and a name of one dot",
         [](const Sandbox&) {
             // Joined to the destination, the dot names the destination directory itself, so it
             // counts as existing and brings up the question. No keys are supplied, the question
             // is followed by a bare line end, and nothing is replaced.
             return archiveWithChain({storedEntry("", "none"), storedEntry(".", "dot"), storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"Could not open dest\\\r\n", "dest\\. exists.  Overwrite it? [Y/N]:\r\n"}, 1, {"OK.TXT"}},
        {"absolute stored path naming the parent",
         [](const Sandbox& b) { return withPath({storedEntry("EVIL.TXT", "evil")}, 1, dosPath(b.parent) + "\\"); },
         {"/N", "/P", "dest"}, {"has an unsafe path"}, 1, {}},
        {"absolute name",
         [](const Sandbox&) {
             return archiveWithChain({storedEntry("\\EVIL.TXT", "evil"), storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"\\EVIL.TXT has an unsafe path"}, 1, {"OK.TXT"}},
        {"drive in the name",
         [](const Sandbox&) { return archiveWithChain({storedEntry("C:EVIL.TXT", "evil")}); }, {"/N", "dest"},
         {"C:EVIL.TXT has an unsafe path"}, 1, {}},
        {"drive in the stored path",
         [](const Sandbox& b) {
             return withPath({storedEntry("EVIL.TXT", "evil")}, 1, "C:" + dosPath(b.parent) + "\\");
         },
         {"/N", "/P", "dest"}, {"has an unsafe path"}, 1, {}},
        {"a climbing stored path is ignored without /P",
         [](const Sandbox&) { return withPath({storedEntry("EVIL.TXT", "evil")}, 1, "..\\"); }, {"/N", "dest"},
         {"Expanding dest\\EVIL.TXT"}, 0, {"EVIL.TXT"}},
        {"stored-path record longer than a path may be: its first 79 bytes, then the chain goes on",
         [](const Sandbox&) {
             // 200 bytes of "D\". The first 79 hold 39 whole pairs (78 bytes) and one more D
             // without its backslash, so the name is joined straight to that D and the file
             // becomes DX.TXT, 39 directories deep.
             std::string longPath;
             while (longPath.size() < 200) longPath += "D\\";
             return archiveWithChain({storedEntry("X.TXT", "x"), storedEntry("OK.TXT", "ok")}, [&](Bytes& a) {
                 appendExt(a, 2, 1, longPath);
                 // Found only if the reader passes over all 200 bytes of the record before it, not
                 // just the 79 it keeps. Stopping after 79 would leave OK.TXT without its
                 // directory E.
                 appendExt(a, 2, 2, "E\\");
             });
         },
         {"/N", "/P", "dest"}, {"Finished. "}, 0,
         [] {
             Files f;
             std::string p;
             // The appended string is pushed at each step, which lists every directory on the way
             // down: D/, D/D/ and so on.
             for (int i = 0; i < 39; ++i) f.push_back(p += "D/");
             f.push_back(p + "DX.TXT");
             f.push_back("E/");
             f.push_back("E/OK.TXT");
             return f;
         }()},
        {"destination longer than the DOS prefix, taken on the host",
         [](const Sandbox&) {
             return archiveWithChain({storedEntry("A.TXT", "a")});
         }, {"/N", "dest\\" + std::string(100, 'L')},
         {"Finished. "}, 0, {std::string(100, 'L') + "/", std::string(100, 'L') + "/A.TXT"}},
        {"destination, stored path and name longer than a path may be",
         [](const Sandbox&) { return withPath({storedEntry("A.TXT", "a")}, 1, std::string(78, 'P') + "\\"); },
         {"/N", "/P", "dest\\" + std::string(5000, 'L')}, {"Could not open "}, 1, {}},
        {"an existing directory bears the entry's name",
         [](const Sandbox&) { return archiveWithChain({storedEntry("A.TXT", "new")}); }, {"/N", "dest"},
         {"dest\\A.TXT exists.  Overwrite it? [Y/N]:\r\n"}, 1, {"A.TXT/", "A.TXT/KEEP"},
         [](const Sandbox& b) {
             // The file inside the directory makes a loss visible: had the directory been removed
             // or replaced to make room for the entry, KEEP would be missing from the tree.
             makeDir(b.dest);
             makeDir(b.dest + "/A.TXT");
             writeFile(b.dest + "/A.TXT/KEEP", bytesOf("kept"));
         }},
        {"an existing directory bears the entry's name, with /W",
         [](const Sandbox&) { return archiveWithChain({storedEntry("A.TXT", "new")}); }, {"/N", "/W", "dest"},
         {"Could not open dest\\A.TXT\r\n"}, 1, {"A.TXT/", "A.TXT/KEEP"},
         [](const Sandbox& b) {
             // With /W no question stands between the entry and the directory, so it is the
             // opening of the output that has to fail, again with KEEP left in place.
             makeDir(b.dest);
             makeDir(b.dest + "/A.TXT");
             writeFile(b.dest + "/A.TXT/KEEP", bytesOf("kept"));
         }},
        {"a later entry's path runs through an earlier entry's file",
         [](const Sandbox&) { return withPath({storedEntry("A", "first"), storedEntry("B", "second")}, 2, "A\\"); },
         {"/N", "/P", "dest"}, {"Could not open dest\\A\\B\r\n"}, 1, {"A"}},
        {"a later entry's name is an earlier entry's directory",
         [](const Sandbox&) { return withPath({storedEntry("B", "first"), storedEntry("A", "second")}, 1, "A\\"); },
         {"/N", "/P", "dest"}, {"dest\\A exists.  Overwrite it? [Y/N]:\r\n"}, 1, {"A/", "A/B"}},
        {"packed size of 2 GB on a short file",
         [](const Sandbox&) {
             // The sizes are changed after the entry is made, so the header claims 2 GB while
             // three bytes of data follow. It stands last because its claimed data cover
             // everything behind it.
             TestEntry big = storedEntry("BIG.TXT", "xyz");
             big.packedSize = 0x7FFFFFFF;
             return archiveWithChain({storedEntry("OK.TXT", "ok"), big});
         },
         {"/N", "dest"}, {"Expanding dest\\BIG.TXT", "CRC mismatch, file damaged.\r\n"}, 1, {"OK.TXT"}},
        {"packed size of 4 GB fails the header and the scan finds the next",
         [](const Sandbox&) {
             TestEntry bad = storedEntry("BAD.TXT", "xyz");
             // The header is refused, and the scan passes its 29 bytes and the 3 bytes of data to
             // reach OK.TXT: the 32 skipped bytes of the message.
             bad.packedSize = 0xFFFFFFF0u;
             return archiveWithChain({bad, storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"Warning!  Encountered bad archive header!\r\nSkipped 32 bytes.\r\n"}, 1, {"OK.TXT"}},
        {"unpacked size at its limit",
         [](const Sandbox&) {
             TestEntry e = storedEntry("A.TXT", "abc");
             // The largest size the header check accepts. The data are still three bytes with a
             // matching CRC, and status 0 shows that a wrong unpacked size alone does not fail an
             // entry.
             e.unpackedSize = 30081023;
             return archiveWithChain({e});
         },
         {"/N", "dest"}, {"Expanding dest\\A.TXT \xB0"}, 0, {"A.TXT"}},
        {"unpacked size one above its limit",
         [](const Sandbox&) {
             TestEntry e = storedEntry("A.TXT", "abc");
             e.unpackedSize = 30081024;
             return archiveWithChain({e, storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"Warning!  Encountered bad archive header!\r\nSkipped 32 bytes.\r\n"}, 1, {"OK.TXT"}},
        {"a comment that claims 4 GB",
         [](const Sandbox&) {
             // Built by hand so that the file ends right after "Hello", with no chain end. The
             // comment then stops at the end of the file, and the five bytes there are printed
             // instead of an error.
             Bytes a;
             appendEntry(a, storedEntry("A.TXT", "a"));
             appendEndMarker(a);
             appendExtHeader(a, 1, 0, 0xFFFFFFFFu);
             appendRaw(a, "Hello");
             return a;
         },
         {"/N", "dest"}, {"Hello\r\nExpanding dest\\A.TXT"}, 0, {"A.TXT"}},
        {"a skipped record that claims 4 GB ends the chain",
         [](const Sandbox&) {
             return archiveWithChain({storedEntry("A.TXT", "a")}, [](Bytes& a) {
                 appendExtHeader(a, 7, 1, 0xFFFFFFF0u);
                 appendRaw(a, "zz");
                 // Lies inside the data claimed by the record before it, so it must not be seen.
                 // A.TXT directly in the destination, despite /P, shows that; a size that wrapped
                 // round could have led to SUB/A.TXT.
                 appendExt(a, 2, 1, "SUB\\");
             });
         },
         {"/N", "/P", "dest"}, {"Expanding dest\\A.TXT"}, 0, {"A.TXT"}},
        {"two hundred damaged headers in a row",
         [](const Sandbox&) {
             Bytes a;
             // Each round adds 2 + 27 = 29 bytes, the length of a header, so 200 of them give the
             // 5800 skipped bytes. The expected text has one warning and one total for the whole
             // stretch, followed at once by the good entry.
             for (int i = 0; i < 200; ++i) {
                 a.push_back(0x1A);
                 a.push_back(0x0C);
                 a.insert(a.end(), 27, 0x41);
             }
             appendEntry(a, storedEntry("OK.TXT", "ok"));
             appendEndMarker(a);
             appendChainEnd(a);
             return a;
         },
         {"/N", "dest"}, {"Warning!  Encountered bad archive header!\r\nSkipped 5800 bytes.\r\nExpanding dest\\OK.TXT"}, 1,
         {"OK.TXT"}},
        {"damaged extended records in a row",
         [](const Sandbox&) {
             return archiveWithChain({storedEntry("A.TXT", "a")}, [](Bytes& a) {
                 // One byte that starts no record, then five record headers of 8 bytes each: 1 + 5
                 // * 8 = 41 skipped bytes. The scan then has to find the sound path record behind
                 // them, and the file does land in SUB.
                 a.push_back(0x00);
                 // Markers whose records reach past the end of the file.
                 for (int i = 0; i < 5; ++i) appendExtHeader(a, 2, 1, 500);
                 appendExt(a, 2, 1, "SUB\\");
             });
         },
         {"/N", "/P", "dest"}, {"Warning!  Encountered bad archive header!\r\nSkipped 41 bytes.\r\n"}, 1,
         {"SUB/", "SUB/A.TXT"}},
        {"escape sequences in a comment and a name reach a pipe as they are",
         [](const Sandbox&) {
             // Into a pipe the control bytes go unchanged, so a program reading the output gets
             // what the archive holds. The name is still refused as a path, and the destination
             // stays empty.
             return archiveWithChain({storedEntry("\x1b[1mX", "x")},
                              [](Bytes& a) { appendExt(a, 1, 0, "\x1b[2J\x1b]0;owned\x07"); });
         },
         {"/N", "dest"}, {"\x1b[2J\x1b]0;owned\x07\r\n", "\x1b[1mX has an unsafe path, not extracted.\r\n"}, 1, {}},
        {"method-11 code tree that never reaches a leaf",
         [](const Sandbox&) {
             // Laid out as in the cyclic stream: two entries of one bit, both 0, so either branch
             // leads back to the only pair. Each step still uses up a bit, and the 2000 bytes of
             // fill bound the walk.
             return archiveWithChain({method11("LOOP.BIN", repeated({0x02, 0x00, 0x01, 0x00}, 0x55, 2000), "hello"),
                               storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"Expanding dest\\LOOP.BIN", "CRC mismatch, file damaged.\r\n"}, 1, {"OK.TXT"}},
        {"method-11 code tree with a cycle extracts as the walk reads it",
         [](const Sandbox&) { return archiveWithChain({method11("CYCLE.TXT", cyclicMethod11(), "aab")}); },
         {"/N", "dest"}, {"Expanding dest\\CYCLE.TXT", "Finished. "}, 0, {"CYCLE.TXT"}},
        {"method-11 code tree whose pair lies beyond the table",
         [](const Sandbox&) {
             // Two entries of two bits, both 1. The pair at index 1 would need entries 1 and 2,
             // but the table ends at 1. This must come out as a damaged entry, with the next one
             // still extracted.
             return archiveWithChain({method11("OUT.BIN", repeated({0x02, 0x00, 0x02, 0x05}, 0xAA, 2000), "hello"),
                               storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"CRC mismatch, file damaged.\r\n"}, 1, {"OK.TXT"}},
        {"method-10 dictionary made circular by a slot reuse",
         [](const Sandbox&) {
             // The text stands for contents the stream does not produce, so the entry has to end
             // as damaged. Following the circle without end would show as a timeout instead.
             TestEntry e = packedEntry("CIRCLE.BIN", 10, circularMethod10Stream(), bytesOf("never"));
             return archiveWithChain({e, storedEntry("OK.TXT", "ok")});
         },
         {"/N", "dest"}, {"Expanding dest\\CIRCLE.BIN", "CRC mismatch, file damaged.\r\n"}, 1, {"OK.TXT"}},
    };
    return cases;
}

// The parameter is an index into the case list, not the case itself.
class Hostile : public ::testing::TestWithParam<size_t> {};

TEST_P(Hostile, EndsClearlyAndKeepsToTheDestination) {
    const HostileCase& c = hostileCases()[GetParam()];
    SCOPED_TRACE(c.what);
    Sandbox box = makeSandbox();
    // Has to come before the run, which must find the prepared files in place. An empty function
    // would throw if called, hence the test.
    if (c.prepare) c.prepare(box);
    wlxtest::ProcessResult run = runBound(box, c.archive(box), c.args);
    EXPECT_FALSE(run.timedOut);
    // A run killed by a signal is told apart from one that reports failure by itself: a crash on a
    // hostile archive fails here whatever the exit status.
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    for (const std::string& m : c.messages) EXPECT_NE(run.out.find(m), std::string::npos) << m << "\n--\n" << run.out;
    EXPECT_EQ(wlxtest::treePaths(box.dest), c.files) << run.out;
    // Checked for every case, not only for the climbing paths, so a file that strays out of the
    // destination for another reason is caught too.
    EXPECT_EQ(outsideDestination(box), Files{});
    removeSandbox(box);
}

// The range is taken from the list, so a new case runs without any change here.
INSTANTIATE_TEST_SUITE_P(Hardening, Hostile, ::testing::Range<size_t>(0, hostileCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // GoogleTest takes only letters, digits and underscores in a name and
                             // needs each to be unique. Two descriptions that differ in
                             // punctuation alone would end up with the same name.
                             std::string name;
                             for (const char* p = hostileCases()[info.param].what; *p; ++p) {
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });


// Two headers 2 GB apart whose sizes add up to 4 GB: the second one points
// past the last position a DOS file can have, which must end the walk rather
// than wrap round to the first header. The gap is a hole in a sparse file.
TEST(HardeningHugeArchive, HeadersThatPointPastFourGigabytesEndTheWalk) {
    Sandbox box = makeSandbox();
    TestEntry first = storedEntry("ONE.TXT", "");
    first.method = 1;  // not supported: the run reads none of its data
    // Header and data together take exactly 2 GB, so the second header is due 0x80000000 bytes
    // after the first. With the same size in the second, the next position is 4 GB after the first
    // header, which cut to 32 bits is the first header again.
    first.packedSize = 0x80000000u - 29;
    Bytes archive;
    appendEntry(archive, first);
    ASSERT_EQ(bindArchive(archive, box.root).error, "");
    // The archive is the last thing in the bound file, so the difference is its start. Positions
    // in the walk count from the start of the whole file, so the extractor in front adds to them.
    const uint64_t archiveOffset = readBytes(box.exe).size() - archive.size();
    TestEntry second = first;
    setName(second, "TWO.TXT");
    Bytes tail;
    appendEntry(tail, second);
    int fd = open(box.exe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing beyond the end leaves a hole that takes up no disk space. The file is opened without
    // truncation, so the extractor and the first header stay as bound.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(archiveOffset + 0x80000000u)),
              static_cast<ssize_t>(tail.size()));
    close(fd);

    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "dest"});
    // A walk that wrapped round would meet the same two headers for ever; the limit turns that
    // into a failure.
    launch.timeoutSeconds = 20;
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1);  // the damage shows in the status
    // No end marker was reached, so the chain starts on the second header's
    // bytes, which are no record.
    EXPECT_EQ(run.out,
              "Warning!  Encountered bad archive header!\r\n"
              "compression type 1 not supported.\r\ncompression type 1 not supported.\r\n");
    EXPECT_EQ(outsideDestination(box), Files{});
    removeSandbox(box);
}


// A record reached at the last 32-bit position, whose comment lies beyond it:
// the reader must not go on past 4 GB and then find itself put back in front
// of the same record. The file is sparse.
TEST(HardeningHugeArchive, NothingIsReadPastTheLastPositionADosFileHas) {
    Sandbox box = makeSandbox();
    Bytes archive;
    appendEndMarker(archive);
    ASSERT_EQ(bindArchive(archive, box.root).error, "");  // sized first: the skip depends on where it lands
    // The file now ends with the end marker, so its size is where the next appended byte will
    // land. This holds for the second binding only if the part in front of the archive keeps its
    // length.
    const uint64_t recordStart = readBytes(box.exe).size();
    // The 8 bytes of this header and the data it claims end exactly at 0xFFFFFFFF. With a record
    // start of 100000, the header ends at 100008 and the size is 4294867287, which add up to
    // 4294967295.
    appendExtHeader(archive, 7, 0, static_cast<uint32_t>(0xFFFFFFFFu - (recordStart + 8)));
    ASSERT_EQ(bindArchive(archive, box.root).error, "");
    Bytes beyond;
    appendExt(beyond, 1, 0, "LOOPING COMMENT!");
    int fd = open(box.exe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Only the first byte of the comment record lies at a position that 32 bits can hold; its
    // other bytes are at 4 GB and beyond.
    ASSERT_EQ(pwrite(fd, beyond.data(), beyond.size(), static_cast<off_t>(0xFFFFFFFFu)),
              static_cast<ssize_t>(beyond.size()));
    close(fd);

    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "dest"});
    launch.timeoutSeconds = 20;
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    // The comment must not appear even once. Only the first 200 characters are compared, which
    // keeps a failure readable if the run printed the comment over and over.
    EXPECT_EQ(run.out.substr(0, 200), "");
    removeSandbox(box);
}


// A header whose data end exactly at the last 32-bit position: the header
// expected there is cut short, and the scan behind it must not wrap round to
// the start of the file (where it would find the first header again).
TEST(HardeningHugeArchive, AHeaderAtTheLastPositionEndsTheWalk) {
    Sandbox box = makeSandbox();
    TestEntry first = storedEntry("ONE.TXT", "");
    first.method = 1;  // not supported: the run reads none of its data
    first.packedSize = 0x7FFFFFFF;
    Bytes archive;
    appendEntry(archive, first);
    ASSERT_EQ(bindArchive(archive, box.root).error, "");
    // The first entry has no data of its own, so the bound file ends with its header, and the
    // second header is due the claimed size further on.
    const uint64_t secondStart = readBytes(box.exe).size() + first.packedSize;
    TestEntry second = first;
    setName(second, "TWO.TXT");
    // Puts the end of the second entry's data at 0xFFFFFFFF. With a bound file of 100000 bytes the
    // second header starts at 2147583647 and ends at 2147583676, and the size is 2147383619,
    // together 4294967295.
    second.packedSize = static_cast<uint32_t>(0xFFFFFFFFu - (secondStart + 29));
    Bytes tail;
    appendEntry(tail, second);
    int fd = open(box.exe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(secondStart)), static_cast<ssize_t>(tail.size()));
    close(fd);

    wlxtest::ProcessLaunch launch = boundLaunch(box, {"/N", "dest"});
    launch.timeoutSeconds = 20;
    wlxtest::ProcessResult run = wlxtest::runProcess(launch);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1);
    // Both headers are reported once and the warning comes last, when the third is not there. The
    // expected text is 113 characters, so the cut at 300 still lets further output fail the
    // comparison while keeping an endless one short.
    EXPECT_EQ(run.out.substr(0, 300),
              "compression type 1 not supported.\r\ncompression type 1 not supported.\r\n"
              "Warning!  Encountered bad archive header!\r\n");
    removeSandbox(box);
}

}  // namespace
