// A Unix tree as the round-trip tests compare it: every file, directory and
// symbolic link below a root, links not followed, with what a faithful copy
// keeps of each.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace wlxtest {

struct TreeNode {
    char type;            // 'f' file, 'd' directory, 'l' link, '?' anything else
    unsigned mode;        // permission bits
    std::string content;  // a file's bytes, a link's target
    long long mtime;      // seconds
    bool operator==(const TreeNode&) const = default;
};

// By path relative to root ("a/b"); root itself is not listed.
std::map<std::string, TreeNode> snapshotTree(const std::string& root);
std::string describe(const std::map<std::string, TreeNode>& tree);

}  // namespace wlxtest
