// wlxpack extract FILE [-d DIR] [-o | -n] [-q] [-T N] [NAME...]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "extract/decode_driver.h"
#include "extract/inspection.h"
#include "extract/ahead_engine.h"
#include "extract/review_check.h"
#include "extract/tree_writer.h"
#include "pack/cli.h"
#include "pack/name_pattern.h"
#include "pack/cp437.h"
#include "pack/unix_items.h"
#include "platform/host_descriptors.h"
#include "platform/host_signals.h"
#include "platform/host_tree.h"

namespace {

enum class Overwrite { ask, always, never };

struct ExtractOptions {
    std::string file;
    std::string dest = ".";
    Overwrite overwrite = Overwrite::ask;
    bool quiet = false;
    unsigned threads = 0;  // 0: one per core
    NamesAsked names;
};

int parseOptions(int argc, char** argv, ExtractOptions& o) {
    std::vector<std::string> positional;
    CommandLine line;
    line.verb = "extract";
    line.options = {
        {'d', "directory", true, [&o](const OptionUse& use) {
             if (use.value.empty()) return usageError("extract", use.spelled + " needs a directory");
             o.dest = use.value;
             return goOn;
         }},
        {'o', "overwrite", false, setTo(o.overwrite, Overwrite::always)},
        {'n', "no-overwrite", false, setTo(o.overwrite, Overwrite::never)},
        {'q', "quiet", false, setTo(o.quiet, true)},
        threadsOption("extract", o.threads),
    };
    line.conflicts = {{"overwrite", "no-overwrite", "-o and -n do not go together"}};
    line.positional = collectInto(positional);
    int status = parseCommandLine(line, argc, argv);
    if (status != goOn) return status;
    if (positional.empty()) return usageError("extract", "extract needs a FILE");
    o.file = positional[0];
    o.names = namesAsked({positional.begin() + 1, positional.end()});
    return goOn;
}

// The file being written, from its first entry to its last.
struct FileOut {
    bool active = false;
    ReviewItem item;
    std::string path;  // below the destination
    HostTreeOutput out;
    bool replace = false;
    int writeError = 0;
};

struct Run {
    ExtractOptions options;
    FileOut file;
    HostTree tree = hostTreeClosed;
    TreeWriter writer;
    bool failed = false;
    bool askAll = false;   // "A": replace every file from now on
    bool askNone = false;  // "N": replace none
    std::exception_ptr thrown;  // met by the tree writer's policy
    // The entries unpacked ahead on worker threads, each into an unnamed
    // file that its output takes (or copies) in its turn.
    int archiveFd = -1;
    bool aheadTried = false;
    bool ahead = false;
    EntryAhead engine;
};

// The entry's result from the workers, starting them at the first entry;
// null when the entry is unpacked here.
const EntryResult* preparedFor(Run& run, const ReviewEvent& e) {
    if (!run.aheadTried) {
        run.aheadTried = true;
        // Only the files named are unpacked: the workers would unpack all.
        if (run.options.threads == 1 || run.tree.namedTemporaries || !run.options.names.given.empty()) return nullptr;
        run.archiveFd = open(run.options.file.c_str(), O_RDONLY | O_CLOEXEC);
        run.ahead = run.archiveFd >= 0 && entryAheadStart(run.engine, run.archiveFd, run.tree.root, decodeBufferLimit,
                                                          decodeBufferLimit, run.options.threads, e.dataPos);
    }
    return run.ahead ? entryAheadResultFor(run.engine, e.dataPos, *e.header) : nullptr;
}

// What unpackEntry would have said of the entry the workers unpacked.
std::string preparedFault(const ReviewEvent& e, const EntryResult& r) {
    if (r.outcome == entryWriteFailed || r.outcome == entryFinalWriteFailed)
        return "cannot write: " + std::string(std::strerror(r.writeErrno));
    DecodeOutcome outcome{DecodeEnd::finished, r.code, r.cutShort, r.produced, r.crc, 0};
    if (r.outcome == entryOversized) outcome.end = DecodeEnd::overran;
    if (r.outcome == entryReadFailed) outcome.end = DecodeEnd::readFailed;
    char fault[256];
    reviewDecodeFault(e, outcome, e.item->recorded ? r.digest : nullptr, false, fault, sizeof fault);
    return fault;
}

void fail(Run& run, const std::string& path, const std::string& why) {
    reportError(shownName(path), why);
    run.failed = true;
}

std::string reasonOf(int err) {
    if (err == ELOOP) return "a symbolic link stands on the way; it is not followed, nothing written";
    if (err == ENOTDIR) return "something other than a directory stands on the way; nothing written";
    return std::strerror(err);
}

// Whether the thing at `path` may be replaced, asking on a terminal.
bool mayReplace(Run& run, const std::string& path) {
    if (run.options.overwrite == Overwrite::always || run.askAll) return true;
    if (run.options.overwrite == Overwrite::never || run.askNone) return false;
    if (!isatty(STDIN_FILENO)) {
        reportError(shownName(path), "exists, not replaced (use -o to replace, -n to keep quietly)");
        run.failed = true;
        return false;
    }
    for (;;) {
        std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", shownName(path).c_str());
        std::fflush(stderr);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            // No answer can come: this file and every other one that exists
            // are kept, and count as not extracted.
            std::fputc('\n', stderr);
            reportError(shownName(path), "input ended; not replaced");
            run.askNone = true;
            run.failed = true;
            return false;
        }
        switch (line[0]) {
        case 'y': return true;
        case 'n': return false;
        case 'A': run.askAll = true; return true;
        case 'N': run.askNone = true; return false;
        default: break;
        }
    }
}

