// The self-extractor on a real terminal, inside a tmux session of its own:
// the question takes one key without Enter, keys typed before a question do
// not answer it and are not echoed while entries are extracted, the
// terminal's mode comes back afterwards (also after Ctrl-C, Ctrl-\ and
// Ctrl-Z), and text from the archive is shown as code page 437 glyphs, or
// ASCII stand-ins where the terminal takes no UTF-8, instead of acting on
// the terminal.
#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/process.h"

using namespace wlxtest;

namespace {

bool haveTmux() { return access("/usr/bin/tmux", X_OK) == 0 || access("/usr/local/bin/tmux", X_OK) == 0; }

// One tmux server on a socket of its own, killed at the end.
struct TmuxServer {
    std::string socket;
    explicit TmuxServer(const std::string& name) : socket(name + "-" + std::to_string(getpid())) {}
    ~TmuxServer() { run({"kill-server"}); }
    ProcessResult run(std::vector<std::string> args) const {
        ProcessLaunch launch;
        launch.program = access("/usr/bin/tmux", X_OK) == 0 ? "/usr/bin/tmux" : "/usr/local/bin/tmux";
        launch.args = {"-L", socket, "-f", "/dev/null"};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        launch.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
        launch.timeoutSeconds = 10;
        return runProcess(launch);
    }
    std::string pane() const { return run({"capture-pane", "-p", "-t", "t"}).out; }
    // Polls the pane until `text` shows; the last capture either way.
    std::string waitFor(const std::string& text) const {
        std::string shown;
        for (int i = 0; i < 500; ++i) {
            shown = pane();
            if (shown.find(text) != std::string::npos) break;
            usleep(20000);
        }
        return shown;
    }
};

struct TerminalRun {
    std::string atQuestion;  // the pane while the question waits
    std::string atEnd;       // the pane after the shell has finished
    std::string before, after;  // stty -a around the run
};

// An entry behind an archive comment that tries to clear the screen and set
// the window title, with the shade, the block and a control byte in it.
Bytes commentedArchive(int comments) {
    Bytes a;
    appendEntry(a, storedEntry("A.TXT", "abc"));
    appendEndMarker(a);
    for (int i = 0; i < comments; ++i) appendExt(a, 1, 0, "\x1b[2J\x1b]0;x\x07GLYPHS\xB0\xDB\x01");
    appendChainEnd(a);
    return a;
}

// Starts the self-extractor in a shell on the session's terminal; once the
// first question shows, sends `keys` (tmux key names, all at once) and waits
// for the shell to finish.
TerminalRun runOnTerminal(const std::string& name, const std::string& keys, const Bytes& a = commentedArchive(1)) {
    TerminalRun result;
    TempDir tmp("wlx-tty");
    BoundArchive bound = bindArchive(a, tmp.path);
    EXPECT_FALSE(bound.exe.empty()) << bound.error;
    if (bound.exe.empty()) return result;
    // The shell survives a Ctrl-C (a trap, unlike an ignored signal, is not
    // handed down to the program) and reports how the program ended.
    std::string script = "trap : INT; cd '" + tmp.path + "' && stty -a > before.txt; echo MARK-BEFORE; ./SFX.EXE; echo EXIT=$?; "
                         "stty -a > after.txt; echo ALL-DONE; sleep 30\n";
    writeFile(tmp / "run.sh", script);

    TmuxServer tmux(name);
    ProcessResult started = tmux.run({"new-session", "-d", "-s", "t", "-x", "120", "-y", "30", "sh " + tmp / "run.sh"});
    EXPECT_EQ(started.exitStatus, 0) << started.err;
    result.atQuestion = tmux.waitFor("Continue? [Y/N]:");
    tmux.run({"send-keys", "-t", "t", keys});
    result.atEnd = tmux.waitFor("ALL-DONE");
    result.before = readFile(tmp / "before.txt");
    result.after = readFile(tmp / "after.txt");
    return result;
}

TEST(ExtractorTerminal, OneKeyAnswersAndTheTerminalComesBack) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TerminalRun r = runOnTerminal("wlx-yes", "y");
    // The escape sequences were shown, not obeyed: the screen was not
    // cleared and the text behind them is there, with the shade and block.
    EXPECT_NE(r.atQuestion.find("MARK-BEFORE"), std::string::npos) << r.atQuestion;
    EXPECT_NE(r.atQuestion.find("\u2190[2J\u2190]0;xGLYPHS\u2591\u2588\u263a"), std::string::npos)
        << r.atQuestion;
    // "y" alone, without Enter, let the run go on.
    EXPECT_NE(r.atEnd.find("Continue? [Y/N]:y"), std::string::npos) << r.atEnd;
    EXPECT_NE(r.atEnd.find("Expanding A.TXT Finished."), std::string::npos) << r.atEnd;
    EXPECT_NE(r.atEnd.find("EXIT=0"), std::string::npos) << r.atEnd;
    EXPECT_NE(r.before, "<missing>");
    EXPECT_EQ(r.after, r.before);
}

