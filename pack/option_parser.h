// One reader of the command line for the tool and every verb: each declares
// a table of its options, and parseCommandLine walks argv by it.
//
//   --name, --name=VALUE, --name VALUE   long names; a value may be empty
//   -x, -xyz, -xVALUE, -x VALUE          short names, clustered; one that
//                                        takes a value takes the rest of
//                                        the word or the next argument
//   -9                                   a run of digits, where a table has
//                                        a digitRun option
//   --                                   ends the options
//   -, ""                                arguments like any other
//   -h, --help                           the help of the table's verb
// An option given a value it does not take, and any other word that starts
// with '-', is an unknown option, named whole ("--quiet=1", "-x").
#pragma once
#include <functional>
#include <string>
#include <vector>

// The option as met on the command line.
struct OptionUse {
    std::string spelled;  // "-d" or "--directory"; "-10" for a digit run
    bool given = false;   // a value was there (for an option that takes one)
    std::string value;    // empty when not given
};

// What a handler returns: goOn, or the exit status that ends the parse
// (the reason reported already; 0 where the option did the work).
constexpr int goOn = -1;
using OptionHandler = std::function<int(const OptionUse&)>;
using ArgumentHandler = std::function<int(const std::string&)>;

// The short name of the option that a run of digits is (-1 .. -9): the
// handler gets the whole run as its value.
constexpr char digitRun = '#';

struct OptionSpec {
    char shortName;        // 0: none
    const char* longName;  // without the dashes; nullptr: none
    bool takesValue;
    OptionHandler apply;
};

// Two options that do not go together, by long name, whichever comes
// first; an option paired with itself may be given once only. Checked as
// the second is met, before its value is taken.
struct OptionConflict {
    const char* first;
    const char* second;
    const char* message;
};

struct CommandLine {
    std::string verb;  // "" for the tool itself: whose help and hint
    std::vector<OptionSpec> options;
    std::vector<OptionConflict> conflicts;
    // Each argument that is no option, in order.
    ArgumentHandler positional;
    // Set instead of `positional`: the first argument that is no option and
    // everything behind it, unread (the tool's verb and its arguments).
    std::function<int(int, char**)> rest;
    // The message for an unknown option; unset: "unknown option X".
    std::function<std::string(const std::string&)> unknown;
};

// goOn when the whole command line was read, else the exit status: 0 after
// --help (printed), 2 on wrong usage (reported with the verb's hint), or
// whatever a handler or `rest` returned.
int parseCommandLine(const CommandLine& line, int argc, char** argv);

// A handler that sets `target` to `value`.
template <typename T, typename V>
OptionHandler setTo(T& target, V value) {
    return [&target, value](const OptionUse&) {
        target = value;
        return goOn;
    };
}

// An argument handler that keeps every argument in `list`.
inline ArgumentHandler collectInto(std::vector<std::string>& list) {
    return [&list](const std::string& argument) {
        list.push_back(argument);
        return goOn;
    };
}
