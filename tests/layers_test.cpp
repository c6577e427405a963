// The build's check of the layers' includes, run over small trees of its
// own: an include against the layers' direction fails it and is named, one
// along the direction passes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"

namespace {

using wlxtest::TempDir;

wlxtest::ProcessResult checkLayers(const std::string& tree) {
    wlxtest::ProcessLaunch launch;
    launch.program = WLX_CMAKE;
    launch.args = {"-DWLX_SOURCE_DIR=" + tree, "-P", std::string(WLX_SOURCE_DIR) + "/cmake/check_layers.cmake"};
    return wlxtest::runProcess(launch);
}

TEST(Layers, AnIncludeAgainstTheirDirectionFailsTheCheck) {
    struct Case {
        const char* file;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"decode/method10.cpp", "#include \"extract/crc16.h\"", false},
        {"console/console.h", "#include \"decode/method10.h\"", false},
        {"platform/host/files.cpp", "  #  include \"console/console.h\"", false},
        {"archive/walk.h", "#include \"run/startup.h\"", false},
        {"extract/pump.cpp", "#include <pack/cli.h>", false},
        {"encode/encode10.cpp", "#include \"extract/crc16.h\"", false},
        {"encode/encode11.cpp", "#include \"tests/support/process.h\"", false},
        {"pack/cli.cpp", "#include \"run/startup.h\"", false},
        {"archive/walk.cpp", "#include \"../run/startup.h\"", false},
        {"console/console.cpp", "#include \"newfolder/x.h\"", false},
        {"run/startup.cpp", "#include \"extract/pump.h\"", true},
        {"run/main.cpp", "#include \"platform/dos.h\"", true},
        {"pack/cli.cpp", "#include \"encode/encode11.h\"", true},
        {"pack/verb.cpp", "#include \"platform/host_signals.h\"", true},
        {"encode/encode11.cpp", "#include \"decode/method11_format.h\"", true},
        {"extract/crc16.cpp", "#include <sys/stat.h>", true},
        {"decode/method10.cpp", "#include \"method10_state.h\"", true},
        {"tests/a_test.cpp", "#include \"run/startup.h\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.include);
        TempDir tmp("layers");
        packtest::putFile(tmp / c.file, "// a file\n" + std::string(c.include) + "\n", 1000000000);
        wlxtest::makeDirectories(tmp / "newfolder");  // a folder no layer names
        auto r = checkLayers(tmp.path);
        if (c.allowed) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        } else {
            EXPECT_NE(r.exitStatus, 0);
            EXPECT_NE(r.err.find(std::string(c.file) + ": includes "), std::string::npos) << r.err;
        }
    }
}

// Every fault is named in one run, not only the first.
TEST(Layers, TheCheckNamesEveryFault) {
    TempDir tmp("layers");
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