TEST(ExtractorTerminal, CtrlCAtTheQuestionRestoresTheTerminal) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TerminalRun r = runOnTerminal("wlx-int", "C-c");
    EXPECT_NE(r.atEnd.find("EXIT=130"), std::string::npos) << r.atEnd;
    EXPECT_EQ(r.atEnd.find("Expanding"), std::string::npos) << r.atEnd;
    EXPECT_NE(r.before, "<missing>");
    EXPECT_EQ(r.after, r.before);
}

// A shell script on a terminal of its own, driven key by key.
struct Session {
    TempDir tmp{"wlx-tty"};
    TmuxServer tmux;
    explicit Session(const std::string& name) : tmux(name) {}
    // Binds `a` as SFX.EXE and starts `script` (run in the archive's folder).
    bool start(const Bytes& a, const std::string& script) {
        BoundArchive bound = bindArchive(a, tmp.path);
        if (bound.exe.empty()) return false;
        writeFile(tmp / "run.sh", "trap : INT QUIT; cd '" + tmp.path + "' && stty -a > before.txt; " + script +
                                      "; stty -a > after.txt; echo ALL-DONE; sleep 30\n");
        return tmux.run({"new-session", "-d", "-s", "t", "-x", "120", "-y", "30", "sh " + tmp / "run.sh"}).exitStatus == 0;
    }
    void keys(const std::string& k) const { tmux.run({"send-keys", "-t", "t", k}); }
    std::string waitFor(const std::string& text) const { return tmux.waitFor(text); }
    std::string paneTerminal() const {
        std::string tty = tmux.run({"display-message", "-p", "-t", "t", "#{pane_tty}"}).out;
        while (!tty.empty() && tty.back() == '\n') tty.pop_back();
        return tty;
    }
    // The terminal's mode as the program sees it right now.
    tcflag_t localModes() const {
        int fd = open(paneTerminal().c_str(), O_RDONLY | O_NOCTTY);
        struct termios mode {};
        if (fd >= 0) tcgetattr(fd, &mode);
        if (fd >= 0) close(fd);
        return mode.c_lflag;
    }
    // Waits until `count` typed bytes wait unread on the terminal.
    bool keysArrived(int count) const {
        int fd = open(paneTerminal().c_str(), O_RDONLY | O_NOCTTY);
        int pending = 0;
        for (int i = 0; i < 500 && fd >= 0; ++i) {
            if (ioctl(fd, FIONREAD, &pending) == 0 && pending >= count) break;
            usleep(10000);
        }
        if (fd >= 0) close(fd);
        return pending >= count;
    }
    bool restored() const { return readFile(tmp / "after.txt") == readFile(tmp / "before.txt"); }
};

