#include "tests/support/hardening_sandbox.h"

#include <cstdlib>
#include <sys/stat.h>

#include "tests/support/unix_tree.h"

Sandbox makeSandbox() {
    char pattern[] = "/tmp/wlx-hostile-XXXXXX";
    Sandbox box;
    if (mkdtemp(pattern) == nullptr) std::abort();
    box.root = pattern;
    box.parent = box.root + "/parent";
    box.dest = box.parent + "/dest";
    box.exe = box.root + "/SFX.EXE";
    mkdir(box.parent.c_str(), 0777);
    return box;
}

void removeSandbox(const Sandbox& box) { wlxtest::removeTree(box.root); }

ChildLaunch boundLaunch(const Sandbox& box, const std::vector<std::string>& args) {
    ChildLaunch launch;
    launch.program = box.exe;
    launch.args = args;
    launch.directory = box.parent;
    return launch;
}

ChildRun runBound(const Sandbox& box, const Bytes& archive, const std::vector<std::string>& args,
                  const std::string& keys) {
    std::string error = makeSelfExtractor(archive, box.exe);
    if (!error.empty()) return ChildRun{error, -1, 0, false};
    ChildLaunch launch = boundLaunch(box, args);
    launch.keys = keys;
    return runChild(launch);
}

std::vector<std::string> outsideDestination(const Sandbox& box) {
    std::vector<std::string> out;
    for (const std::string& p : wlxtest::treePaths(box.root)) {
        if (p == "SFX.EXE" || p == "parent/" || p == "parent/dest/" || p.rfind("parent/dest/", 0) == 0) continue;
        out.push_back(p);
    }
    return out;
}
