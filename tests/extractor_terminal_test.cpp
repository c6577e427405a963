// The self-extractor on a real terminal, inside a tmux session of its own:
// the question takes one key without Enter, the terminal's mode comes back
// afterwards (also after Ctrl-C), and text from the archive is shown as code
// page 437 glyphs instead of acting on the terminal.
#include <gtest/gtest.h>

#include <string>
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

TEST(ExtractorTerminal, KeysTypedAheadAnswerTheNextQuestion) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TerminalRun r = runOnTerminal("wlx-ahead", "yy", commentedArchive(2));
    EXPECT_NE(r.atEnd.find("Expanding A.TXT Finished."), std::string::npos) << r.atEnd;
    EXPECT_NE(r.atEnd.find("EXIT=0"), std::string::npos) << r.atEnd;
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

}  // namespace
