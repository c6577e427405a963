// The Debian package, as cpack makes it from this build: named as Debian
// names packages, holding the programs, the shipped self-extractors, the
// manual pages, the completion and the documentation, its dependencies
// declared; unpacked into a root of its own, its programs run from there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"

namespace {

// Builds the Debian package with cpack from the current build, unpacks it with dpkg into a scratch
// root and runs the programs from there, so nothing is installed on the machine itself. The
// version that the built wlxpack prints and dpkg's architecture together give the package's
// expected file name. A missing packaging tool skips the test, and lintian is consulted only where
// it exists.
wlxtest::ProcessResult shell(const std::string& script, const std::string& cwd = "") {
    wlxtest::ProcessLaunch launch;
    launch.program = "/bin/bash";
    launch.args = {"-c", script};
    launch.cwd = cwd;
    launch.timeoutSeconds = 300;
    return wlxtest::runProcess(launch);
}

// The shell's command -v exits with 0 only when it finds the name, so its status alone answers the
// question.
bool present(const char* tool) { return shell(std::string("command -v ") + tool).exitStatus == 0; }

TEST(PackPackage, DebianPackageInstallsAndRunsFromItsRoot) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the package is made from the release build";
#endif
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (!present(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    wlxtest::TempDir tmp("package");
    auto made = shell("cpack -G DEB -B '" + tmp.path + "' --config '" WLX_BINARY_DIR "/CPackConfig.cmake'");
    ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
    std::string arch = shell("dpkg --print-architecture").out;
    // Cuts the newline that dpkg prints, which would otherwise end up in the file name. With empty
    // output the search gives npos, npos + 1 wraps to 0, and the erase does nothing harmful.
    arch.erase(arch.find_last_not_of('\n') + 1);
    auto version = packtest::wlxpack({"--version"});
    ASSERT_EQ(version.out.rfind("wlxpack ", 0), 0u);
    // Drops the 8 characters of "wlxpack " in front and the newline at the end, 9 in all: from
    // "wlxpack 1.2\n", 12 characters long, the 3 of "1.2" remain.
    std::string number = version.out.substr(8, version.out.size() - 9);
    const std::string deb = tmp / ("wlx_" + number + "_" + arch + ".deb");
    ASSERT_EQ(access(deb.c_str(), R_OK), 0) << made.out;

    auto depends = shell("dpkg-deb -f '" + deb + "' Depends");
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libstdc++6"), std::string::npos) << depends.out;

    const std::string root = tmp / "root";
    ASSERT_EQ(shell("dpkg -x '" + deb + "' '" + root + "'").exitStatus, 0);
    std::vector<std::string> expected = {
        "usr/bin/wlx", "usr/bin/wlxpack", "usr/lib/wlx/WLX_PRG.EXE", "usr/lib/wlx/WLX_DOC.EXE",
        "usr/share/man/man1/wlxpack.1.gz", "usr/share/man/man1/wlx.1.gz",
        "usr/share/bash-completion/completions/wlxpack", "usr/share/doc/wlx/GUIDE.md", "usr/share/doc/wlx/FORMAT.md",
        "usr/share/doc/wlx/README.md", "usr/share/doc/wlx/copyright", "usr/share/doc/wlx/changelog.gz"};
    // The DOS files are expected only when the build names a DOS program; otherwise the list stays
    // as it is.
    if (!std::string(WLX_DOS_BIN).empty()) {
        expected.insert(expected.end(), {"usr/share/wlx/WLXDOS.EXE", "usr/share/wlx/dos/WLX_PRG.EXE",
                                         "usr/share/wlx/dos/WLX_DOC.EXE"});
    }
    // The loop uses EXPECT, so one run reports each missing file rather than stopping at the
    // first.
    for (const std::string& file : expected) {
        struct stat st;
        EXPECT_EQ(stat((root + "/" + file).c_str(), &st), 0) << file;
    }

    // The programs run from the unpacked root, wlxpack finding the extractor
    // installed beside it; the shipped self-extractor unpacks the guide.
    auto runs = shell("'" + root + "/usr/bin/wlxpack' --version");
    EXPECT_EQ(runs.out, version.out);
    wlxtest::writeFile(tmp / "a.txt", "packed from the package\n");
    // The commands are chained with &&, so a failure in packing or unpacking shows in the final
    // status. They run in the scratch directory because the file names are relative.
    auto created = shell("'" + root + "/usr/bin/wlxpack' create -q OUT.EXE a.txt && ./OUT.EXE /N out && cat out/a.txt",
                         tmp.path);
    EXPECT_EQ(created.exitStatus, 0) << created.err;
    EXPECT_NE(created.out.find("packed from the package\n"), std::string::npos) << created.out;
    wlxtest::makeDirectories(tmp / "doc");
    auto doc = shell("'" + root + "/usr/lib/wlx/WLX_DOC.EXE' /N", tmp / "doc");
    EXPECT_EQ(doc.exitStatus, 0) << doc.out;
    // The self-extractor writes the 8.3 name in capitals, hence GUIDE.MD against GUIDE.md in the
    // source tree.
    EXPECT_EQ(wlxtest::readFile(tmp / "doc/GUIDE.MD"), wlxtest::readFile(WLX_SOURCE_DIR "/docs/GUIDE.md"));
    if (!std::string(WLX_DOS_BIN).empty()) {
        auto dos = shell("'" + root + "/usr/bin/wlxpack' create -q --dos DOS.EXE a.txt && '" + root +
                         "/usr/bin/wlxpack' test DOS.EXE", tmp.path);
        EXPECT_EQ(dos.exitStatus, 0) << dos.err;
    }

    // Lintian, where it is installed, finds no error and no warning.
    if (present("lintian")) {
        // Lintian's status is left aside; its findings are recognised by the "E: " and "W: " that
        // open their lines.
        auto lint = shell("lintian --no-tag-display-limit '" + deb + "' 2>/dev/null");
        EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
        EXPECT_EQ(lint.out.find("W: "), std::string::npos) << lint.out;
    }
}

}  // namespace
