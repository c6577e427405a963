/*
 * Walks argv once and hands each option to the handler in the caller's table. The position in Walk
 * is shared, so a reader that takes the next argument as a value moves the main loop past it. Each
 * step returns goOn to continue, and any other status ends the parse at once. Handlers run as
 * their options are met, so those before a faulty word have already taken effect.
 */
#include "pack/option_parser.h"

#include <algorithm>
#include <cstdio>

#include "pack/cli.h"

namespace {

struct Walk {
    const CommandLine& line;
    int argc;
    char** argv;
    int at;                          // the argument being read
    std::vector<std::string> used;   // the options met so far, by name
};

// Conflicts compare this name, so the short and long spellings of an option count as the same one.
std::string nameOf(const OptionSpec& entry) { return entry.longName != nullptr ? entry.longName : std::string(1, entry.shortName); }

int unknownOption(const Walk& w, const std::string& option) {
    return usageError(w.line.verb, w.line.unknown ? w.line.unknown(option) : "unknown option " + option);
}

int help(const Walk& w) {
    std::fputs(helpText(w.line.verb).c_str(), stdout);
    return exitOk;
}

bool wasUsed(const Walk& w, const char* name) {
    for (const std::string& u : w.used) {
        if (u == name) return true;
    }
    return false;
}

// The option's conflicts with those met before it; then it counts as met.
int checkConflicts(Walk& w, const OptionSpec& entry) {
    const std::string name = nameOf(entry);
    for (const OptionConflict& c : w.line.conflicts) {
        if ((name == c.first && wasUsed(w, c.second)) || (name == c.second && wasUsed(w, c.first)))
            return usageError(w.line.verb, c.message);
    }
    // Recorded only after the check, so an option paired with itself passes the first time and
    // conflicts the second.
    w.used.push_back(name);
    return goOn;
}

// The value from the next argument, if there is one.
void takeNext(Walk& w, OptionUse& use) {
    // With no argument left, `given` stays false and the handler decides what that means.
    // Otherwise the next word is taken even if it starts with a dash.
    if (w.at + 1 >= w.argc) return;
    use.given = true;
    use.value = w.argv[++w.at];
}

int readLong(Walk& w, const std::string& word) {
    const size_t equals = word.find('=');
    // In --name=VALUE the equals sign is at 6, so 4 characters from position 2 give the name.
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const bool inlineValue = equals != std::string::npos;
    for (const OptionSpec& entry : w.line.options) {
        if (entry.longName == nullptr || name != entry.longName) continue;
        // Leaves the loop for the unknown-option report below, which names the whole word.
        if (inlineValue && !entry.takesValue) break;
        int status = checkConflicts(w, entry);
        if (status != goOn) return status;
        OptionUse use{"--" + name, false, ""};
        if (inlineValue) {
            use.given = true;
            use.value = word.substr(equals + 1);
        } else if (entry.takesValue) {
            takeNext(w, use);
        }
        return entry.apply(use);
    }
    // Reached only when the table did not handle the word, so a table's own help entry comes
    // first.
    if (name == "help" && !inlineValue) return help(w);
    return unknownOption(w, word);
}

const OptionSpec* shortSpec(const Walk& w, char name) {
    for (const OptionSpec& entry : w.line.options) {
        if (entry.shortName == name) return &entry;
    }
    return nullptr;
}

// A cluster of short options, "-rvT4": the one that takes a value ends it.
int readShorts(Walk& w, const std::string& word) {
    for (size_t k = 1; k < word.size(); ++k) {
        const char c = word[k];
        // A literal '#' on the command line must not reach the digit-run option, whose marker it
        // is.
        const OptionSpec* entry = c == digitRun ? nullptr : shortSpec(w, c);
        // Where the table has a digit-run option, it takes precedence over a short option named by
        // a digit.
        if (c >= '0' && c <= '9' && shortSpec(w, digitRun) != nullptr) entry = shortSpec(w, digitRun);
        if (entry == nullptr) {
            if (c == 'h') return help(w);
            // "-q-" named by its letter would read as the "--" that ends the options.
            return unknownOption(w, c == '-' ? word : std::string{'-', c});
        }
        int status = checkConflicts(w, *entry);
        if (status != goOn) return status;
        OptionUse use{std::string{'-', c}, false, ""};
        if (entry->shortName == digitRun) {
            const size_t end = std::min(word.find_first_not_of("0123456789", k), word.size());
            use.given = true;
            use.value = word.substr(k, end - k);
            use.spelled = '-' + use.value;
            // Stops on the last digit, as the loop steps on: in -r10v the run starts at 2 and ends
            // before 4, so k becomes 3 and v is read next.
            k = end - 1;
        } else if (entry->takesValue) {
            // The rest of the word is the value, even if its letters name options: -T4v gives
            // "4v". An empty rest means the value is looked for in the next argument.
            use.value = word.substr(k + 1);
            use.given = !use.value.empty();
            if (!use.given) takeNext(w, use);
            return entry->apply(use);
        }
        status = entry->apply(use);
        if (status != goOn) return status;
    }
    return goOn;
}

}  // namespace

int parseCommandLine(const CommandLine& line, int argc, char** argv) {
    Walk w{line, argc, argv, 0, {}};
    bool optionsEnd = false;
    for (; w.at < argc; ++w.at) {
        const std::string word = argv[w.at];
        int status = goOn;
        // The size test makes "" and "-" plain arguments, and also guards the reads of word[1]
        // below.
        if (optionsEnd || word.size() < 2 || word[0] != '-') {
            // The remaining arguments go over uninterpreted, starting with this one, and the
            // callee's status becomes the result.
            if (line.rest) return line.rest(argc - w.at, argv + w.at);
            status = line.positional(word);
        } else if (word == "--") {
            optionsEnd = true;
        } else if (word[1] == '-') {
            status = readLong(w, word);
        } else {
            status = readShorts(w, word);
        }
        if (status != goOn) return status;
    }
    return goOn;
}