TEST(ExtractorTerminal, KeysTypedBeforeAQuestionDoNotAnswerIt) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-ahead");
    ASSERT_TRUE(s.start(commentedArchive(2), "./SFX.EXE; echo EXIT=$?"));
    s.waitFor("Continue? [Y/N]:");
    s.keys("yy");  // the second y comes before the second question is shown
    const std::string comment = "\u2190[2J\u2190]0;xGLYPHS\u2591\u2588\u263a\n";
    std::string second = s.waitFor("Continue? [Y/N]:y\n" + comment + "Continue? [Y/N]:");
    EXPECT_NE(second.find("Continue? [Y/N]:y\n" + comment + "Continue? [Y/N]:\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("Expanding"), std::string::npos) << second;
    s.keys("y");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("Expanding A.TXT Finished."), std::string::npos) << end;
    EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
    EXPECT_TRUE(s.restored());
}

TEST(ExtractorTerminal, KeysTypedDuringExtractionAreNeitherEchoedNorKept) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-during");
    Bytes a;
    appendEntry(a, storedEntry("BIG.BIN", std::string(300000, 'b')));
    appendEntry(a, storedEntry("A.TXT", "new"));
    appendEndMarker(a);
    appendChainEnd(a);
    writeFile(s.tmp / "A.TXT", "old");
    // The run waits half-way through BIG.BIN until the file "go" exists.
    ASSERT_TRUE(s.start(a, "WLX_TEST_READ_PAUSE=150000 WLX_TEST_PAUSE_UNTIL=go ./SFX.EXE /N; echo EXIT=$?"));
    s.waitFor("Expanding BIG.BIN");
    // The terminal echoes nothing while entries are extracted.
    EXPECT_EQ(s.localModes() & (ECHO | ICANON), 0u);
    s.keys("yyy");
    ASSERT_TRUE(s.keysArrived(3));
    writeFile(s.tmp / "go", "");
    std::string asked = s.waitFor("A.TXT exists.  Overwrite it? [Y/N]:");
    EXPECT_NE(asked.find("Expanding BIG.BIN Finished.\nA.TXT exists.  Overwrite it? [Y/N]:\n"), std::string::npos)
        << asked;
    s.keys("n");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("Overwrite it? [Y/N]:n\nEXIT=0"), std::string::npos) << end;
    EXPECT_EQ(readFile(s.tmp / "A.TXT"), "old");
    EXPECT_TRUE(s.restored());
}

TEST(ExtractorTerminal, CtrlBackslashAtTheQuestionRestoresTheTerminal) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-quit");
    ASSERT_TRUE(s.start(commentedArchive(1), "ulimit -c 0; ./SFX.EXE; echo EXIT=$?"));
    s.waitFor("Continue? [Y/N]:");
    s.keys("C-\\");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("EXIT=131"), std::string::npos) << end;
    EXPECT_TRUE(s.restored());
}

TEST(ExtractorTerminal, CtrlZAndFgKeepTheOneKeyAnswer) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-stop");
    // Job control in the script, as in an interactive shell.
    ASSERT_TRUE(s.start(commentedArchive(1), "set -m; ./SFX.EXE; echo STOPPED=$?; stty -a > stopped.txt; fg; echo EXIT=$?"));
    s.waitFor("Continue? [Y/N]:");
    s.keys("C-z");
    s.waitFor("STOPPED=148");
    // Stopped, the program has handed the terminal back as it found it.
    for (int i = 0; i < 200 && readFile(s.tmp / "stopped.txt").find("echo") == std::string::npos; ++i) usleep(20000);
    EXPECT_EQ(readFile(s.tmp / "stopped.txt"), readFile(s.tmp / "before.txt"));
    // Brought back, one key without Enter answers again.
    for (int i = 0; i < 200 && (s.localModes() & ICANON) != 0; ++i) usleep(20000);
    s.keys("y");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("Expanding A.TXT Finished."), std::string::npos) << end;
    EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
    EXPECT_TRUE(s.restored());
}

// One entry large enough for a run to be paused half-way through it.
Bytes oneBigEntry() {
    Bytes a;
    appendEntry(a, storedEntry("BIG.BIN", std::string(300000, 'b')));
    appendEndMarker(a);
    appendChainEnd(a);
    return a;
}