// wlxpack's policy for the tree writer: its question, and its words for
// what is not made and for a link made. The writer has no unwind tables:
// what its policy meets is kept and thrown again behind it.
void keepThrown(Run& run) {
    if (!run.thrown) run.thrown = std::current_exception();
}

void throwKept(Run& run) {
    if (run.thrown) std::rethrow_exception(std::exchange(run.thrown, nullptr));
}

bool treeMayReplace(void* context, const char* path) {
    Run& run = *static_cast<Run*>(context);
    try {
        return mayReplace(run, path);
    } catch (...) {
        keepThrown(run);
        return false;
    }
}

std::string refusalOf(const ReviewItem& item, const TreeResult& why) {
    switch (why.failed) {
    case treeStepName:
        if (why.standing == hostTreeFolder) return "a directory of that name exists; not replaced";
        if (why.standing == hostTreeSpecial) return "a pipe, device or socket of that name exists; not replaced";
        if (why.standing == hostTreeReadOnlyFile) return "a read-only file of that name exists; not replaced";
        return std::strerror(why.err);
    case treeStepMake:
        if (why.err == EEXIST && item.record.type == hostDirectory) return "something other than a directory stands there; not replaced";
        return std::strerror(why.err);
    case treeStepKeep:
        if (why.err == EEXIST) return "appeared while it was unpacked; not replaced";
        return reasonOf(why.err);
    default:
        return reasonOf(why.err);
    }
}

void treeRefused(void* context, const ReviewItem& item, const char* path, const TreeResult& why) {
    Run& run = *static_cast<Run*>(context);
    try {
        fail(run, path, refusalOf(item, why));
    } catch (...) {
        keepThrown(run);
    }
}

void treeMade(void* context, const ReviewItem& item, const char* path) {
    Run& run = *static_cast<Run*>(context);
    const HostRecord& r = item.record;
    if (run.options.quiet || r.type == hostDirectory) return;
    try {
        if (r.type == hostSymlink) {
            std::printf("linked    %s -> %s\n", shownName(path).c_str(), shownName(std::string(r.target, r.targetLength)).c_str());
        } else {
            std::printf("extracted %s\n", shownName(path).c_str());
        }
    } catch (...) {
        keepThrown(run);
    }
}

// The file's output made in its place, empty until its entries are in; a
// first entry unpacked ahead is taken as the output itself.
void beginFile(Run& run, const ReviewItem& item, const std::string& path, const EntryResult* prepared) {
    FileOut& f = run.file;
    f = FileOut{};
    f.item = item;
    f.path = path;
    bool placed = treePlaceFile(run.writer, item, path.c_str(), f.out, f.replace).failed == treeStepNone;
    throwKept(run);
    if (!placed) return;
    int err;
    struct stat folder;
    if (prepared != nullptr && prepared->fd >= 0 && fstat(f.out.dir, &folder) == 0 && folder.st_dev == run.engine.device) {
        f.out.fd = prepared->fd;
        // The worker wrote in place: the parts behind follow from its end.
        lseek(f.out.fd, static_cast<off_t>(prepared->size), SEEK_SET);
        run.engine.adopted = true;
        f.active = true;
        return;
    }
    // A temporary name becomes the signals' cleanup in the same step.
    {
        HostSignalsHeld held;
        err = hostTreeOpenOutput(run.tree, f.out, 0600);
        if (err == 0 && f.out.temporary[0] != 0) hostArmCleanup(f.out.dir, f.out.temporary);
    }
    if (err != 0) {
        fail(run, path, "cannot create: " + std::string(std::strerror(err)));
        hostTreeDropOutput(f.out);
        return;
    }
    f.active = true;
}

// The file is not kept: its output goes, and why is said.
void abandonFile(Run& run, const std::string& fault) {
    FileOut& f = run.file;
    if (!f.active) return;
    f.active = false;
    hostTreeDropOutput(f.out);
    hostArmCleanup(-1, nullptr);
    fail(run, f.path, fault);
}

void keepFile(Run& run) {
    FileOut& f = run.file;
    f.active = false;
    treeKeepFile(run.writer, f.item, f.path.c_str(), f.out, f.replace);
    throwKept(run);
}

