// wlxpack create [options] OUTPUT FILE|DIR...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "archive/records.h"
#include "pack/archive_writer.h"
#include "pack/bind.h"
#include "pack/cli.h"
#include "pack/comment_text.h"
#include "pack/dos_names.h"
#include "pack/dos_time.h"
#include "pack/entry_coding.h"
#include "pack/file_walk.h"
#include "pack/output_sink.h"

namespace {

// File numbers are 16 bits and 0xFFFF ends the chain.
constexpr size_t entryCountLimit = 65534;

struct CreateOptions {
    bool recursive = false;
    bool paths = false;
    bool archiveOnly = false;
    bool quiet = false;
    MethodChoice method = MethodChoice::automatic;
    bool hasComment = false;
    std::string comment;
    std::string commentFile;
    std::vector<std::pair<std::string, std::string>> entryComments;  // NAME, TEXT
    std::string stub;
    std::string output;
    std::vector<std::string> inputs;
};

struct PlannedEntry {
    const InputFile* file;
    std::string dosName;
    std::string storedPath;
    std::vector<std::string> comments;
};

std::string upperCase(std::string s) {
    for (char& ch : s) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
    }
    return s;
}

std::string joinDirs(const std::vector<std::string>& dirs, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) key += (i ? "/" : "") + dirs[i];
    return key;
}

