// Whole transcripts of both programs, byte for byte: for a table of command
// lines over two archives (one with host records, one of 8.3 entries only,
// each with damage, an unsupported method and a refused path), what the
// program wrote to standard output and standard error, its exit status and
// the tree it left, against the transcript recorded in tests/transcripts/.
// The other tests look at one line or one file at a time; these catch a
// message reworded, moved or said twice, and a question asked in another
// order. WLX_RECORD_TRANSCRIPTS=1 writes the files anew (then look at the
// difference before committing it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "archive/host_record.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using wlxtest::Bytes;
using wlxtest::TempDir;

constexpr int64_t when = 1600000000;

wlxtest::TestEntry withCrc(wlxtest::TestEntry e, uint16_t crc) {
    e.crc = crc;
    return e;
}

wlxtest::TestEntry withMethod(wlxtest::TestEntry e, uint8_t method) {
    e.method = method;
    return e;
}

// Files (one damaged, one of method 4, one with a path outside the
// destination, one in two entries), a link, directories children first, and
// a record for an entry the archive lacks.
Bytes hostArchive() {
    using wlxtest::fileRecord;
    wlxtest::HandArchive a;
    a.add(wlxtest::storedEntry("A.TXT", "alpha\n"), {fileRecord("notes/a.txt", "alpha\n", 0640, when + 1, 5)});
    a.add(withCrc(wlxtest::storedEntry("B.TXT", "bravo\n"), 0x1234), {fileRecord("b.txt", "bravo\n", 0644, when)});
    a.add(withMethod(wlxtest::storedEntry("C.TXT", "charlie\n"), 4), {fileRecord("c.txt", "charlie\n", 0644, when)});
    a.add(wlxtest::storedEntry("D.TXT", "delta\n"), {fileRecord("../d.txt", "delta\n", 0644, when)});
    a.add(wlxtest::storedEntry("E.SH", "echo\n"), {fileRecord("bin/e.sh", "echo\n", 0755, when + 2, 999999999)});
    a.add(wlxtest::storedEntry("BIG.001", "one "), {fileRecord("big.bin", "one two", 0600, when + 3, 0, 4)});
    a.add(wlxtest::storedEntry("BIG.002", "two"));
    a.treeRecords = {wlxtest::linkRecord("bin/run", "e.sh", when + 4), wlxtest::dirRecord("bin", 0755, when + 5),
                     wlxtest::dirRecord("notes", 0750, when + 6), wlxtest::dirRecord("empty", 0700, when + 7)};
    Bytes b = a.bytes();
    b.resize(b.size() - 2);  // the chain's end, after a record for an entry the archive lacks
    wlxtest::appendExt(b, extKindHost, 9, fileRecord("ghost.txt", "boo", 0644, when));
    wlxtest::appendChainEnd(b);
    return b;
}

// 8.3 entries: a comment, a stored path, damage before an entry, a packed
// entry, a CRC mismatch, an unsupported method and a stored path that leaves
// the destination.
Bytes dosArchive() {
    using wlxtest::appendExt;
    Bytes a;
    wlxtest::appendEntry(a, wlxtest::storedEntry("A.TXT", "alpha\r\n"));
    wlxtest::appendEntry(a, wlxtest::storedEntry("B.TXT", "bravo\r\n"));
    wlxtest::appendRaw(a, std::string(40, 'Z'));
    wlxtest::appendEntry(a, wlxtest::encodedEntry("C.TXT", 11, std::string(200, 'c') + "charlie"));
    wlxtest::appendEntry(a, withCrc(wlxtest::storedEntry("D.TXT", "delta\r\n"), 7));
    wlxtest::appendEntry(a, withMethod(wlxtest::storedEntry("E.BIN", "echo"), 3));
    wlxtest::appendEntry(a, wlxtest::storedEntry("F.TXT", "foxtrot\r\n"));
    wlxtest::appendEndMarker(a);
    appendExt(a, 1, 0, "Read me first.");
    appendExt(a, 2, 2, "DOCS\\");
    appendExt(a, 1, 3, "about C");
    appendExt(a, 2, 6, "..\\");
    wlxtest::appendChainEnd(a);
    return a;
}

enum Program { selfExtractor, packer };

struct Run {
    Program program;
    std::vector<std::string> args;  // "@" stands for the archive (or the self-extractor)
    std::string keys;
};

struct Transcript {
    const char* name;     // of its file in tests/transcripts
    bool host;            // the host archive, else the 8.3 one
    std::vector<Run> before;  // run first, unrecorded
    Run run;
};

