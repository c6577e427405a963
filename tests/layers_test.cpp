// The build's check of the layers' includes, run over small trees of its
// own: an include against the layers' direction, or of an operating-system
// header outside platform/ and the two programs, fails it and is named with
// the rule it breaks; one within the rules passes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"

namespace {

using wlxtest::TempDir;

// Runs the real check script from this source tree in CMake's script mode, but over the small tree
// given. The macro WLX_SOURCE_DIR locates the script, while the CMake variable of the same name
// carries the tree to examine. The definition has to stand before -P, since CMake script mode only
// sees variables defined ahead of it.
wlxtest::ProcessResult checkLayers(const std::string& tree) {
    wlxtest::ProcessLaunch launch;
    launch.program = WLX_CMAKE;
    launch.args = {"-DWLX_SOURCE_DIR=" + tree, "-P", std::string(WLX_SOURCE_DIR) + "/cmake/check_layers.cmake"};
    return wlxtest::runProcess(launch);
}

TEST(Layers, AnIncludeAgainstTheRulesFailsTheCheckAndNamesTheRule) {
    struct Case {
        // Path inside the small tree; its first folder decides which layer's rule applies.
        const char* file;
        // The whole directive as it is written to the file, so odd spacing such as "  #  include"
        // is tested too.
        const char* include;
        const char* rule;  // the rule named, or none where the include is allowed
    };
    // Shared by the rows with system headers. Standard C++ headers such as <thread>, <mutex> and
    // <csignal> count here as the operating system's, while <cstdio> and <immintrin.h> are
    // expected to pass.
    const char* noOs = "but only platform/, run/, pack/ may include the operating system's headers";
    // Rows with a rule must fail and rows with nullptr must pass. The same include can stand on
    // both sides: "run/startup.h" is a fault from archive/walk.h but allowed from
    // tests/a_test.cpp.
    const Case cases[] = {
        {"decode/method10.cpp", "#include \"extract/crc16.h\"", "but decode/ may use no other layer"},
        {"decode/method11.cpp", "#include \"console/console.h\"", "but decode/ may use no other layer"},
        {"decode/method11.h", "#include \"platform/target.h\"", "but decode/ may use no other layer"},
        {"console/console.h", "#include \"decode/method10.h\"", "but console/ may use platform"},
        {"platform/host/files.cpp", "  #  include \"console/console.h\"", "but platform/ may use no other layer"},
        {"archive/walk.h", "#include \"run/startup.h\"", "but archive/ may use platform"},
        {"archive/walk.cpp", "#include \"console/console.h\"", "but archive/ may use platform"},
        {"archive/walk.cpp", "#include \"decode/method10.h\"", "but archive/ may use platform"},
        {"extract/pump.cpp", "#include <pack/cli.h>", "but extract/ may use archive, decode, platform"},
        {"extract/pump.cpp", "#include \"console/console.h\"", "but extract/ may use archive, decode, platform"},
        {"encode/encode10.cpp", "#include \"extract/crc16.h\"", "but encode/ may use decode"},
        {"encode/encode11.cpp", "#include \"tests/support/process.h\"", "but encode/ may use decode"},
        {"pack/cli.cpp", "#include \"run/startup.h\"", "but pack/ may use archive, extract, encode"},
        {"archive/walk.cpp", "#include \"../run/startup.h\"", "by a relative path out of its folder"},
        {"console/console.cpp", "#include \"newfolder/x.h\"", "but console/ may use platform"},
        {"extract/crc16.cpp", "#include <sys/stat.h>", noOs},
        {"extract/pump.h", "#include <pthread.h>", noOs},
        {"decode/method10.cpp", "# include <unistd.h>", noOs},
        {"archive/walk.cpp", "#include <fcntl.h>", noOs},
        {"console/console.cpp", "#include <thread>", noOs},
        {"encode/encode11.cpp", "#include <mutex>", noOs},
        {"extract/pump.cpp", "#include <csignal>", noOs},
        {"run/startup.cpp", "#include \"extract/pump.h\"", nullptr},
        {"run/main.cpp", "#include \"platform/dos.h\"", nullptr},
        {"run/startup.cpp", "#include <termios.h>", nullptr},
        {"pack/cli.cpp", "#include \"encode/encode11.h\"", nullptr},
        {"pack/work.cpp", "#include <thread>", nullptr},
        {"pack/verb.cpp", "#include \"platform/host_signals.h\"", nullptr},
        {"platform/host/files.cpp", "#include <sys/stat.h>", nullptr},
        {"encode/encode11.cpp", "#include \"decode/method11_format.h\"", nullptr},
        {"extract/crc16.cpp", "#include <immintrin.h>", nullptr},
        {"extract/pump.cpp", "#include <cstdio>", nullptr},
        {"decode/method10.cpp", "#include \"method10_state.h\"", nullptr},
        {"tests/a_test.cpp", "#include \"run/startup.h\"", nullptr},
        {"tests/a_test.cpp", "#include <unistd.h>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.include);
        // A new tree for each row keeps one row's fault from failing the next.
        TempDir tmp("layers");
        // Only the including file is written, never the header it names, so the verdict has to
        // come from the directive's text. The directive sits on the second line, behind a comment.
        packtest::putFile(tmp / c.file, "// a file\n" + std::string(c.include) + "\n", 1000000000);
        wlxtest::makeDirectories(tmp / "newfolder");  // a folder no layer names
        auto r = checkLayers(tmp.path);
        if (c.rule == nullptr) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        } else {
            // File and rule are searched for separately, so the wording between them is free. For
            // the first row these are "decode/method10.cpp: includes " and "but decode/ may use no
            // other layer".
            EXPECT_NE(r.exitStatus, 0);
            EXPECT_NE(r.err.find(std::string(c.file) + ": includes "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
        }
    }
}

// Every fault is named in one run, not only the first.
TEST(Layers, TheCheckNamesEveryFault) {
    TempDir tmp("layers");
    // Two faults in one file and a third in another folder: a check that stopped at the first bad
    // include, or at the first bad file, would miss at least one of the names below.
    packtest::putFile(tmp / "decode/a.cpp", "#include \"archive/records.h\"\n#include \"run/startup.h\"\n", 1000000000);
    packtest::putFile(tmp / "console/b.h", "#include \"pack/cli.h\"\n", 1000000000);
    auto r = checkLayers(tmp.path);
    EXPECT_NE(r.exitStatus, 0);
    for (const char* named : {"decode/a.cpp: includes archive/records.h", "decode/a.cpp: includes run/startup.h",
                              "console/b.h: includes pack/cli.h, but console/ may use platform"}) {
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    }
}

}  // namespace
