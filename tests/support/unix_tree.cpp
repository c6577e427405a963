/*
 * Reads a directory tree with POSIX calls into a map from relative path to node, and derives the
 * text and list views from that map. One recursive walk feeds the snapshot, and listTree and
 * treePaths start from a snapshot in turn, so they see the same entries. Removal recurses on its
 * own, children before their directory.
 */
#include "tests/support/unix_tree.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace wlxtest {

namespace {

// Returns false with out untouched when the file can't be opened, which lets listTree tell a
// dangling link from an empty file.
bool readInto(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void walk(const std::string& root, const std::string& relative, bool withContents,
          std::map<std::string, TreeNode>& out) {
    DIR* d = opendir((root + "/" + relative).c_str());
    // A directory that can't be opened adds no children, though its own node is already in the
    // map.
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat st;
        // lstat describes a link itself, so a link to a directory gets type 'l' and is never
        // descended into, which rules out loops.
        if (lstat(full.c_str(), &st) != 0) continue;
        TreeNode node{'?', static_cast<unsigned>(st.st_mode & 07777), "", static_cast<long long>(st.st_mtime)};
        if (S_ISREG(st.st_mode)) {
            node.type = 'f';
            if (withContents) readInto(full, node.content);
        } else if (S_ISLNK(st.st_mode)) {
            node.type = 'l';
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof target);
            // readlink writes no terminating NUL, so the length must come from n; a failure (-1)
            // gives an empty target.
            node.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
            node.mode = 0;  // a link's own bits mean nothing
        } else if (S_ISDIR(st.st_mode)) {
            node.type = 'd';
        }
        out[rel] = node;
        if (node.type == 'd') walk(root, rel, withContents, out);
    }
    closedir(d);
}

}  // namespace

std::map<std::string, TreeNode> snapshotTree(const std::string& root, bool withContents) {
    std::map<std::string, TreeNode> out;
    walk(root, "", withContents, out);
    return out;
}

std::string describe(const std::map<std::string, TreeNode>& tree) {
    std::string out;
    for (const auto& [path, node] : tree) {
        char line[128];
        std::snprintf(line, sizeof line, " %c %04o %lld %zu ", node.type, node.mode, node.mtime, node.content.size());
        // The path is appended outside the fixed buffer, so a long one isn't cut.
        out += line + path + (node.type == 'l' ? " -> " + node.content : "") + "\n";
    }
    return out;
}

std::map<std::string, std::string> listTree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& [path, node] : snapshotTree(root)) {
        if (node.type == 'd') {
            out[path + "/"] = "<dir>";
        } else if (node.type == 'l') {
            std::string& led = out[path];
            if (!readInto(root + "/" + path, led)) led = "<missing>";
        } else {
            out[path] = node.type == 'f' ? node.content : "<other>";
        }
    }
    return out;
}

std::vector<std::string> treePaths(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [path, node] : snapshotTree(root, false)) out.push_back(node.type == 'd' ? path + "/" : path);
    // The added slash can change the map's order: "a" sorts before "a-b", but "a/" after it.
    std::sort(out.begin(), out.end());
    return out;
}

void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Deleting children needs write and search permission on their directory.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            // Names are gathered and the stream closed first, so nothing is deleted while being
            // listed and recursion holds no directory open.
            std::vector<std::string> names;
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(d);
            for (const std::string& name : names) removeTree(path + "/" + name);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace wlxtest
