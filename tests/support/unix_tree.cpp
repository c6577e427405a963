#include "tests/support/unix_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bound_archive.h"

namespace wlxtest {

namespace {

void walk(const std::string& root, const std::string& relative, std::map<std::string, TreeNode>& out) {
    DIR* d = opendir((root + "/" + relative).c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        TreeNode node{'?', static_cast<unsigned>(st.st_mode & 07777), "", static_cast<long long>(st.st_mtime)};
        if (S_ISREG(st.st_mode)) {
            node.type = 'f';
            node.content = readFile(full);
        } else if (S_ISLNK(st.st_mode)) {
            node.type = 'l';
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof target);
            node.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
            node.mode = 0;  // a link's own bits mean nothing
        } else if (S_ISDIR(st.st_mode)) {
            node.type = 'd';
        }
        out[rel] = node;
        if (node.type == 'd') walk(root, rel, out);
    }
    closedir(d);
}

}  // namespace

std::map<std::string, TreeNode> snapshotTree(const std::string& root) {
    std::map<std::string, TreeNode> out;
    walk(root, "", out);
    return out;
}

std::string describe(const std::map<std::string, TreeNode>& tree) {
    std::string out;
    for (const auto& [path, node] : tree) {
        char line[128];
        std::snprintf(line, sizeof line, " %c %04o %lld %zu ", node.type, node.mode, node.mtime, node.content.size());
        out += line + path + (node.type == 'l' ? " -> " + node.content : "") + "\n";
    }
    return out;
}

}  // namespace wlxtest
