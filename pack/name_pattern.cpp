/*
 * Matches paths against shell patterns by fnmatch. Exclusion tries the tails of a path, while
 * selection tries the path and its leading directories. The selecting side also records which of
 * the given names matched something.
 */
#include "pack/name_pattern.h"

#include <fnmatch.h>
#include <utility>

bool hasWildcards(const std::string& pattern) { return pattern.find_first_of("*?[") != std::string::npos; }

bool matchesPattern(const std::string& pattern, const std::string& path) {
    // Without FNM_PATHNAME `*` crosses slashes, and without FNM_PERIOD it matches a leading dot.
    return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
}

bool excludedByPatterns(const std::vector<std::string>& patterns, const std::string& path) {
    for (const std::string& pattern : patterns) {
        // For a/b/c.o the tails tried are a/b/c.o, b/c.o and c.o.
        for (size_t from = 0; from != std::string::npos && from <= path.size();) {
            if (fnmatch(pattern.c_str(), path.c_str() + from, 0) == 0) return true;
            size_t slash = path.find('/', from);
            from = slash == std::string::npos ? slash : slash + 1;
        }
    }
    return false;
}

bool nameSelects(const std::string& name, const std::string& path) {
    // The added slash keeps `doc` from selecting docs/x.
    if (path == name || path.rfind(name + "/", 0) == 0) return true;
    if (!hasWildcards(name)) return false;
    for (size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1)) {
        if (matchesPattern(name, path.substr(0, end))) return true;
    }
    return matchesPattern(name, path);
}

NamesAsked namesAsked(std::vector<std::string> given) {
    for (std::string& name : given) {
        while (name.size() > 1 && name.back() == '/') name.pop_back();
    }
    // Sized before `given` is moved from, so that both vectors keep the same indexes.
    std::vector<bool> matched(given.size(), false);
    return NamesAsked{std::move(given), std::move(matched)};
}

bool namesSelect(NamesAsked& asked, const std::string& path) {
    if (asked.given.empty()) return true;
    bool any = false;
    for (size_t i = 0; i < asked.given.size(); ++i) {
        const std::string& name = asked.given[i];
        // No early exit here: one path may answer several names, and each must be marked.
        if (nameSelects(name, path)) {
            asked.matched[i] = true;
            any = true;
        }
    }
    return any;
}