TEST(ExtractorTerminal, ARunInTheBackgroundLeavesTheTerminalAlone) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-bg");
    Bytes a = oneBigEntry();
    // While the run waits in the background, the shell changes the mode;
    // the run's end must not change it back.
    ASSERT_TRUE(s.start(a, "set -m; WLX_TEST_READ_PAUSE=150000 WLX_TEST_PAUSE_UNTIL=go ./SFX.EXE /N & "
                           "sleep 0.2; stty -echo; stty -a > changed.txt; touch go; wait; echo EXIT=$?; "
                           "stty -a > ended.txt; stty echo"));
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
    EXPECT_NE(readFile(s.tmp / "changed.txt").find("-echo"), std::string::npos);
    EXPECT_EQ(readFile(s.tmp / "ended.txt"), readFile(s.tmp / "changed.txt"));
    EXPECT_EQ(readFile(s.tmp / "BIG.BIN"), std::string(300000, 'b'));
}

TEST(ExtractorTerminal, PlainAsciiWhereTheTerminalTakesNoUtf8) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    for (const std::string& setting : {std::string("LC_ALL=C LANG=C"), std::string("TERM=dumb")}) {
        Session s("wlx-ascii");
        ASSERT_TRUE(s.start(commentedArchive(1), "env " + setting + " ./SFX.EXE /N; echo EXIT=$?"));
        std::string end = s.waitFor("ALL-DONE");
        // The shades, the block and every other glyph, and the bar as it ends.
        EXPECT_NE(end.find("?[2J?]0;xGLYPHS.#?"), std::string::npos) << setting << "\n" << end;
        EXPECT_NE(end.find("Expanding A.TXT Finished."), std::string::npos) << setting << "\n" << end;
        EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
    }
}


// The destination is the user's own text, in the terminal's characters; the
// archive's name behind it is code page 437.
TEST(ExtractorTerminal, TheDestinationShowsAsTyped) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-typed");
    Bytes a;
    appendEntry(a, storedEntry("CAF\x90.TXT", "abc"));
    appendEndMarker(a);
    ASSERT_TRUE(s.start(a, "./SFX.EXE caf\u00e9; ./SFX.EXE caf\u00e9; echo EXIT=$?"));
    s.waitFor("Overwrite it? [Y/N]:");
    s.keys("n");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("Expanding caf\u00e9\\CAF\u00c9.TXT Finished."), std::string::npos) << end;
    EXPECT_NE(end.find("caf\u00e9\\CAF\u00c9.TXT exists.  Overwrite it? [Y/N]:n"), std::string::npos) << end;
    EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
}


// A run whose output goes elsewhere (into a pager, say) has no bar on the
// terminal and asks nothing: it leaves the terminal's mode to the program
// that shows its output, and does not put back at its end a mode that
// program has changed since (the pager would then read keys with echo, and
// hand the shell a terminal without it).
TEST(ExtractorTerminal, ARunWhoseOutputGoesElsewhereLeavesTheTerminalAlone) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Session s("wlx-piped");
    Bytes a = oneBigEntry();
    ASSERT_TRUE(s.start(a, "WLX_TEST_READ_PAUSE=150000 WLX_TEST_PAUSE_UNTIL=go ./SFX.EXE /N | cat > log.txt; "
                           "echo EXIT=$?; stty -a > ended.txt; stty echo"));
    for (int i = 0; i < 500 && readFile(s.tmp / "log.txt").find("Expanding BIG.BIN") == std::string::npos; ++i)
        usleep(20000);
    EXPECT_EQ(s.localModes() & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
    // What the pager would do: its own mode, while the run goes on.
    int fd = open(s.paneTerminal().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios mode {};
    tcgetattr(fd, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &mode);
    close(fd);
    writeFile(s.tmp / "go", "");
    std::string end = s.waitFor("ALL-DONE");
    EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
    EXPECT_NE(readFile(s.tmp / "ended.txt").find(" -echo "), std::string::npos) << readFile(s.tmp / "ended.txt");
    EXPECT_EQ(readFile(s.tmp / "BIG.BIN"), std::string(300000, 'b'));
}

}  // namespace
