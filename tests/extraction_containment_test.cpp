// What the host extractions may make, whatever the archive and whatever
// stands in the destination: the self-extractor (with and without host
// records, with /P and /W) and wlxpack extract create through the same
// writer, so that no link inside the destination is followed (left by an
// earlier archive or put there during the run), a pipe at a name is never
// opened, a path too deep for the host makes nothing, and a rerun replaces
// the read-only files the archive's own records describe. Each case is run
// through both tools, which must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_tree.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::runExe;
using packtest::wlxpack;
using wlxtest::TempDir;

constexpr long long when = 1600000001;

void file(const std::string& path, const std::string& contents, unsigned mode = 0644) {
    wlxtest::makeDirectories(path.substr(0, path.find_last_of('/')));
    wlxtest::writeFile(path, contents);
    chmod(path.c_str(), mode);
}

// A self-extractor of the tree below `src`, on the test build of the
// extractor (for its pause), with host records or --dos-only.
std::string pack(const TempDir& tmp, const std::string& name, const std::string& src, bool records) {
    std::vector<std::string> args = {"create", "-q", "-r", "--paths", "--method", "2", "--stub", WLX_TEST_BIN};
    if (!records) args.push_back("--dos-only");
    args.push_back(tmp / name);
    args.push_back(src);
    auto made = wlxpack(args);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return tmp / name;
}

// How one run went: its status, what it said, and the destination after it.
struct Outcome {
    int status;
    std::string said;
    std::map<std::string, wlxtest::TreeNode> tree;
};

Outcome runSfx(const std::string& exe, std::vector<std::string> switches, const std::string& dest) {
    switches.push_back("/N");
    auto r = runExe(exe, switches, dest);
    return {r.exitStatus, r.out, wlxtest::snapshotTree(dest)};
}

Outcome runExtract(const std::string& exe, std::vector<std::string> options, const std::string& dest) {
    std::vector<std::string> args = {"extract", "-q", exe, "-d", dest};
    args.insert(args.end(), options.begin(), options.end());
    auto r = wlxpack(args);
    return {r.exitStatus, r.err, wlxtest::snapshotTree(dest)};
}

// Times aside: the two tools stamp a DOS entry's file alike, but a test
// compares what was made, not when.
std::string shape(std::map<std::string, wlxtest::TreeNode> tree) {
    for (auto& [path, node] : tree) node.mtime = 0;
    return wlxtest::describe(tree);
}

// The resolution of a file's folder, by the kernel's one call and by the
// walk that stands in for it: the same answers, and nothing made on the way
// to a path that is refused.
TEST(ExtractionContainment, BothResolutionsRefuseTheSamePaths) {
    struct Case {
        const char* path;
        bool make;
        int error;            // 0: the folder opens
        const char* made;     // a folder that must exist afterwards, or ""
    };
    std::string deep;
    for (int i = 0; i < 2100; ++i) deep += "d/";
    deep += "f";
    const std::string longName(256, 'n');
    const Case cases[] = {
        {"top.txt", false, 0, ""},
        {"real/sub/f", false, 0, ""},
        {"new/er/f", true, 0, "new/er"},
        {"new/er/f", false, ENOENT, ""},
        {"link/f", true, ELOOP, ""},             // a link to a folder
        {"real/link/f", true, ELOOP, ""},        // deeper down
        {"filelink/f", true, ELOOP, ""},         // a link to a file
        {"dangling/f", true, ELOOP, ""},
        {"file/f", true, ENOTDIR, ""},
        {"real//f", true, ENOENT, ""},
        {deep.c_str(), true, ENAMETOOLONG, ""},  // over 4,096 bytes
        {nullptr, true, ENAMETOOLONG, ""},       // a part over 255 bytes
    };
    for (bool byWalk : {false, true}) {
        hostTreeResolveByWalkForTests(byWalk);
        for (const Case& c : cases) {
            std::string path = c.path != nullptr ? c.path : "x/" + longName + "/f";
            std::string what = std::string(byWalk ? "walk: " : "one call: ") + path.substr(0, 40);
            TempDir tmp;
            wlxtest::makeDirectories(tmp / "outside");
            wlxtest::makeDirectories(tmp / "dest/real/sub");
            file(tmp / "dest/file", "");
            symlink((tmp / "outside").c_str(), (tmp / "dest/link").c_str());
            symlink((tmp / "outside").c_str(), (tmp / "dest/real/link").c_str());
            symlink((tmp / "dest/file").c_str(), (tmp / "dest/filelink").c_str());
            symlink("nowhere", (tmp / "dest/dangling").c_str());
            auto before = wlxtest::snapshotTree(tmp / "dest");
            HostTree tree = hostTreeClosed;
            ASSERT_EQ(hostTreeOpen(tree, (tmp / "dest").c_str()), 0);
            const char* leaf = nullptr;
            errno = 0;
            int dir = hostTreeOpenParent(tree, path.c_str(), c.make, &leaf);
            int err = dir < 0 ? errno : 0;
            if (dir >= 0) close(dir);
            hostTreeClose(tree);
            EXPECT_EQ(err, c.error) << what;
            if (c.made[0] != 0) {
                EXPECT_EQ(wlxtest::snapshotTree(tmp / "dest")[c.made].type, 'd') << what;
            } else {
                EXPECT_EQ(wlxtest::describe(wlxtest::snapshotTree(tmp / "dest")), wlxtest::describe(before)) << what;
            }
            EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty()) << what;
        }
    }
    hostTreeResolveByWalkForTests(false);
}

