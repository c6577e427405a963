/*
 * Lays out a scratch tree under /tmp, runs a bound program from the tree's parent directory, and
 * lists what turned up there outside the destination. The caller makes the tree first and removes
 * it last, since every path between derives from its root.
 */
#include "tests/support/hardening_sandbox.h"

#include <cstdlib>
#include <sys/stat.h>

#include "tests/support/bound_archive.h"
#include "tests/support/unix_tree.h"

Sandbox makeSandbox() {
    char pattern[] = "/tmp/wlx-hostile-XXXXXX";
    Sandbox box;
    if (mkdtemp(pattern) == nullptr) std::abort();
    box.root = pattern;
    box.parent = box.root + "/parent";
    box.dest = box.parent + "/dest";
    box.exe = box.root + "/SFX.EXE";
    // Only the parent is created; dest stays a mere path until something makes it.
    mkdir(box.parent.c_str(), 0777);
    return box;
}

void removeSandbox(const Sandbox& box) { wlxtest::removeTree(box.root); }

wlxtest::ProcessLaunch boundLaunch(const Sandbox& box, const std::vector<std::string>& args) {
    wlxtest::ProcessLaunch launch;
    launch.program = box.exe;
    launch.args = args;
    launch.cwd = box.parent;
    return launch;
}

wlxtest::ProcessResult runBound(const Sandbox& box, const wlxtest::Bytes& archive, const std::vector<std::string>& args,
                                const std::string& keys) {
    wlxtest::BoundArchive bound = wlxtest::bindArchive(archive, box.root, "SFX.EXE");
    if (bound.exe.empty()) {
        wlxtest::ProcessResult failed;
        failed.out = bound.error;
        return failed;
    }
    wlxtest::ProcessLaunch launch = boundLaunch(box, args);
    launch.input = keys;
    return wlxtest::runProcess(launch);
}

std::vector<std::string> outsideDestination(const Sandbox& box) {
    std::vector<std::string> out;
    for (const std::string& p : wlxtest::treePaths(box.root)) {
        // The slash in the prefix matters: a sibling such as parent/dest2 is still reported, and
        // so is a plain file named parent/dest.
        if (p == "SFX.EXE" || p == "parent/" || p == "parent/dest/" || p.rfind("parent/dest/", 0) == 0) continue;
        out.push_back(p);
    }
    return out;
}
