// The command-line reader that every wlxpack verb declares its options to:
// the walk itself on a table of its own, in a child process, and the
// spellings it gives every verb, through wlxpack.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pack/cli.h"
#include "pack/option_parser.h"
#include "tests/support/bound_archive.h"
#include "tests/support/pack_tools.h"

namespace {

using packtest::putFile;
using packtest::wlxpack;
using wlxtest::TempDir;

// Each handler notes what it got: "a" for a flag, "o=VALUE" or "o?" (no
// value), "#DIGITS", "[ARGUMENT]"; the child prints the trace and exits with
// the parse's status (99 for goOn).
wlxtest::ProcessResult traced(std::vector<std::string> args, bool rest = false) {
    return wlxtest::runInChild([&]() {
        std::string trace;
        auto note = [&trace](const std::string& what) {
            return [&trace, what](const OptionUse& use) {
                trace += what + (use.given ? "=" + use.value : "") + " ";
                return what == "o" && use.value == "stop" ? 5 : goOn;
            };
        };
        CommandLine line;
        line.verb = "test";  // whose help -h prints
        line.options = {{'a', "all", false, note("a")},
                        {'o', "out", true, note("o")},
                        {0, "name", true, note("name")},
                        {digitRun, nullptr, true, note("#")},
                        {'x', "this", false, note("x")},
                        {'y', "that", false, note("y")},
                        {0, "once", false, note("once")}};
        line.conflicts = {{"this", "that", "-x and -y do not go together"}, {"once", "once", "--once, once"}};
        line.positional = [&trace](const std::string& a) {
            trace += "[" + a + "] ";
            return goOn;
        };
        if (rest) {
            line.rest = [&trace](int argc, char** argv) {
                for (int i = 0; i < argc; ++i) trace += std::string("<") + argv[i] + "> ";
                return goOn;
            };
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        int status = parseCommandLine(line, static_cast<int>(argv.size()), argv.data());
        std::fputs(trace.c_str(), stdout);
        return status == goOn ? 99 : status;
    });
}

TEST(CommandLineParser, WalksArgumentsByTheTable) {
    const std::string hint = "Try 'wlxpack test --help'.\n";
    struct Case {
        std::vector<std::string> args;
        std::string trace;
        int status;
        std::string err;
    } cases[] = {
        // Both names, values inline, attached, next and missing; a value is
        // taken whatever it looks like.
        {{"-a", "--all", "f"}, "a a [f] ", 99, ""},
        {{"-o", "v", "--out=w", "--out", "-a", "-ov", "--name", ""}, "o=v o=w o=-a o=v name= ", 99, ""},
        {{"--out=", "--out=a=b", "-aov", "-ao"}, "o= o=a=b a o=v a o ", 99, ""},
        {{"--name"}, "name ", 99, ""},
        // Digit runs, whole, among other letters.
        {{"-9a", "-a10", "-1x2"}, "#=9 a a #=10 #=1 x #=2 ", 99, ""},
        // '-', "" and what follows "--" are arguments.
        {{"-", "", "--", "-a", "--", "--all"}, "[-] [] [-a] [--] [--all] ", 99, ""},
        // Unknown options are named whole, a flag given a value among them;
        // in a cluster, the letter (but for a '-', which would read as "--").
        {{"-a", "--all=1", "-a"}, "a ", 2, "wlxpack: unknown option --all=1\n" + hint},
        {{"--bogus=1"}, "", 2, "wlxpack: unknown option --bogus=1\n" + hint},
        {{"-az", "-a"}, "a ", 2, "wlxpack: unknown option -z\n" + hint},
        {{"-a-"}, "a ", 2, "wlxpack: unknown option -a-\n" + hint},
        {{"---a"}, "", 2, "wlxpack: unknown option ---a\n" + hint},
        {{"-#"}, "", 2, "wlxpack: unknown option -#\n" + hint},
        // Conflicts, either way round, before the second is applied; an
        // option paired with itself once only.
        {{"-x", "-x", "--that"}, "x x ", 2, "wlxpack: -x and -y do not go together\n" + hint},
        {{"-yx"}, "y ", 2, "wlxpack: -x and -y do not go together\n" + hint},
        {{"--once", "-a", "--once"}, "once a ", 2, "wlxpack: --once, once\n" + hint},
        // A handler's status ends the walk.
        {{"-ostop", "-a"}, "o=stop ", 5, ""},
    };
    for (const Case& c : cases) {
        auto r = traced(c.args);
        std::string line;
        for (const std::string& a : c.args) line += "'" + a + "' ";
        EXPECT_EQ(r.out, c.trace) << line;
        EXPECT_EQ(r.exitStatus, c.status) << line;
        EXPECT_EQ(r.err, c.err) << line;
    }

    // -h, alone or in a cluster, and --help print the verb's help and end
    // the walk; after "--" they are arguments.
    for (std::vector<std::string> args : {std::vector<std::string>{"-ah", "-a"}, {"-a", "--help", "-z"}}) {
        auto r = traced(args);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, helpText("test") + "a ");
    }
    EXPECT_EQ(traced({"--", "-h"}).out, "[-h] ");
    EXPECT_EQ(traced({"--help=1"}).err, "wlxpack: unknown option --help=1\n" + hint);

    // With `rest`, the first argument that is no option and all behind it go
    // there unread.
    auto r = traced({"-a", "--", "-a", "verb", "--bogus"}, true);
    EXPECT_EQ(r.out, "a <-a> <verb> <--bogus> ");
    EXPECT_EQ(traced({"-o", "v", "verb", "-o"}, true).out, "o=v <verb> <-o> ");
}

// Spellings that every verb takes: clusters, -xVALUE, --name=VALUE and
// "--", each doing what the long spelling does.
TEST(CommandLineParser, EveryVerbTakesEverySpelling) {
    TempDir tmp("options");
    putFile(tmp / "a.txt", std::string(3000, 'a'), wlxtest::localTimeAt(2001, 2, 3, 4, 5, 6));
    putFile(tmp / "-b.txt", "b\n", wlxtest::localTimeAt(2001, 2, 3, 4, 5, 6));
    wlxtest::makeDirectories(tmp / "t");
    wlxtest::makeDirectories(tmp / "s");
    const std::string exe = tmp / "s/OUT.EXE";
    struct Pair {
        std::vector<std::string> terse, spelledOut;  // the terse one run in tmp
    } pairs[] = {
        {{"create", "-jq9T1", "--method=2", "t/OUT.EXE", "a.txt", "--", "-b.txt"},
         {"create", "--junk-paths", "--quiet", "--best", "--threads", "1", "--method", "2", exe, tmp / "a.txt", tmp / "-b.txt"}},
        {{"list", "-vq", exe}, {"list", "--verbose", "--quiet", exe}},
        {{"test", "-q", "--", exe}, {"test", "--quiet", exe}},
        {{"extract", "-qoT2", "-dx1", exe}, {"extract", "--quiet", "--overwrite", "--threads=2", "--directory", tmp / "x2", exe}},
        {{"bind", "-f", "--stub=" WLX_BIN, "--", "t/OUT.EXE", "t/B.EXE"},
         {"bind", "--force", "--stub", WLX_BIN, exe, tmp / "s/B.EXE"}},
    };
    for (const Pair& p : pairs) {
        auto terse = wlxpack(p.terse, tmp.path), spelledOut = wlxpack(p.spelledOut);
        EXPECT_EQ(terse.exitStatus, 0) << p.terse[0] << ": " << terse.err;
        EXPECT_EQ(spelledOut.exitStatus, 0) << p.spelledOut[0] << ": " << spelledOut.err;
        EXPECT_EQ(terse.out, spelledOut.out) << p.terse[0];
        EXPECT_EQ(terse.err, spelledOut.err) << p.terse[0];
    }
    EXPECT_NE(wlxpack({"list", exe}).out.find("-b.txt"), std::string::npos);
    for (const char* both : {"OUT.EXE", "B.EXE"}) {
        EXPECT_TRUE(wlxtest::readFile(tmp / "t/" + both) == wlxtest::readFile(tmp / "s/" + both)) << both;
    }
    EXPECT_EQ(wlxtest::readFile(tmp / "x1/a.txt"), std::string(3000, 'a'));
    EXPECT_EQ(wlxtest::readFile(tmp / "x2/a.txt"), std::string(3000, 'a'));
}

// What the verbs refuse, and how they say it: their own handlers' words
// and the parser's.
TEST(CommandLineParser, VerbsSayWhatTheyRefuse) {
    TempDir tmp("options");
    putFile(tmp / "a.txt", "a\n", wlxtest::localTimeAt(2001, 2, 3, 4, 5, 6));
    const std::string a = tmp / "a.txt", o = tmp / "O.EXE";
    auto hint = [](const char* verb) { return std::string("Try 'wlxpack ") + verb + " --help'.\n"; };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"create", "--recursive=1", o, a}, "wlxpack: unknown option --recursive=1\n" + hint("create")},
        {{"create", "-9r0", o, a}, "wlxpack: unknown level -0: the levels are -1 (fastest) to -9 (smallest)\n" + hint("create")},
        {{"create", "-rT", "x", o, a}, "wlxpack: -T needs a number of threads (0: all cores), not 'x'\n" + hint("create")},
        {{"create", "--threads="}, "wlxpack: -T needs a number of threads (0: all cores), not ''\n" + hint("create")},
        {{"create", "--method"}, "wlxpack: --method needs auto, 2, 10 or 11\n" + hint("create")},
        {{"create", "--method=", o, a}, "wlxpack: unknown method '': use auto, 2, 10 or 11\n" + hint("create")},
        {{"create", "--comment", "x", "--comment"}, "wlxpack: only one of --comment and --comment-file, once\n" + hint("create")},
        {{"create", "--comment-file"}, "wlxpack: --comment-file needs a value\n" + hint("create")},
        {{"create", "--comment-file=", o, a}, "wlxpack: --comment-file needs a file\n" + hint("create")},
        {{"create", "--entry-comment", "=x", o, a}, "wlxpack: --entry-comment needs NAME=TEXT\n" + hint("create")},
        {{"create", "--files-from=", o}, "wlxpack: --files-from needs a file ('-': standard input)\n" + hint("create")},
        {{"create", "--exclude"}, "wlxpack: --exclude needs a pattern\n" + hint("create")},
        {{"create", "--stub=", o, a}, "wlxpack: --stub needs a file\n" + hint("create")},
        {{"create", "--dos", "--archive-only", o}, "wlxpack: --stub or --dos and --archive-only do not go together\n" + hint("create")},
        {{"create", "-@"}, "wlxpack: create needs OUTPUT and at least one FILE or DIR (or -@, --files-from)\n" + hint("create")},
        {{"extract", o, "-d"}, "wlxpack: -d needs a directory\n" + hint("extract")},
        {{"extract", o, "--directory="}, "wlxpack: --directory needs a directory\n" + hint("extract")},
        {{"extract", "-on", o}, "wlxpack: -o and -n do not go together\n" + hint("extract")},
        {{"extract", "-q", "--overwrite=1", o}, "wlxpack: unknown option --overwrite=1\n" + hint("extract")},
        {{"test", "a", "b", "--help"}, "wlxpack: test takes one FILE\n" + hint("test")},
        {{"bind", "--stub", "", a, o}, "wlxpack: --stub needs a file\n" + hint("bind")},
        {{"bind", "-fq", a, o}, "wlxpack: unknown option -q\n" + hint("bind")},
        {{"--"}, "wlxpack: no verb given\nTry 'wlxpack --help'.\n"},
        {{"--version=1"}, "wlxpack: unknown verb '--version=1'\nTry 'wlxpack --help'.\n"},
        {{"--", "--help"}, "wlxpack: unknown verb '--help'\nTry 'wlxpack --help'.\n"},
    };
    for (const Case& c : cases) {
        auto r = wlxpack(c.args, tmp.path);
        EXPECT_EQ(r.exitStatus, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    struct stat st {};
    EXPECT_NE(stat(o.c_str(), &st), 0);
    EXPECT_EQ(wlxpack({"--", "test", "--help"}).out, helpText("test"));
}

}  // namespace