// One writer, many threads: files made at once into folders that none of
// them has yet (so that their makers meet), some replacing what stands
// there, all land whole at their names and nothing else is left.
TEST(ExtractionContainment, OneWriterServesSeveralThreads) {
    TempDir tmp;
    constexpr int threads = 8;
    constexpr int perThread = 60;
    wlxtest::makeDirectories(tmp / "dest/shared");
    for (int i = 0; i < perThread; ++i) file(tmp / ("dest/shared/r" + std::to_string(i)), "old");
    HostTree tree = hostTreeClosed;
    ASSERT_EQ(hostTreeOpen(tree, (tmp / "dest").c_str()), 0);
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&tree, &failures, t] {
            for (int i = 0; i < perThread; ++i) {
                // Every thread's files share the new folders a/<i % 5>/b.
                bool replacing = t == 0;
                std::string path = replacing ? "shared/r" + std::to_string(i)
                                             : "a/" + std::to_string(i % 5) + "/b/f" + std::to_string(t) + "-" +
                                                   std::to_string(i);
                std::string contents = path + "\n";
                HostTreeOutput out;
                int err = hostTreePlaceOutput(tree, path.c_str(), out);
                if (err == 0) err = hostTreeOpenOutput(tree, out, 0644);
                if (err == 0 && write(out.fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
                    err = EIO;
                if (err == 0) err = hostTreeKeepOutput(tree, out, replacing);
                hostTreeDropOutput(out);
                if (err != 0) failures[t] += path + ": " + std::strerror(err) + "\n";
            }
        });
    }
    for (std::thread& w : workers) w.join();
    hostTreeClose(tree);
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    auto made = wlxtest::snapshotTree(tmp / "dest");
    size_t files = 0;
    for (const auto& [path, node] : made) {
        if (node.type != 'f') continue;
        ++files;
        EXPECT_EQ(node.content, path + "\n") << path;
    }
    EXPECT_EQ(files, static_cast<size_t>(threads * perThread));
}

