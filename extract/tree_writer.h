// The one writer of a tree below a destination, for the self-extractor and
// wlxpack extract: the places of files, and the links and directories that
// host records describe, made through the host's tree (platform/host_tree.h),
// which follows no link on the way. The directories it makes are remembered
// and take their own bits and time at the end, deepest first, once
// everything inside them is in place, whatever order their records stand
// in. It prints nothing, asks nothing and sets no status: what may be
// replaced, and what is said of a refusal or of an item made, is its user's
// policy. Host only.
#pragma once
#include <cstdint>

#include "extract/review_walk.h"
#include "platform/host_tree.h"

// The step at which an item was not made.
enum TreeStep : uint8_t {
    treeStepNone,    // it is in place
    treeStepWay,     // the directories on its way: err (ELOOP a link, ENOTDIR no directory)
    treeStepName,    // what stands at its name never gives way to it: standing (err for hostTreeUnknown)
    treeStepKept,    // what stands at its name stays, as the policy chose: no refusal
    treeStepMake,    // making it: err (EEXIST: a directory's name holds something else)
    treeStepFinish,  // a directory's bits and time: err
    treeStepKeep,    // a file put at its name: err (EEXIST: something came there meanwhile)
};

struct TreeResult {
    TreeStep failed;
    int err;
    HostTreeStanding standing;
};

// What the writer's user decides and says. `path` is the item's path below
// the destination, as the writer was given it.
struct TreePolicy {
    void* context;
    // Something stands at the item's name that may give way: whether it does.
    bool (*mayReplace)(void* context, const char* path);
    // The item is not made (nothing is said of one that is kept).
    void (*refused)(void* context, const ReviewItem& item, const char* path, const TreeResult& why);
    // The item is in place: a link made, a file kept, a directory made (its
    // bits come at the end). May be null.
    void (*made)(void* context, const ReviewItem& item, const char* path);
};

// A directory made, for the end.
struct TreeDirectory {
    char* path;
    uint32_t depth;  // its components less one
    uint32_t order;  // among those made, for the same depth
    HostAttributes attributes;
};

struct TreeWriter {
    const HostTree* tree;
    TreePolicy policy;
    TreeDirectory* made;
    uint32_t madeCount;
    uint32_t madeCapacity;
};

inline TreeWriter treeWriterOn(const HostTree* tree, const TreePolicy& policy) {
    return TreeWriter{tree, policy, nullptr, 0, 0};
}

// A directory or a link of a host record, at `path` (NUL-terminated, '/'
// between components) below the destination.
TreeResult treeMakeItem(TreeWriter& writer, const ReviewItem& item, const char* path);

// The place of a file at `path`: its directory opened, with the missing ones
// on the way made, and whether what stands at its name is to be replaced
// (the policy asked). Unless treeStepNone, `out` holds nothing.
TreeResult treePlaceFile(TreeWriter& writer, const ReviewItem& item, const char* path, HostTreeOutput& out,
                         bool& replace);

// The file written to `out` (placed by treePlaceFile) given its record's
// attributes and put at its name, replacing what stands there when
// `replace` is set; `out` then holds nothing. A temporary name armed for the
// signals' cleanup is disarmed in the same step.
TreeResult treeKeepFile(TreeWriter& writer, const ReviewItem& item, const char* path, HostTreeOutput& out,
                        bool replace);

// Every directory made, its bits and time given, deepest first; a failure
// is refused at treeStepFinish. The writer then holds nothing.
void treeFinish(TreeWriter& writer);