const Transcript transcripts[] = {
    {"sfx_host", true, {}, {selfExtractor, {"/N"}, ""}},
    {"sfx_host_again", true, {{selfExtractor, {"/N"}, ""}}, {selfExtractor, {"/N"}, "YNYNYN"}},
    {"sfx_host_list", true, {}, {selfExtractor, {"--list"}, ""}},
    {"sfx_host_test", true, {}, {selfExtractor, {"--test"}, ""}},
    {"sfx_dos", false, {}, {selfExtractor, {"/P"}, "Y"}},
    {"sfx_dos_declined", false, {}, {selfExtractor, {}, "N"}},
    {"sfx_dos_again", false, {{selfExtractor, {"/N", "/P", "out"}, ""}}, {selfExtractor, {"/P", "out"}, "yNnYxY"}},
    {"sfx_dos_list", false, {}, {selfExtractor, {"--list"}, ""}},
    {"pack_host_list", true, {}, {packer, {"list", "@"}, ""}},
    {"pack_host_list_v", true, {}, {packer, {"list", "-v", "@"}, ""}},
    {"pack_host_list_names", true, {}, {packer, {"list", "-q", "@", "notes/", "*.SH", "none"}, ""}},
    {"pack_host_test", true, {}, {packer, {"test", "@"}, ""}},
    {"pack_host_extract", true, {}, {packer, {"extract", "@", "-d", "out"}, ""}},
    {"pack_host_extract_kept", true, {{packer, {"extract", "-q", "@", "-d", "out"}, ""}},
     {packer, {"extract", "@", "-d", "out"}, "y\n"}},
    {"pack_host_extract_n", true, {{packer, {"extract", "-q", "@", "-d", "out"}, ""}},
     {packer, {"extract", "-n", "-T", "8", "@", "-d", "out"}, ""}},
    {"pack_host_extract_o", true, {{packer, {"extract", "-q", "@", "-d", "out"}, ""}},
     {packer, {"extract", "-oT1", "--directory=out", "@", "bin"}, ""}},
    {"pack_dos_list", false, {}, {packer, {"list", "-v", "@"}, ""}},
    {"pack_dos_test", false, {}, {packer, {"test", "-q", "@"}, ""}},
    {"pack_dos_extract", false, {}, {packer, {"extract", "@", "-dout", "--", "*.TXT"}, ""}},
    {"pack_usage", true, {}, {packer, {"extract", "-qon", "@"}, ""}},
};

// Printable ASCII as it is (and line ends, when kept); every other byte as \xHH.
std::string escaped(const std::string& bytes, bool keepLines = true) {
    std::string out;
    for (unsigned char c : bytes) {
        if ((c == '\n' && keepLines) || (c >= 0x20 && c < 0x7F && c != '\\')) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string replaced(const std::string& text, const std::string& what, const std::string& by) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from).append(by);
        from = at + what.size();
    }
    return out.append(text, from, std::string::npos);
}

wlxtest::ProcessResult perform(const Run& run, const std::string& archive, const std::string& exe,
                               const std::string& cwd) {
    wlxtest::ProcessLaunch launch;
    launch.program = run.program == packer ? WLXPACK_BIN : exe;
    for (const std::string& a : run.args) launch.args.push_back(a == "@" ? archive : a);
    launch.cwd = cwd;
    launch.env = {"TZ=UTC"};
    launch.input = run.keys;
    return wlxtest::runProcess(launch);
}

std::string transcriptOf(const Transcript& t, const TempDir& tmp, time_t started) {
    std::string archive = tmp / "A.WLX";
    Bytes bytes = t.host ? hostArchive() : dosArchive();
    EXPECT_TRUE(wlxtest::writeFile(archive, bytes));
    wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path);
    EXPECT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    wlxtest::makeDirectories(work);
    for (const Run& r : t.before) perform(r, archive, bound.exe, work);
    wlxtest::ProcessResult r = perform(t.run, archive, bound.exe, work);

    std::string text = "status " + std::to_string(r.exitStatus) + "\n--- stdout\n" + escaped(r.out) +
                       "\n--- stderr\n" + escaped(r.err) + "\n--- tree\n";
    for (const auto& [path, node] : wlxtest::snapshotTree(work)) {
        bool recent = node.mtime >= started - 2 && node.mtime <= time(nullptr) + 2;
        char line[64];
        std::snprintf(line, sizeof line, "%c %04o %s ", node.type, node.mode,
                      recent ? "now" : std::to_string(node.mtime).c_str());
        text.append(line).append(path);
        if (node.type != 'd') text.append(" ").append(escaped(node.content, false));
        text.append("\n");
    }
    // What only the place and the build decide.
    struct stat st;
    if (stat(bound.exe.c_str(), &st) == 0) {
        off_t stub = st.st_size - static_cast<off_t>(bytes.size());
        text = replaced(text, "offset " + std::to_string(stub), "offset <stub size>");
    }
    return replaced(text, tmp.path, "<dir>");
}

TEST(Transcripts, BothProgramsSayAndLeaveWhatTheirTranscriptsRecord) {
    const bool record = std::getenv("WLX_RECORD_TRANSCRIPTS") != nullptr;
    mode_t mask = umask(022);
    for (const Transcript& t : transcripts) {
        SCOPED_TRACE(t.name);
        TempDir tmp;
        std::string text = transcriptOf(t, tmp, time(nullptr));
        std::string file = std::string(WLX_SOURCE_DIR) + "/tests/transcripts/" + t.name + ".txt";
        if (record) {
            EXPECT_TRUE(wlxtest::writeFile(file, text)) << file;
        } else {
            EXPECT_EQ(text, wlxtest::readFile(file)) << file;
        }
    }
    umask(mask);
}

}  // namespace