// Returns -1 when the options are sound, else the exit status.
int parseOptions(int argc, char** argv, CreateOptions& o) {
    bool optionsEnd = false;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        if (!optionsEnd && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        auto takeValue = [&](std::string& into) {
            if (inlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(argv[i]);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(helpText("create").c_str(), stdout);
            return exitOk;
        } else if (a == "--recursive") {
            o.recursive = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--paths") {
            o.paths = true;
        } else if (a == "--archive-only") {
            o.archiveOnly = true;
        } else if (a == "--method") {
            std::string m;
            if (!takeValue(m)) return usageError("create", "--method needs auto, 2, 10 or 11");
            if (m == "auto") {
                o.method = MethodChoice::automatic;
            } else if (m == "2") {
                o.method = MethodChoice::stored;
            } else if (m == "10") {
                o.method = MethodChoice::method10;
            } else if (m == "11") {
                o.method = MethodChoice::method11;
            } else {
                return usageError("create", "unknown method '" + m + "': use auto, 2, 10 or 11");
            }
        } else if (a == "--comment" || a == "--comment-file") {
            if (o.hasComment) return usageError("create", "only one of --comment and --comment-file, once");
            o.hasComment = true;
            if (!takeValue(a == "--comment" ? o.comment : o.commentFile)) return usageError("create", a + " needs a value");
            if (a == "--comment-file" && o.commentFile.empty()) return usageError("create", "--comment-file needs a file");
        } else if (a == "--entry-comment") {
            std::string assignment;
            if (!takeValue(assignment) || assignment.find('=') == std::string::npos || assignment.find('=') == 0) {
                return usageError("create", "--entry-comment needs NAME=TEXT");
            }
            o.entryComments.push_back({assignment.substr(0, assignment.find('=')), assignment.substr(assignment.find('=') + 1)});
        } else if (a == "--stub") {
            if (!takeValue(o.stub)) return usageError("create", "--stub needs a file");
        } else if (a == "--dos") {
            o.stub = defaultDosStubPath();
        } else if (a[1] != '-') {
            for (size_t k = 1; k < a.size(); ++k) {
                if (a[k] == 'r') {
                    o.recursive = true;
                } else if (a[k] == 'q') {
                    o.quiet = true;
                } else {
                    return usageError("create", std::string("unknown option -") + a[k]);
                }
            }
        } else {
            return usageError("create", "unknown option " + a);
        }
    }
    if (positional.size() < 2) return usageError("create", "create needs OUTPUT and at least one FILE or DIR");
    o.output = positional[0];
    o.inputs.assign(positional.begin() + 1, positional.end());
    if (o.archiveOnly && !o.stub.empty()) return usageError("create", "--stub or --dos and --archive-only do not go together");
    return -1;
}

// The DOS names of files and directories, per directory of the archive,
// unique there. Names that need no change are given out first, so that a
// shortened name never takes the place of one that fits as it is.
struct NameRequest {
    std::string space;  // the host directory it lies in, relative
    std::string hostName;
    bool isDir;
    std::string shownAs;  // for the note when the name changes
};
using RequestKey = std::tuple<std::string, std::string, bool>;

std::map<RequestKey, std::string> assignNames(const std::vector<NameRequest>& requests,
                                              std::vector<std::string>& notes) {
    std::map<std::string, DosNameSpace> spaces;
    std::map<RequestKey, std::string> names;
    for (int pass = 0; pass < 2; ++pass) {
        for (const NameRequest& r : requests) {
            RequestKey key{r.space, r.hostName, r.isDir};
            if (names.count(key) != 0) continue;
            bool fits = !toDosName(r.hostName).changed;
            if ((pass == 0) != fits) continue;
            DosName name = claimDosName(spaces[r.space], r.hostName);
            names[key] = name.name;
            if (name.changed) notes.push_back((r.isDir ? "directory " : "") + r.shownAs + " is stored as " + name.name);
        }
    }
    return names;
}

void showProgress(bool enabled, size_t index, size_t count, uint64_t done, uint64_t total, const std::string& name) {
    if (!enabled) return;
    int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    std::fprintf(stderr, "\r\033[Kpacking %zu/%zu %3d%%  %s", index, count, percent, shown.c_str());
    std::fflush(stderr);
}

void endProgress(bool enabled) {
    if (!enabled) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace

int createVerb(int argc, char** argv) {
    CreateOptions o;
    int status = parseOptions(argc, argv, o);
    if (status >= 0) return status;

    // Everything that can refuse the run does so before OUTPUT is touched.
    std::vector<std::string> errors;
    std::vector<uint8_t> stub;
    std::string error;
    if (!o.archiveOnly) {
        std::string stubPath = o.stub.empty() ? defaultStubPath() : o.stub;
        if (!readWholeFile(stubPath, stub, error)) {
            errors.push_back(stubPath + ": " + error);
        } else if (!findSelfLocator(stub).found) {
            errors.push_back(stubPath + ": " + findSelfLocator(stub).error);
        }
    }
    struct stat outStat {};
    bool outputExists = stat(o.output.c_str(), &outStat) == 0;
    if (outputExists && S_ISDIR(outStat.st_mode)) errors.push_back(o.output + ": is a directory");

    std::vector<std::string> archiveComments;
    if (o.hasComment) {
        std::string text = o.comment;
        if (!o.commentFile.empty()) {
            std::vector<uint8_t> bytes;
            if (!readWholeFile(o.commentFile, bytes, error)) {
                errors.push_back(o.commentFile + ": " + error);
            }
            text.assign(bytes.begin(), bytes.end());
            text = commentFromFile(text);
        } else {
            text = dosLineEnds(text);
        }
        if (text.find('\0') != std::string::npos) {
            errors.push_back((o.commentFile.empty() ? std::string("--comment") : o.commentFile) +
                             ": a comment cannot hold a NUL byte");
        }
        archiveComments.push_back(text);
    }

    WalkResult walk = collectInputs(o.inputs, o.recursive, outputExists ? outStat.st_dev : 0,
                                    outputExists ? outStat.st_ino : 0);
    errors.insert(errors.end(), walk.errors.begin(), walk.errors.end());
    if (walk.files.empty() && walk.errors.empty()) errors.push_back("nothing to pack");
    if (walk.files.size() > entryCountLimit) {
        errors.push_back("too many files: an archive holds at most " + std::to_string(entryCountLimit) + " entries");
    }

    // Names: the same host name twice in one archive directory is refused;
    // names that only come to look alike in 8.3 form are made unique.
    std::map<std::pair<std::string, std::string>, const InputFile*> seen;
    std::vector<NameRequest> requests;
    for (const InputFile& f : walk.files) {
        std::string space = o.paths ? joinDirs(f.dirs, f.dirs.size()) : "";
        auto [it, fresh] = seen.insert({{space, f.name}, &f});
        if (!fresh) {
            errors.push_back(f.hostPath + ": duplicate name: " + it->second->hostPath + " has the same name" +
                             (o.paths ? " in the same directory" : " (--paths keeps files of different directories apart)"));
        }
        if (o.paths) {
            for (size_t i = 0; i < f.dirs.size(); ++i) {
                requests.push_back({joinDirs(f.dirs, i), f.dirs[i], true, joinDirs(f.dirs, i + 1)});
            }
        }
        requests.push_back({space, f.name, false, f.hostPath});
    }
    std::vector<std::string> notes;
    std::map<RequestKey, std::string> names = assignNames(requests, notes);

    std::vector<PlannedEntry> plan;
    for (const InputFile& f : walk.files) {
        PlannedEntry entry{&f, "", "", {}};
        std::string space = o.paths ? joinDirs(f.dirs, f.dirs.size()) : "";
        entry.dosName = names[RequestKey{space, f.name, false}];
        if (o.paths) {
            for (size_t i = 0; i < f.dirs.size(); ++i) entry.storedPath += names[RequestKey{joinDirs(f.dirs, i), f.dirs[i], true}] + "\\";
        }
        if (entry.storedPath.size() > storedPathLimit) {
            errors.push_back(f.hostPath + ": its stored path " + entry.storedPath + " is " +
                             std::to_string(entry.storedPath.size()) + " bytes; at most " +
                             std::to_string(storedPathLimit) + " fit");
        }
        plan.push_back(entry);
    }

    for (const auto& request : o.entryComments) {
        // References rather than a structured binding, which the lambdas
        // below cannot capture under every compiler.
        const std::string& name = request.first;
        const std::string& text = request.second;
        std::vector<PlannedEntry*> matches;
        auto collect = [&](auto&& test) {
            if (!matches.empty()) return;
            for (PlannedEntry& e : plan) {
                if (test(e)) matches.push_back(&e);
            }
        };
        std::string archived = upperCase(name);
        for (char& ch : archived) {
            if (ch == '/') ch = '\\';
        }
        collect([&](const PlannedEntry& e) { return e.file->hostPath == name; });
        collect([&](const PlannedEntry& e) { return e.storedPath + e.dosName == archived; });
        collect([&](const PlannedEntry& e) { return e.dosName == archived; });
        if (matches.size() != 1) {
            errors.push_back("--entry-comment " + name + ": " +
                             (matches.empty() ? "matches no entry" : "matches more than one entry; give its path"));
            continue;
        }
        std::string comment = dosLineEnds(text);
        if (comment.find('\0') != std::string::npos) errors.push_back("--entry-comment " + name + ": holds a NUL byte");
        matches[0]->comments.push_back(comment);
    }

    if (!errors.empty()) {
        for (const std::string& e : errors) reportNote(e);
        reportNote(o.output + ": not written");
        return exitFailed;
    }
    for (const std::string& note : notes) reportNote("note: " + note);

    // Packing: every file is read once more, as it is now, and goes to the
    // output as soon as it is packed, so that memory holds one entry at a time.
    std::string warning;
    if (!o.archiveOnly) {
        error = patchStub(stub, o.output, warning);
        if (!error.empty()) {
            reportError(o.output, error);
            return exitFailed;
        }
    }
    OutputSink sink;
    error = openSink(sink, o.output);
    if (!error.empty()) {
        reportError(o.output, error);
        return exitFailed;
    }
    sinkWrite(sink, stub.data(), stub.size());

    bool progress = !o.quiet && isatty(STDERR_FILENO);
    uint64_t totalBytes = 0, doneBytes = 0;
    for (const PlannedEntry& e : plan) totalBytes += e.file->size;
    std::vector<EntryToWrite> entries;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlannedEntry& p = plan[i];
        showProgress(progress, i + 1, plan.size(), doneBytes, totalBytes, p.file->hostPath);
        std::vector<uint8_t> data;
        if (!readWholeFile(p.file->hostPath, data, error)) {
            errors.push_back(p.file->hostPath + ": " + error);
            break;
        }
        if (data.size() > unpackedSizeLimit) {
            errors.push_back(p.file->hostPath + ": grew beyond " + std::to_string(unpackedSizeLimit) + " bytes");
            break;
        }
        uint16_t crc = crcOf(data);
        EntryCoding coding = codeEntry(data, crc, o.method);
        if (!coding.error.empty()) {
            errors.push_back(p.file->hostPath + ": " + coding.error);
            break;
        }
        entries.push_back({p.dosName, coding.method, dosStampFromHost(p.file->mtime), crc,
                           static_cast<uint32_t>(data.size()), std::move(coding.packed), p.storedPath, p.comments});
        bytes.clear();
        appendEntryBytes(bytes, entries.back());
        sinkWrite(sink, bytes.data(), bytes.size());
        entries.back().packed = {};
        doneBytes += p.file->size;
    }
    endProgress(progress);
    if (!errors.empty()) {
        abandonSink(sink);
        for (const std::string& e : errors) reportNote(e);
        reportNote(o.output + ": not written");
        return exitFailed;
    }

    std::vector<uint8_t> tail = archiveTailBytes(archiveComments, entries);
    sinkWrite(sink, tail.data(), tail.size());
    error = finishSink(sink, !o.archiveOnly);
    if (!warning.empty()) reportNote("warning: " + warning);
    if (!error.empty()) {
        reportError(o.output, error);
        return exitFailed;
    }
    return exitOk;
}
