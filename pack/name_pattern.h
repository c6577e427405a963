// Shell wildcards on archive and host paths, as tar and unzip take them:
// `*`, `?` and `[...]`, with `*` matching `/` too, and `\` quoting the next
// character.
#pragma once
#include <string>
#include <vector>

bool hasWildcards(const std::string& pattern);
// The whole of `path` matches.
bool matchesPattern(const std::string& pattern, const std::string& path);
// The path, or any tail of it that starts after a `/`, matches one of the
// patterns: `*.o` and `build` leave out such names at any depth, `sub/x`
// leaves out every `sub/x` below the argument, as tar's --exclude does.
bool excludedByPatterns(const std::vector<std::string>& patterns, const std::string& path);
// A NAME given to extract or list selects `path` when it is the path, one
// of its directories, or a pattern that matches the path or one of its
// directories (`*.txt`, `docs/*`, `sub?`).
bool nameSelects(const std::string& name, const std::string& path);

// The NAMEs given to extract or list, and which of them an item answered.
struct NamesAsked {
    std::vector<std::string> given;  // trailing slashes taken off
    std::vector<bool> matched;
};
NamesAsked namesAsked(std::vector<std::string> given);
// Whether the NAMEs select an item (any item when none were given) by its
// path (for an item that no sound record describes, its 8.3 path as the
// host names it); the NAMEs it answers are marked.
bool namesSelect(NamesAsked& asked, const std::string& path);
