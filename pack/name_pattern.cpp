#include "pack/name_pattern.h"

#include <fnmatch.h>

bool hasWildcards(const std::string& pattern) { return pattern.find_first_of("*?[") != std::string::npos; }

bool matchesPattern(const std::string& pattern, const std::string& path) {
    return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
}

bool excludedByPatterns(const std::vector<std::string>& patterns, const std::string& path) {
    for (const std::string& pattern : patterns) {
        for (size_t from = 0; from != std::string::npos && from <= path.size();) {
            if (fnmatch(pattern.c_str(), path.c_str() + from, 0) == 0) return true;
            size_t slash = path.find('/', from);
            from = slash == std::string::npos ? slash : slash + 1;
        }
    }
    return false;
}
