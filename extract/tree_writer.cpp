/*
 * Puts directories, links and files in place below the tree's root and tells the policy what
 * became of them. treeMakeItem handles directories and links in one call; a file takes two,
 * treePlaceFile before its bytes are written and treeKeepFile after. Failures leave through
 * refusedAt and successes through madeIt, so the policy hears of them in one form. Directories
 * made from items are also listed in the writer, and treeFinish must come last to finish them and
 * free the list.
 */
#include "extract/tree_writer.h"

#if !defined(WLX_DOS)

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_signals.h"

namespace {

constexpr TreeResult inPlace = {treeStepNone, 0, hostTreeNothing};

// Reports and returns the same result, so callers must not report it again. treeStepKept does not
// pass through here, since keeping what stands is no refusal.
TreeResult refusedAt(TreeWriter& w, const ReviewItem& item, const char* path, TreeStep step, int err,
                     HostTreeStanding standing = hostTreeNothing) {
    TreeResult r{step, err, standing};
    w.policy.refused(w.policy.context, item, path, r);
    return r;
}

TreeResult madeIt(TreeWriter& w, const ReviewItem& item, const char* path) {
    if (w.policy.made != nullptr) w.policy.made(w.policy.context, item, path);
    return inPlace;
}

// Whether the item may take its name in `dir`, and whether what stands
// there goes (hostTreeGivesWay): what no item replaces is refused before the
// question is asked, a read-only file that no record describes after it.
TreeResult takeName(TreeWriter& w, const ReviewItem& item, const char* path, int dir, const char* leaf,
                    bool& replace) {
    HostTreeFound found = hostTreeFind(dir, leaf);
    // errno is taken at once, before another call can change it.
    int err = found.standing == hostTreeUnknown ? errno : 0;
    replace = found.standing != hostTreeNothing;
    if (!hostTreeGivesWay(found, true)) return refusedAt(w, item, path, treeStepName, err, found.standing);
    if (replace && !w.policy.mayReplace(w.policy.context, path)) return {treeStepKept, 0, found.standing};
    if (!hostTreeGivesWay(found, item.recorded)) return refusedAt(w, item, path, treeStepName, 0, found.standing);
    // Here this means only that the name may be taken; nothing is made yet and the policy is not
    // told. `replace` may be set on a refusal too, so callers look at the result first.
    return inPlace;
}

// Notes the directory for the end; false when there is no memory for it.
bool remember(TreeWriter& w, const ReviewItem& item, const char* path) {
    if (w.madeCount == w.madeCapacity) {
        uint32_t capacity = w.madeCapacity == 0 ? 16 : 2 * w.madeCapacity;
        // The old list is let go only once the larger one exists; on failure the writer still owns
        // it, with its count intact. Capacities run 16, 32, 64 and so on.
        void* grown = std::realloc(w.made, capacity * sizeof(TreeDirectory));
        if (grown == nullptr) return false;
        w.made = static_cast<TreeDirectory*>(grown);
        w.madeCapacity = capacity;
    }
    size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) return false;
    std::memcpy(copy, path, size);
    uint32_t depth = 0;
    // Counts separators: "a/b/c" has depth 2, "a" has 0.
    for (const char* p = path; *p != 0; ++p) depth += *p == '/';
    w.made[w.madeCount] = TreeDirectory{copy, depth, w.madeCount, item.record.attributes};
    ++w.madeCount;
    return true;
}

TreeResult makeDirectory(TreeWriter& w, const ReviewItem& item, const char* path, int dir, const char* leaf) {
    int err = hostTreeMakeDirectory(*w.tree, dir, leaf);
    if (err != 0) return refusedAt(w, item, path, treeStepMake, err);
    // The directory already exists at this point, so lack of memory counts as a failure to finish
    // it, not to make it.
    if (!remember(w, item, path)) return refusedAt(w, item, path, treeStepFinish, ENOMEM);
    return madeIt(w, item, path);
}

TreeResult makeLink(TreeWriter& w, const ReviewItem& item, const char* path, int dir, const char* leaf) {
    bool replace = false;
    TreeResult r = takeName(w, item, path, dir, leaf, replace);
    if (r.failed != treeStepNone) return r;
    char target[hostPathLimit + 1];
    const HostRecord& record = item.record;
    // The record gives the target with a length, while the call below takes a NUL-terminated
    // string. The buffer holds hostPathLimit bytes and the NUL.
    std::memcpy(target, record.target, record.targetLength);
    target[record.targetLength] = 0;
    int err = hostTreeMakeLink(dir, leaf, target, replace, record.attributes);
    if (err != 0) return refusedAt(w, item, path, treeStepMake, err);
    return madeIt(w, item, path);
}

