// How the host tools end: a hangup under nohup leaves every run to finish, an
// ending signal takes the file being written with it, and memory that cannot
// be had is a plain failure. The tools as processes over real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "tests/support/bound_archive.h"
#include "tests/support/hardening_sandbox.h"
#include "tests/support/pack_tools.h"
#include "tests/support/sanitized.h"

namespace {

using packtest::putFile;
using packtest::wlxpack;
using wlxtest::TempDir;

const time_t someTime = 1000000000;

// Text that packs, but not to nothing.
std::string prose(size_t n, unsigned seed) {
    static const char* const words[] = {"archive ", "entry ", "header ", "the ", "of ", "packed ", "data\n", "name "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names made in a directory, as the run being watched makes them.
struct NameWatch {
    int fd;
    explicit NameWatch(const std::string& dir) : fd(inotify_init1(IN_CLOEXEC)) {
        inotify_add_watch(fd, dir.c_str(), IN_CREATE);
    }
    ~NameWatch() { close(fd); }
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;
    bool waitForOne() {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return false;
        char events[4096];
        return read(fd, events, sizeof events) > 0;
    }
};

// One tool's run, held or caught while it writes its file.
struct Writing {
    std::string dir;                      // where its file appears
    wlxtest::ProcessLaunch launch;
    std::function<bool(wlxtest::LiveProcess&)> reached;  // the moment to send the signal
    std::function<void()> release;            // lets a held run go on
    std::vector<std::string> whenDone;    // dir's names after a finished run
    std::function<void()> checkDone;      // the finished run's output is whole
};

struct Tool {
    const char* name;
    std::function<Writing(const std::string& root)> prepare;
};

Writing packerCreating(const std::string& root) {
    std::string in = root + "/in/words.txt", out = root + "/out";
    putFile(in, prose(8 << 20, 5), someTime);
    wlxtest::makeDirectories(out);
    Writing w;
    w.dir = out;
    w.launch.program = WLXPACK_BIN;
    w.launch.args = {"create", "-q", "-T", "1", out + "/OUT.EXE", in};
    w.whenDone = {"OUT.EXE"};
    w.checkDone = [out] {
        auto tested = wlxpack({"test", out + "/OUT.EXE"});
        EXPECT_EQ(tested.exitStatus, 0) << tested.out;
    };
    return w;
}

Writing packerExtracting(const std::string& root) {
    const std::string small = "small", big = prose(64 << 20, 6);
    putFile(root + "/in/a.txt", small, someTime);
    putFile(root + "/in/big.txt", big, someTime);
    auto made = wlxpack({"create", "-q", "--method", "2", root + "/A.EXE", root + "/in/a.txt", root + "/in/big.txt"});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string dest = root + "/dest";
    wlxtest::makeDirectories(dest);
    Writing w;
    w.dir = dest;
    w.launch.program = WLXPACK_BIN;
    w.launch.args = {"extract", "-q", root + "/A.EXE", "-d", dest};
    w.whenDone = {"a.txt", "big.txt"};
    w.checkDone = [dest, big] { EXPECT_TRUE(wlxtest::readFile(dest + "/big.txt") == big); };
    return w;
}

// The self-extractor is held inside its big entry by the test build's hook.
Writing selfExtracting(const std::string& root) {
    Sandbox box = makeSandbox();
    const wlxtest::Bytes big(1 << 20, 'b');
    wlxtest::Bytes archive = wlxtest::archiveWithChain({wlxtest::storedEntry("BIG.BIN", big)});
    EXPECT_EQ(wlxtest::bindArchive(archive, box.root).error, "");
    std::string until = root + "/go";
    Writing w;
    w.dir = box.dest;
    w.launch = boundLaunch(box, {"/N", "dest"});
    w.launch.env = {"WLX_TEST_READ_PAUSE=" + std::to_string(big.size() / 2), "WLX_TEST_PAUSE_UNTIL=" + until};
    w.reached = [](wlxtest::LiveProcess& child) {
        return wlxtest::waitForOutput(child, "Expanding dest\\BIG.BIN \xB0");
    };
    w.release = [until] { putFile(until, "", someTime); };
    w.whenDone = {"BIG.BIN"};
    w.checkDone = [box, big] {
        EXPECT_TRUE(wlxtest::readBytes(box.dest + "/BIG.BIN") == big);
        removeSandbox(box);
    };
    return w;
}

const Tool tools[] = {
    {"wlxpack create", packerCreating},
    {"wlxpack extract", packerExtracting},
    {"the self-extractor", selfExtracting},
};

// Under nohup a hangup is nothing to any of them; otherwise it ends the run
// as the signal does, with nothing half-written left behind.
TEST(HostEndings, AHangupEndsTheRunUnlessItWasIgnoredFromTheStart) {
    for (const Tool& tool : tools) {
        for (bool ignored : {true, false}) {
            SCOPED_TRACE(std::string(tool.name) + (ignored ? ", under nohup" : ""));
            TempDir tmp("endings");
            Writing w = tool.prepare(tmp.path);
            if (ignored) w.launch.ignoredSignals = {SIGHUP};
            NameWatch watch(w.dir);
            wlxtest::LiveProcess child = wlxtest::startProcess(w.launch);
            ASSERT_TRUE(w.reached ? w.reached(child) : watch.waitForOne()) << child.out;
            kill(child.pid, SIGHUP);
            if (w.release) w.release();
            wlxtest::ProcessResult run = wlxtest::finishProcess(child, 0, 120);
            ASSERT_FALSE(run.timedOut);
            if (ignored) {
                EXPECT_EQ(run.exitStatus, 0) << run.out;
                EXPECT_EQ(namesIn(w.dir), w.whenDone);
                w.checkDone();
            } else {
                EXPECT_EQ(run.termSignal, SIGHUP) << run.out;
                // Only files that were finished: the one being written, or
                // its temporary, went with the run.
                for (const std::string& name : namesIn(w.dir)) {
                    EXPECT_NE(std::find(w.whenDone.begin(), w.whenDone.end(), name), w.whenDone.end()) << name;
                    EXPECT_NE(name, w.whenDone.back()) << "the file being written was left";
                }
            }
        }
    }
}

// wlxpack ends with one line and status 2 when memory runs out, on the
// main thread or a worker's, and leaves no temporary output.
TEST(HostEndings, WlxpackOutOfMemoryIsAPlainFailure) {
    if (wlxtest::sanitizedBuild) GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    TempDir tmp("endings");
    putFile(tmp / "in/words.txt", prose(8 << 20, 7), someTime);
    std::string out = tmp / "out";
    wlxtest::makeDirectories(out);
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("-T ") + threads);
        NameWatch watch(out);
        // Enough to start and to open the output, not enough to pack.
        wlxtest::ProcessLaunch launch;
        launch.program = "/bin/sh";
        launch.args = {"-c", "ulimit -v 16000 && exec \"$@\"", "sh", WLXPACK_BIN, "create", "-q", "-T", threads,
                       out + "/OUT.EXE", tmp / "in/words.txt"};
        launch.timeoutSeconds = 120;
        auto r = wlxtest::runProcess(launch);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_EQ(r.err, "wlxpack: not enough memory\n");
        EXPECT_TRUE(watch.waitForOne()) << "the output was never begun";
        EXPECT_EQ(namesIn(out), std::vector<std::string>{});
    }
}

}  // namespace
