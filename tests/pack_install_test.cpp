// What cmake --install puts where users look first: the manual pages and the
// completion of wlxpack's verbs and options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/bound_archive.h"
#include "tests/support/process.h"

namespace {

// Installs the finished build into a scratch prefix with cmake and then looks at the result as a
// user's shell would. Each step goes through bash, so the child's exit status and output carry the
// verdict. The install has to succeed first, since the later checks read the manual pages and
// source the completion script from that prefix.
wlxtest::ProcessResult shell(const std::string& script) {
    wlxtest::ProcessLaunch launch;
    launch.program = "/bin/bash";
    launch.args = {"-c", script};
    launch.timeoutSeconds = 120;
    return wlxtest::runProcess(launch);
}

TEST(PackInstall, ManualPagesAndCompletionAreInstalled) {
    wlxtest::TempDir prefix("install");
    auto installed = shell("cmake --install '" WLX_BINARY_DIR "' --prefix '" + prefix.path + "'");
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    // Without groff the script exits 0 and prints nothing, so both expectations below hold and
    // only the page's presence has been tested.
    for (const char* page : {"wlxpack.1", "wlx.1"}) {
        std::string path = prefix / ("share/man/man1/" + std::string(page));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Formatted without a single warning, where a formatter is at hand.
        auto formatted = shell("command -v groff >/dev/null || exit 0; groff -man -Tutf8 -ww '" + path + "' >/dev/null");
        EXPECT_EQ(formatted.exitStatus, 0) << page;
        EXPECT_EQ(formatted.err, "") << page;
    }
    std::string manual = wlxtest::readFile(prefix / "share/man/man1/wlxpack.1");
    // The roff source writes a hyphen as \-, so --threads has to be looked for as \-\-threads.
    for (const char* needle : {"\\-\\-threads", "\\-\\-force", "\\-\\-junk\\-paths", "\\-\\-files\\-from", "\\-\\-exclude",
                               "EXIT STATUS", "EXAMPLES", "create", "bind"}) {
        EXPECT_NE(manual.find(needle), std::string::npos) << needle;
    }

    // The completion offers the verbs, then the verb's options.
    std::string completion = prefix / "share/bash-completion/completions/wlxpack";
    auto complete = [&](const std::string& words) {
        // COMP_CWORD is set to the last word's index, as if the cursor stood there. COMPREPLY is
        // joined with spaces, so two candidates print as "10 11" and none leaves a bare newline.
        return shell("source '" + completion + "'; COMP_WORDS=(" + words +
                     "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _wlxpack; echo \"${COMPREPLY[*]}\"")
            .out;
    };
    EXPECT_EQ(complete("wlxpack cr"), "create\n");
    EXPECT_EQ(complete("wlxpack create --thr"), "--threads\n");
    EXPECT_EQ(complete("wlxpack create --method 1"), "10 11\n");
    EXPECT_EQ(complete("wlxpack bind --f"), "--force\n");
    EXPECT_EQ(complete("wlxpack extract --th"), "--threads\n");
    EXPECT_EQ(complete("wlxpack create --ju"), "--junk-paths\n");
    EXPECT_EQ(complete("wlxpack create --ex"), "--exclude\n");
    EXPECT_EQ(complete("wlxpack create --files-from '" WLX_SOURCE_DIR "/LICEN'"), WLX_SOURCE_DIR "/LICENSE\n");
    EXPECT_EQ(complete("wlxpack create --exclude '*.'"), "\n");  // a pattern, not a file
}

}  // namespace
