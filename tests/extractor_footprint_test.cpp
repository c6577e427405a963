// The self-extractor needs the C library alone: a C++ library loaded beside
// it would add some 1.5 MB to the resident memory of every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/sanitized.h"

namespace {

TEST(ExtractorFootprint, NeedsOnlyTheCLibrary) {
    if (wlxtest::sanitizedBuild) GTEST_SKIP() << "a sanitizer build links the sanitizers' libraries";
    FILE* p = popen("readelf -d '" WLX_BIN "' 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, p) != nullptr) out += line;
    ASSERT_EQ(pclose(p), 0) << out;
    std::string needed;
    for (size_t at = out.find("(NEEDED)"); at != std::string::npos; at = out.find("(NEEDED)", at + 1)) {
        size_t open = out.find('[', at), close = out.find(']', open);
        needed += out.substr(open + 1, close - open - 1) + " ";
    }
    EXPECT_EQ(needed, "libc.so.6 ") << out;
}

}  // namespace
