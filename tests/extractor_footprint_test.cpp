// The self-extractor needs the C library alone: a C++ library loaded beside
// it would add some 1.5 MB to the resident memory of every run. And every
// self-extractor carries the stub: stripped, it stays under 96 KB.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/process.h"
#include "tests/support/sanitized.h"

namespace {

std::string readelf(const char* options) {
    wlxtest::ProcessLaunch launch;
    launch.program = "/usr/bin/readelf";
    launch.args = {options, WLX_BIN};
    wlxtest::ProcessResult r = wlxtest::runProcess(launch);
    return r.out + r.err;
}

TEST(ExtractorFootprint, NeedsOnlyTheCLibrary) {
    if (wlxtest::sanitizedBuild) GTEST_SKIP() << "a sanitizer build links the sanitizers' libraries";
    std::string out = readelf("-d");
    ASSERT_NE(out.find("Dynamic section"), std::string::npos) << out;
    std::string needed;
    for (size_t at = out.find("(NEEDED)"); at != std::string::npos; at = out.find("(NEEDED)", at + 1)) {
        size_t open = out.find('[', at), close = out.find(']', open);
        needed += out.substr(open + 1, close - open - 1) + " ";
    }
    EXPECT_EQ(needed, "libc.so.6 ") << out;
}

TEST(ExtractorFootprint, TheStrippedStubStaysUnder96KB) {
    if (wlxtest::sanitizedBuild) GTEST_SKIP() << "a sanitizer build is no stub to ship";
    if (readelf("-S").find(".symtab") != std::string::npos) GTEST_SKIP() << "a build that keeps its symbols";
    struct stat st;
    ASSERT_EQ(stat(WLX_BIN, &st), 0);
    EXPECT_LT(st.st_size, 96 * 1024);
}

}  // namespace