// The bytes of an entry unpacked ahead, behind the output's own; empty, or
// why not.
std::string appendPrepared(FileOut& f, const EntryResult& r) {
    int err = hostCopyWhole(r.fd, f.out.fd, nullptr);
    return err == 0 ? "" : "cannot write: " + std::string(std::strerror(err));
}

// One entry of the file at hand into its output.
void writeEntry(Run& run, const ReviewWalk& walk, const ReviewEvent& e, const EntryResult* prepared) {
    FileOut& f = run.file;
    if (!f.active) return;
    std::string fault;
    if (prepared != nullptr) {
        fault = preparedFault(e, *prepared);
        if (fault.empty() && !run.engine.adopted) fault = appendPrepared(f, *prepared);
    } else {
        fault = unpackEntry(walk, e, [&](const uint8_t* bytes, size_t count) {
            f.writeError = hostWriteAll(f.out.fd, bytes, count);
            return f.writeError == 0;
        });
    }
    if (fault == "stopped") fault = "cannot write: " + std::string(std::strerror(f.writeError));
    if (!fault.empty()) {
        abandonFile(run, fault);
        return;
    }
    if (e.last) keepFile(run);
}

}  // namespace

int extractVerb(int argc, char** argv) {
    Run run;
    int status = parseOptions(argc, argv, run.options);
    if (status >= 0) return status;

    ArchiveReview review;
    openReview(run.options.file, review);
    if (!review.error.empty()) {
        reportError(run.options.file, review.error);
        return exitUsage;
    }
    ReviewWalk& walk = *review.walk;

    int err = hostTreeOpen(run.tree, run.options.dest.c_str());
    if (err != 0) {
        // Nothing was written: a destination that cannot be made stops the run.
        reportError(run.options.dest, std::strerror(err));
        return exitUsage;
    }
    run.writer = treeWriterOn(&run.tree, TreePolicy{&run, treeMayReplace, treeRefused, treeMade});

    // The files as their entries come, then the directories and links their
    // records describe, so that no file of the archive is written through a
    // link of it; the directories' own bits and times once everything inside
    // them is in place, deepest first.
    uint32_t skipped = 0;
    bool taking = false;  // the item at hand is wanted and sound so far
    for (ReviewEvent e = nextReview(walk); e.kind != reviewEnd; e = nextReview(walk)) {
        switch (e.kind) {
        case reviewHeaderDamage:
            if (e.beforeEntry) {
                skipped = e.skipped;
            } else {
                fail(run, run.options.file,
                     "damaged entry header: " + std::to_string(e.skipped) + " bytes skipped before the end marker");
            }
            break;
        case reviewRecordIgnored:
            reportNote("note: " + ignoredNote(e));
            break;
        case reviewEntry: {
            if (skipped != 0) {
                fail(run, run.options.file,
                     "damaged entry header: " + std::to_string(skipped) + " bytes skipped before " + dosTextAsUtf8(e.dosPath));
                skipped = 0;
            }
            const EntryResult* prepared = preparedFor(run, e);
            if (e.part == 0) {
                ItemName name;
                itemNameOf(*e.item, name);
                std::string path(name.path, name.length);
                taking = namesSelect(run.options.names, path);
                if (taking && e.item->refusal != refusalNone) {
                    fail(run, path, refusalText(*e.item, e.item->refusal) + "; not extracted");
                    taking = false;
                }
                if (taking) beginFile(run, *e.item, path, prepared);
            }
            if (taking && !e.passedOver) writeEntry(run, walk, e, prepared);
            break;
        }
        case reviewItemBroken:
            if (taking) {
                std::string why = refusalText(*e.item, e.refusal);
                if (run.file.active) {
                    abandonFile(run, why);
                } else {
                    fail(run, run.file.path, why);
                }
                taking = false;
            }
            break;
        case reviewTreeItem: {
            ItemName name;
            itemNameOf(*e.item, name);
            std::string path(name.path, name.length);
            if (!namesSelect(run.options.names, path)) break;
            if (e.item->refusal != refusalNone) {
                fail(run, path, refusalText(*e.item, e.item->refusal) + "; not extracted");
            } else {
                treeMakeItem(run.writer, *e.item, path.c_str());
                throwKept(run);
            }
            break;
        }
        default:
            break;
        }
    }
    for (const std::string& note : endNotes(walk)) fail(run, run.options.file, note);
    for (size_t i = 0; i < run.options.names.given.size(); ++i) {
        if (!run.options.names.matched[i]) fail(run, run.options.names.given[i], "not in the archive");
    }
    treeFinish(run.writer);
    throwKept(run);
    if (run.ahead) entryAheadStop(run.engine);
    if (run.archiveFd >= 0) close(run.archiveFd);
    hostTreeClose(run.tree);
    return run.failed ? exitFailed : exitOk;
}
