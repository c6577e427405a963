#include "pack/create_options.h"

#include <cstdio>

#include "pack/bind.h"
#include "pack/cli.h"

namespace {

bool parseThreads(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return true;
}

int levelError(const std::string& digits) {
    return usageError("create", "unknown level -" + digits + ": the levels are -1 (fastest) to -9 (smallest)");
}

int threadsError(const std::string& text) {
    return usageError("create", "-T needs a number of threads (0: all cores), not '" + text + "'");
}

}  // namespace

int parseCreateOptions(int argc, char** argv, CreateOptions& o) {
    bool optionsEnd = false;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        if (!optionsEnd && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        auto takeValue = [&](std::string& into) {
            if (inlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(argv[i]);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(helpText("create").c_str(), stdout);
            return exitOk;
        } else if (a == "--recursive") {
            o.recursive = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--paths") {
            o.paths = true;
        } else if (a == "--junk-paths") {
            o.paths = false;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--null") {
            o.nulSeparated = true;
        } else if (a == "--files-from") {
            std::string list;
            if (!takeValue(list) || list.empty()) return usageError("create", "--files-from needs a file ('-': standard input)");
            o.nameLists.push_back(list);
        } else if (a == "--exclude") {
            std::string pattern;
            if (!takeValue(pattern) || pattern.empty()) return usageError("create", "--exclude needs a pattern");
            o.excludes.push_back(pattern);
        } else if (a == "--dos-only") {
            o.dosOnly = true;
        } else if (a == "--dereference") {
            o.dereference = true;
        } else if (a == "--archive-only") {
            o.archiveOnly = true;
        } else if (a == "--fast" || a == "--best") {
            o.coding.level = a == "--fast" ? 1 : 9;
        } else if (a == "--threads") {
            std::string n;
            if (!takeValue(n) || !parseThreads(n, o.threads)) return threadsError(n);
        } else if (a == "--method") {
            std::string m;
            if (!takeValue(m)) return usageError("create", "--method needs auto, 2, 10 or 11");
            if (m == "auto") {
                o.coding.method = MethodChoice::automatic;
            } else if (m == "2") {
                o.coding.method = MethodChoice::stored;
            } else if (m == "10") {
                o.coding.method = MethodChoice::method10;
            } else if (m == "11") {
                o.coding.method = MethodChoice::method11;
            } else {
                return usageError("create", "unknown method '" + m + "': use auto, 2, 10 or 11");
            }
        } else if (a == "--comment" || a == "--comment-file") {
            if (o.hasComment) return usageError("create", "only one of --comment and --comment-file, once");
            o.hasComment = true;
            if (!takeValue(a == "--comment" ? o.comment : o.commentFile)) return usageError("create", a + " needs a value");
            if (a == "--comment-file" && o.commentFile.empty()) return usageError("create", "--comment-file needs a file");
        } else if (a == "--entry-comment") {
            std::string assignment;
            if (!takeValue(assignment) || assignment.find('=') == std::string::npos || assignment.find('=') == 0) {
                return usageError("create", "--entry-comment needs NAME=TEXT");
            }
            o.entryComments.push_back({assignment.substr(0, assignment.find('=')), assignment.substr(assignment.find('=') + 1)});
        } else if (a == "--stub") {
            if (!takeValue(o.stub)) return usageError("create", "--stub needs a file");
        } else if (a == "--dos") {
            o.stub = defaultDosStubPath();
        } else if (a[1] != '-') {
            // A cluster of one-letter options; -T takes the rest of the word
            // or the next argument.
            for (size_t k = 1; k < a.size(); ++k) {
                if (a[k] == 'r') {
                    o.recursive = true;
                } else if (a[k] == 'q') {
                    o.quiet = true;
                } else if (a[k] == 'f') {
                    o.force = true;
                } else if (a[k] == 'L') {
                    o.dereference = true;
                } else if (a[k] == 'j') {
                    o.paths = false;
                } else if (a[k] == 'v') {
                    o.verbose = true;
                } else if (a[k] == '@') {
                    o.nameLists.push_back("-");
                } else if (a[k] >= '0' && a[k] <= '9') {
                    // A level is one digit: -10 and -99 are no levels.
                    size_t end = a.find_first_not_of("0123456789", k);
                    std::string digits = a.substr(k, end == std::string::npos ? std::string::npos : end - k);
                    if (digits.size() != 1 || digits == "0") return levelError(digits);
                    o.coding.level = digits[0] - '0';
                } else if (a[k] == 'T') {
                    std::string n = a.substr(k + 1);
                    if (n.empty() && i + 1 < argc) n = argv[++i];
                    if (!parseThreads(n, o.threads)) return threadsError(n);
                    break;
                } else {
                    return usageError("create", std::string("unknown option -") + a[k]);
                }
            }
        } else {
            return usageError("create", "unknown option " + a);
        }
    }
    if (positional.empty() || (positional.size() < 2 && o.nameLists.empty())) {
        return usageError("create", "create needs OUTPUT and at least one FILE or DIR (or -@, --files-from)");
    }
    o.output = positional[0];
    o.inputs.assign(positional.begin() + 1, positional.end());
    if (o.archiveOnly && !o.stub.empty()) return usageError("create", "--stub or --dos and --archive-only do not go together");
    return -1;
}
