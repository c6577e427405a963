// The sources' function-length check, run over small trees of its own: what
// it counts as a function and its lines, and when it fails.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"
#include "tests/support/process.h"

namespace {

using wlxtest::TempDir;

// Runs the checker as a separate process on `tree`, so the tests judge only its exit status and
// its two output streams. The limit is passed as text, and `--fail` goes last, after the two
// positional arguments.
wlxtest::ProcessResult lengths(const std::string& tree, const char* limit, bool fail = false) {
    wlxtest::ProcessLaunch launch;
    launch.program = WLX_FUNCTION_LENGTHS_BIN;
    launch.args = {tree, limit};
    if (fail) launch.args.push_back("--fail");
    return wlxtest::runProcess(launch);
}

TEST(FunctionLengths, EachFunctionIsMeasuredFromItsNameToItsClosingBrace) {
    struct Case {
        const char* what;
        const char* source;
        const char* listed;  // the report's lines over 4 lines, in order
    };
    const Case cases[] = {
        {"a free function over the limit and one at it",
         "int f(int a) {\n  a++;\n  a++;\n  a++;\n  return a;\n}\n"
         "int g() {\n  int a = 0;\n  return a;\n}\n",
         "a/x.cpp:1: f: 6 lines\n"},
        {"a head over several lines counts from the name",
         "static\nint\nf(int a,\n  int b)\n{\n  return a;\n}\n", "a/x.cpp:3: f: 5 lines\n"},
        {"braces in comments, strings, characters and raw strings are none",
         "int f() {\n  // }\n  /* } { */ const char* s = \"}\\\"}\";\n  char c = '}';\n"
         "  const char* r = R\"x(}\")x\";\n  return 1'000;\n}\nint g() {\n  return 0;\n}\n",
         "a/x.cpp:1: f: 7 lines\n"},
        {"methods in namespaces and classes by name; the class is no function",
         "namespace n {\nstruct S {\n public:\n  int m() {\n    int a = 0;\n    a++;\n    a++;\n"
         "    return a;\n  }\n};\n}  // namespace n\n",
         "a/x.cpp:4: m: 6 lines\n"},
        {"initializers, tables and enums are no function",
         "int t[] = {\n 1,\n 2,\n 3,\n 4,\n};\nenum class E {\n a,\n b,\n c,\n d,\n};\n"
         "struct P { int x; int y; };\nP p{\n 1,\n 2,\n};\n",
         ""},
        {"a constructor's braced initializers belong to its head",
         "S::S(int a)\n  : x{a},\n    y(a) {\n  a++;\n  a++;\n}\n", "a/x.cpp:1: S::S: 6 lines\n"},
        {"a lambda is a part of its function; an attribute is not its name",
         "__attribute__((target(\"sse2\"))) int f() {\n  auto g = [](int a) {\n    return a;\n  };\n"
         "  return g(1);\n}\n",
         "a/x.cpp:1: f: 6 lines\n"},
        {"a default argument's braces and a preprocessor line's are none",
         "#define OPEN {\nint f(S s = {}) {\n  s.a++;\n  s.a++;\n  return s.a;\n}\n",
         "a/x.cpp:2: f: 5 lines\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one source's functions out of the next one's report.
        TempDir tmp("lengths");
        packtest::putFile(tmp / "a/x.cpp", c.source, 1000000000);
        // A function is listed only from 5 lines up, so `g` with its 4 lines in the first case
        // stays out of the report.
        auto r = lengths(tmp.path, "4");
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // Cuts the summary line off the report. The search starts before the final newline and so
        // finds the one that ends the last listed function. With nothing listed there is no such
        // newline: `npos + 1` wraps to 0 and the result is empty, as the enum case expects.
        EXPECT_EQ(r.out.substr(0, r.out.rfind('\n', r.out.size() - 2) + 1), c.listed) << r.out;
    }
}

TEST(FunctionLengths, TestsAreLeftOutAndAFunctionOverTheLimitFailsOnlyWhenAsked) {
    // Five lines long: over the limit of 3 used below, and exactly at the limit of 5.
    const std::string longOne = "int f() {\n  int a = 0;\n  a++;\n  return a;\n}\n";
    TempDir tmp("lengths");
    for (const char* folder : {"tests", "bench", "fuzz", "build", "build-x"})
        packtest::putFile(tmp / (std::string(folder) + "/y.cpp"), longOne, 1000000000);
    // Only the left-out folders exist so far, so even `--fail` finds nothing to object to. This
    // must run before `run/long.h` is added to the same tree.
    EXPECT_EQ(lengths(tmp.path, "3", true).exitStatus, 0);
    packtest::putFile(tmp / "run/long.h", longOne, 1000000000);
    auto reported = lengths(tmp.path, "3");
    EXPECT_EQ(reported.exitStatus, 0);
    // The whole output is compared, so the five copies in the left-out folders may appear neither
    // in the list nor in the totals.
    EXPECT_EQ(reported.out, "run/long.h:1: f: 5 lines\n1 function(s) over 3 lines in 1 files\n");
    EXPECT_EQ(lengths(tmp.path, "3", true).exitStatus, 1);
    // A length equal to the limit is not over it.
    EXPECT_EQ(lengths(tmp.path, "5", true).exitStatus, 0);
}

TEST(FunctionLengths, BracesThatDoNotPairUpFailTheCount) {
    // A brace never closed, one closed twice, and one whose closing partner is inside a comment.
    for (const char* source : {"int f() {\n  return 0;\n", "int f() {\n}\n}\n", "int f() { /* }\n"}) {
        SCOPED_TRACE(source);
        TempDir tmp("lengths");
        packtest::putFile(tmp / "a/x.cpp", source, 1000000000);
        // The limit is far above these lengths and `--fail` is not given, so status 2 can come
        // only from the braces; functions that are too long give 1.
        auto r = lengths(tmp.path, "150");
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_NE(r.err.find("a/x.cpp"), std::string::npos) << r.err;
    }
}

}  // namespace