// A first archive leaves the link L -> outside; a second one, with records
// or without, holds L/EVIL.TXT. Neither tool writes through the link, in
// any mode, and both leave the same tree.
TEST(ExtractionContainment, ALinkLeftByAnEarlierArchiveIsNeverWrittenThrough) {
    TempDir tmp;
    wlxtest::makeDirectories(tmp / "outside");
    file(tmp / "first/README", "first\n");
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "first/L").c_str()), 0);
    std::string first = pack(tmp, "FIRST.EXE", tmp / "first", true);
    file(tmp / "second/L/EVIL.TXT", "evil\n");
    for (bool records : {true, false}) {
        std::string second = pack(tmp, records ? "REC.EXE" : "DOS.EXE", tmp / "second", records);
        struct Way {
            const char* what;
            bool sfx;
            std::vector<std::string> switches;
        };
        const Way ways[] = {{"/P", true, {"/P"}},           {"/P /W", true, {"/P", "/W"}}, {"flat", true, {}},
                            {"extract", false, {}},         {"extract -o", false, {"-o"}}};
        std::string agreed;
        for (const Way& way : ways) {
            std::string what = std::string(records ? "records, " : "--dos-only, ") + way.what;
            std::string dest = tmp / "dest";
            wlxtest::removeTree(dest);
            wlxtest::makeDirectories(dest);
            ASSERT_EQ(runSfx(first, {"/P"}, dest).status, 0) << what;
            ASSERT_EQ(wlxtest::snapshotTree(dest)["L"].type, 'l') << what;
            Outcome o = way.sfx ? runSfx(second, way.switches, dest) : runExtract(second, way.switches, dest);
            EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty()) << what << "\n" << o.said;
            // Flat, an entry without a record has no path to go wrong.
            bool flatDos = !records && way.switches.empty() && way.sfx;
            if (flatDos) {
                EXPECT_EQ(o.status, 0) << what << "\n" << o.said;
                EXPECT_EQ(o.tree["EVIL.TXT"].content, "evil\n") << what;
                continue;
            }
            EXPECT_EQ(o.status, 1) << what << "\n" << o.said;
            if (way.sfx) {
                // With records the run writes text lines to the pipe.
                std::string refused = std::string("EVIL.TXT has an unsafe path, not extracted.") + (records ? "\n" : "\r\n");
                EXPECT_NE(o.said.find(refused), std::string::npos) << what << "\n" << o.said;
            } else {
                EXPECT_NE(o.said.find("symbolic link"), std::string::npos) << what << "\n" << o.said;
            }
            if (agreed.empty()) agreed = shape(o.tree);
            EXPECT_EQ(shape(o.tree), agreed) << what;
        }
    }
}

// The folder the files go to is swapped for a link while the run writes a
// large file into it (the run waits at a read until the swap is done): the
// file being written and every later one are refused, none lands outside,
// whether the folder was renamed within the destination or moved out of it.
TEST(ExtractionContainment, AFolderSwappedForALinkDuringTheRunTakesNoFileOutside) {
    std::string big(8 << 20, '\0');
    std::mt19937 rng(5);
    for (size_t i = 0; i < big.size(); i += 512) big[i] = static_cast<char>(rng());
    for (bool records : {true, false}) {
        for (bool movedOut : {false, true}) {
            std::string what = std::string(records ? "records" : "--dos-only") + (movedOut ? ", moved out" : ", renamed");
            TempDir tmp;
            for (int i = 0; i < 5; ++i) file(tmp / ("src/d/a" + std::to_string(i)), "early\n");
            file(tmp / "src/d/big.bin", big);
            for (int i = 0; i < 5; ++i) file(tmp / ("src/d/z" + std::to_string(i)), "late\n");
            std::string exe = pack(tmp, "RACE.EXE", tmp / "src", records);
            std::string dest = tmp / "dest";
            wlxtest::makeDirectories(dest);
            wlxtest::makeDirectories(tmp / "outside");

            wlxtest::ProcessLaunch launch;
            launch.program = exe;
            launch.args = {"/P", "/N"};
            launch.cwd = dest;
            // Well inside the large file's data, past everything read before it.
            launch.env = {"WLX_TEST_READ_PAUSE=" + std::to_string(2 << 20), "WLX_TEST_PAUSE_UNTIL=" + tmp / "go"};
            wlxtest::LiveProcess child = wlxtest::startProcess(launch);
            // Its name is shown once its output is made.
            ASSERT_TRUE(wlxtest::waitForOutput(child, records ? "d/big.bin" : "D\\BIG.BIN")) << what << child.out;
            std::string folder = dest + (records ? "/d" : "/D");
            std::string away = movedOut ? tmp / "outside/d" : folder + ".old";
            ASSERT_EQ(rename(folder.c_str(), away.c_str()), 0) << what;
            ASSERT_EQ(symlink(movedOut ? away.c_str() : (tmp / "outside").c_str(), folder.c_str()), 0) << what;
            wlxtest::writeFile(tmp / "go", "");
            wlxtest::ProcessResult run = wlxtest::finishProcess(child, 0);
            EXPECT_FALSE(run.timedOut) << what;
            EXPECT_EQ(run.exitStatus, 1) << what << "\n" << run.out;

            // What the run had kept before the swap went with the folder; the
            // rest was made nowhere.
            auto moved = wlxtest::snapshotTree(away);
            EXPECT_EQ(moved.size(), 5u) << what << "\n" << wlxtest::describe(moved);
            for (const auto& [path, node] : moved) EXPECT_EQ(node.content, "early\n") << what << " " << path;
            auto outside = wlxtest::snapshotTree(tmp / "outside");
            EXPECT_EQ(outside.size(), movedOut ? 6u : 0u) << what << "\n" << wlxtest::describe(outside);
            EXPECT_EQ(wlxtest::snapshotTree(dest).size(), movedOut ? 1u : 7u) << what;
            EXPECT_NE(run.out.find(records ? "d/z4 has an unsafe path" : "D\\Z4 has an unsafe path"), std::string::npos)
                << what << "\n" << run.out;
        }
    }
}

