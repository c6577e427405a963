/*
 * Parses the command line of create into a CreateOptions. createOptions builds a table of rows
 * whose handlers write into that object while parseCommandLine runs; parseCreateOptions adds the
 * pairs that exclude each other, then splits the positional arguments into output and inputs.
 * Nothing is opened or read here: comment files and name lists are just noted by name. After any
 * result other than goOn the object may be half filled and should not be used.
 */
#include "pack/create_options.h"

#include "pack/cli.h"
#include "pack/option_parser.h"

namespace {

int usage(const std::string& message) { return usageError("create", message); }

// A level is one digit: -0, -10 and -99 are no levels.
int setLevel(CreateOptions& o, const OptionUse& use) {
    // Relies on the value holding only digits, which the digitRun row is there for; "6" then gives
    // 6.
    if (use.value.size() != 1 || use.value == "0")
        return usage("unknown level " + use.spelled + ": the levels are -1 (fastest) to -9 (smallest)");
    o.coding.level = use.value[0] - '0';
    return goOn;
}

int setMethod(CreateOptions& o, const OptionUse& use) {
    // A missing value and an empty one differ: an empty one goes on to parseMethodChoice.
    if (!use.given) return usage("--method needs " + methodChoiceList());
    if (!parseMethodChoice(use.value, o.coding.method)) {
        return usage("unknown method '" + use.value + "': use " + methodChoiceList());
    }
    return goOn;
}

// --comment TEXT and --comment-file FILE; which of them, once, is the
// table's conflict.
int setComment(CreateOptions& o, const OptionUse& use) {
    // Recorded apart from the text, because --comment "" is a valid, empty comment. An empty file
    // name is refused below.
    o.hasComment = true;
    if (!use.given) return usage(use.spelled + " needs a value");
    if (use.spelled == "--comment") {
        o.comment = use.value;
    } else if (use.value.empty()) {
        return usage("--comment-file needs a file");
    } else {
        o.commentFile = use.value;
    }
    return goOn;
}

int addEntryComment(CreateOptions& o, const OptionUse& use) {
    const size_t equals = use.value.find('=');
    // The first '=' splits, so "A.TXT=x=y" gives the name A.TXT and the text "x=y", and a NAME
    // cannot hold a '='. "A.TXT=" is accepted with an empty text.
    if (equals == std::string::npos || equals == 0) return usage("--entry-comment needs NAME=TEXT");
    o.entryComments.push_back({use.value.substr(0, equals), use.value.substr(equals + 1)});
    return goOn;
}

// A handler that appends its value to `list`, refusing an empty one.
OptionHandler appendTo(std::vector<std::string>& list, const std::string& needs) {
    return [&list, needs](const OptionUse& use) {
        if (use.value.empty()) return usage(needs);
        list.push_back(use.value);
        return goOn;
    };
}

std::vector<OptionSpec> createOptions(CreateOptions& o) {
    // Binds `o` by reference to a two-argument handler, so `o` must outlive the table.
    auto with = [&o](int (*handler)(CreateOptions&, const OptionUse&)) {
        return [&o, handler](const OptionUse& use) { return handler(o, use); };
    };
    // Rows that share a field override each other in the order their handlers run: -j and --paths,
    // or the digits, --fast and --best.
    std::vector<OptionSpec> options = {
        {'r', "recursive", false, setTo(o.recursive, true)},
        {'j', "junk-paths", false, setTo(o.paths, false)},
        {0, "paths", false, setTo(o.paths, true)},
        {'@', nullptr, false, [&o](const OptionUse&) {
             // The same entry that --files-from - leaves.
             o.nameLists.push_back("-");
             return goOn;
         }},
        {0, "files-from", true, appendTo(o.nameLists, "--files-from needs a file ('-': standard input)")},
        {0, "null", false, setTo(o.nulSeparated, true)},
        {0, "exclude", true, appendTo(o.excludes, "--exclude needs a pattern")},
        {'L', "dereference", false, setTo(o.dereference, true)},
        {0, "dos-only", false, setTo(o.dosOnly, true)},
        {digitRun, nullptr, true, with(setLevel)},
        {0, "fast", false, setTo(o.coding.level, 1)},
        {0, "best", false, setTo(o.coding.level, 9)},
        {0, "method", true, with(setMethod)},
        threadsOption("create", o.threads),
        {'f', "force", false, setTo(o.force, true)},
        {0, "comment", true, with(setComment)},
        {0, "comment-file", true, with(setComment)},
        {0, "entry-comment", true, with(addEntryComment)},
        {0, "archive-only", false, setTo(o.archiveOnly, true)},
        {'v', "verbose", false, setTo(o.verbose, true)},
        {'q', "quiet", false, setTo(o.quiet, true)},
    };
    for (OptionSpec& stub : stubOptions("create", o.stub)) options.push_back(std::move(stub));
    return options;
}

}  // namespace

int parseCreateOptions(int argc, char** argv, CreateOptions& o) {
    std::vector<std::string> positional;
    CommandLine line;
    line.verb = "create";
    line.options = createOptions(o);
    const char* const oneComment = "only one of --comment and --comment-file, once";
    const char* const stubOrNone = "--stub or --dos and --archive-only do not go together";
    // A row that names one option twice refuses its repetition. --dos needs its own row beside
    // --stub, though both fill o.stub.
    line.conflicts = {{"comment", "comment-file", oneComment},
                      {"comment", "comment", oneComment},
                      {"comment-file", "comment-file", oneComment},
                      {"stub", "archive-only", stubOrNone},
                      {"dos", "archive-only", stubOrNone}};
    line.positional = collectInto(positional);
    int status = parseCommandLine(line, argc, argv);
    if (status != goOn) return status;
    // A name list can supply the inputs, so with -@ or --files-from OUTPUT alone is enough;
    // otherwise at least two arguments are needed.
    if (positional.empty() || (positional.size() < 2 && o.nameLists.empty())) {
        return usage("create needs OUTPUT and at least one FILE or DIR (or -@, --files-from)");
    }
    o.output = positional[0];
    o.inputs.assign(positional.begin() + 1, positional.end());
    return goOn;
}