// Compares instead of subtracting, as unsigned differences would wrap. qsort keeps no order among
// equals, so `order` puts directories of one depth in the order they were made.
int deepestFirst(const void* a, const void* b) {
    const TreeDirectory& x = *static_cast<const TreeDirectory*>(a);
    const TreeDirectory& y = *static_cast<const TreeDirectory*>(b);
    if (x.depth != y.depth) return x.depth > y.depth ? -1 : 1;
    return x.order < y.order ? -1 : (x.order > y.order ? 1 : 0);
}

}  // namespace

TreeResult treeMakeItem(TreeWriter& w, const ReviewItem& item, const char* path) {
    const char* leaf = nullptr;
    int dir = hostTreeOpenParent(*w.tree, path, true, &leaf);
    if (dir < 0) return refusedAt(w, item, path, treeStepWay, errno);
    // Whatever is not a directory is made as a link, so regular files must go through
    // treePlaceFile.
    TreeResult r = item.record.type == hostDirectory ? makeDirectory(w, item, path, dir, leaf) : makeLink(w, item, path, dir, leaf);
    hostTreeCloseDirectory(dir);
    return r;
}

TreeResult treePlaceFile(TreeWriter& w, const ReviewItem& item, const char* path, HostTreeOutput& out, bool& replace) {
    int err = hostTreePlaceOutput(*w.tree, path, out);
    if (err != 0) return refusedAt(w, item, path, treeStepWay, err);
    TreeResult r = takeName(w, item, path, out.dir, out.leaf, replace);
    // Also covers treeStepKept: the caller then has no output to write to or release.
    if (r.failed != treeStepNone) hostTreeDropOutput(out);
    return r;
}

TreeResult treeKeepFile(TreeWriter& w, const ReviewItem& item, const char* path, HostTreeOutput& out, bool replace) {
    // Done through the open descriptor before the file gets its final name.
    hostTreeFinishFile(out.fd, item.record.attributes);
    int err;
    if (out.temporary[0] != 0) {
        // No signal between the file's name and the cleanup's disarming.
        HostSignalsHeld held;
        err = hostTreeKeepOutput(*w.tree, out, replace);
        // Must stay inside the scope of `held`. It runs even if the keep failed; the drop below
        // then deals with the output.
        hostArmCleanup(-1, nullptr);
    } else {
        err = hostTreeKeepOutput(*w.tree, out, replace);
    }
    hostTreeDropOutput(out);  // what is left of it, if anything
    if (err != 0) return refusedAt(w, item, path, treeStepKeep, err);
    return madeIt(w, item, path);
}

void treeFinish(TreeWriter& w) {
    // Children go before parents, because a parent's own bits may deny the search permission
    // needed to reach them.
    if (w.madeCount > 1) std::qsort(w.made, w.madeCount, sizeof(TreeDirectory), deepestFirst);
    for (uint32_t i = 0; i < w.madeCount; ++i) {
        const TreeDirectory& d = w.made[i];
        const char* leaf = nullptr;
        int dir = hostTreeOpenParent(*w.tree, d.path, false, &leaf);
        int err = dir < 0 ? errno : hostTreeFinishDirectory(*w.tree, dir, leaf, d.attributes);
        if (dir >= 0) hostTreeCloseDirectory(dir);
        if (err != 0) {
            // The original item was not kept, so one is rebuilt from the remembered fields for the
            // policy. Its path is freed right after, so the policy must not hold on to the
            // pointer. The loop goes on with the remaining directories.
            ReviewItem item{};
            item.record.type = hostDirectory;
            item.record.attributes = d.attributes;
            item.record.path = d.path;
            item.record.pathLength = static_cast<uint32_t>(std::strlen(d.path));
            item.recorded = true;
            refusedAt(w, item, d.path, treeStepFinish, err);
        }
        std::free(d.path);
    }
    std::free(w.made);
    // Leaves an empty list, so a second call does nothing and the writer can be used again.
    w.made = nullptr;
    w.madeCount = w.madeCapacity = 0;
}

#endif