// A pipe at a file's name is neither opened (the run would hang) nor
// replaced, by either tool, for a recorded file or an 8.3 entry.
TEST(ExtractionContainment, APipeAtTheNameIsNeverOpenedNorReplaced) {
    for (bool records : {true, false}) {
        TempDir tmp;
        file(tmp / "src/pipe.txt", "data\n");
        file(tmp / "src/other.txt", "other\n");
        std::string exe = pack(tmp, "P.EXE", tmp / "src", records);
        std::string name = records ? "pipe.txt" : "PIPE.TXT";
        for (bool sfx : {true, false}) {
            std::string what = std::string(records ? "records, " : "--dos-only, ") + (sfx ? "/W" : "extract -o");
            std::string dest = tmp / (sfx ? "sfx" : "extract");
            wlxtest::makeDirectories(dest);
            ASSERT_EQ(mkfifo((dest + "/" + name).c_str(), 0644), 0);
            Outcome o = sfx ? runSfx(exe, {"/W"}, dest) : runExtract(exe, {"-o"}, dest);
            EXPECT_EQ(o.status, 1) << what << "\n" << o.said;
            EXPECT_EQ(o.tree[name].type, '?') << what;  // still the pipe
            EXPECT_EQ(o.tree[records ? "other.txt" : "OTHER.TXT"].content, "other\n") << what;
        }
        EXPECT_EQ(shape(wlxtest::snapshotTree(tmp / "sfx")), shape(wlxtest::snapshotTree(tmp / "extract")));
    }
}

