// The one walk over a tree for the tests: every file, directory and symbolic
// link below a root, links not followed, with what a faithful copy keeps of
// each; and the views of it that the tests compare, and its removal.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wlxtest {

struct TreeNode {
    char type;            // 'f' file, 'd' directory, 'l' link, '?' anything else
    unsigned mode;        // permission bits
    std::string content;  // a file's bytes, a link's target
    long long mtime;      // seconds
    bool operator==(const TreeNode&) const = default;
};

// By path relative to root ("a/b"); root itself is not listed. Without
// `withContents` no file is read (its content stays empty).
std::map<std::string, TreeNode> snapshotTree(const std::string& root, bool withContents = true);
std::string describe(const std::map<std::string, TreeNode>& tree);

// Every file below root with its contents ("SUB/A.TXT"), a link with what it
// leads to ("<missing>" when nothing), a directory as "SUB/" with "<dir>".
std::map<std::string, std::string> listTree(const std::string& root);
// Every path below root, sorted, directories with a trailing '/'.
std::vector<std::string> treePaths(const std::string& root);
// Removes a tree, read-only folders in it too; no error when it is missing.
void removeTree(const std::string& path);

}  // namespace wlxtest