// A recorded path of 16,384 levels is deeper than the host takes: it is
// refused before a single folder of it is made, by both tools.
TEST(ExtractionContainment, APathTooDeepForTheHostMakesNothing) {
    TempDir tmp;
    std::string deep;
    for (int i = 0; i < 16383; ++i) deep += "a/";
    deep += "f";
    wlxtest::HandArchive a;
    a.add(wlxtest::storedEntry("F", "deep"), {wlxtest::fileRecord(deep, "deep", 0644, when)});
    a.add(wlxtest::storedEntry("OK", "ok"), {wlxtest::fileRecord("ok.txt", "ok", 0644, when)});
    wlxtest::BoundArchive bound = wlxtest::bindArchive(a.bytes(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    for (bool sfx : {true, false}) {
        std::string dest = tmp / (sfx ? "sfx" : "extract");
        wlxtest::makeDirectories(dest);
        Outcome o = sfx ? runSfx(bound.exe, {"/P"}, dest) : runExtract(bound.exe, {}, dest);
        EXPECT_EQ(o.status, 1) << o.said;
        if (sfx) {
            EXPECT_NE(o.said.find(" cannot be made: its name is too long.\n"), std::string::npos) << o.said;
        }
        EXPECT_EQ(wlxtest::describe(o.tree), wlxtest::describe({{"ok.txt", {'f', o.tree["ok.txt"].mode, "ok", when}}}));
    }
}

// A rerun with /W (or extract -o) over the read-only files the first run
// made: the archive's own records describe them, so they are replaced; a
// read-only file that no record describes is refused, as on DOS.
TEST(ExtractionContainment, ARerunReplacesTheReadOnlyFilesItsRecordsDescribe) {
    for (bool records : {true, false}) {
        TempDir tmp;
        file(tmp / "src/ro.txt", "new\n", 0444);
        std::string exe = pack(tmp, "RO.EXE", tmp / "src", records);
        std::string name = records ? "ro.txt" : "RO.TXT";
        std::string agreed;
        for (bool sfx : {true, false}) {
            std::string what = std::string(records ? "records, " : "--dos-only, ") + (sfx ? "/W" : "extract -o");
            std::string dest = tmp / (sfx ? "sfx" : "extract");
            wlxtest::makeDirectories(dest);
            Outcome once = sfx ? runSfx(exe, {}, dest) : runExtract(exe, {}, dest);
            ASSERT_EQ(once.status, 0) << what << "\n" << once.said;
            // The first run's file, read-only (as its record made it, or as
            // the user set it) and changed since.
            std::string path = dest + "/" + name;
            chmod(path.c_str(), 0644);
            wlxtest::writeFile(path, "old\n");
            chmod(path.c_str(), 0444);
            Outcome again = sfx ? runSfx(exe, {"/W"}, dest) : runExtract(exe, {"-o"}, dest);
            EXPECT_EQ(again.status, records ? 0 : 1) << what << "\n" << again.said;
            EXPECT_EQ(again.tree[name].content, records ? "new\n" : "old\n") << what;
            EXPECT_EQ(again.tree[name].mode & 0222, 0u) << what;
            if (sfx && !records) {
                EXPECT_NE(again.said.find("Could not open RO.TXT\r\n"), std::string::npos) << again.said;
            }
            if (agreed.empty()) agreed = shape(again.tree);
            EXPECT_EQ(shape(again.tree), agreed) << what;
        }
    }
}

// Every file and folder the self-extractor makes is made relative to a
// directory descriptor: no create, link or rename by a path from the top.
TEST(ExtractionContainment, TheSelfExtractorCreatesNothingByAPathFromTheTop) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    TempDir tmp;
    file(tmp / "src/sub/one.txt", "one\n");
    file(tmp / "src/two.txt", "two\n");
    for (bool records : {true, false}) {
        std::string exe = pack(tmp, records ? "R.EXE" : "D.EXE", tmp / "src", records);
        std::string dest = tmp / (records ? "r" : "d");
        wlxtest::makeDirectories(dest);
        file(dest + "/out/two.txt", "old\n");  // to be replaced
        file(dest + "/out/TWO.TXT", "old\n");
        wlxtest::ProcessLaunch launch;
        launch.program = "/usr/bin/strace";
        launch.args = {"-f", "-o", tmp / "trace", "-e", "trace=%file", exe, "/P", "/W", "/N", "out"};
        launch.cwd = dest;
        auto r = wlxtest::runProcess(launch);
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        std::string trace = wlxtest::readFile(tmp / "trace");
        EXPECT_NE(trace.find("O_TMPFILE"), std::string::npos) << trace;
        // The destination itself is opened by its name; nothing below it is.
        for (size_t at = trace.find("\"out/"); at != std::string::npos; at = trace.find("\"out/", at + 1)) {
            EXPECT_EQ(trace[at + 5], '"') << trace.substr(at, 60) << "\n" << trace;
        }
        for (const char* byName : {" rename(", " link(", " unlink(", " symlink(", " mkdirat(AT_FDCWD"}) {
            EXPECT_EQ(trace.find(byName), std::string::npos) << byName << "\n" << trace;
        }
        EXPECT_EQ(wlxtest::readFile(dest + (records ? "/out/sub/one.txt" : "/out/SUB/ONE.TXT")), "one\n");
    }
}

}  // namespace
