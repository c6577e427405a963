// wlxpack create [options] OUTPUT FILE|DIR...
//
// Everything that can refuse the run does so before OUTPUT is touched; then
// the entries are packed on the threads and written in order to a temporary
// file beside OUTPUT, which takes OUTPUT's place only when complete.
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "pack/archive_locator.h"
#include "pack/bind.h"
#include "pack/cli.h"
#include "pack/comment_text.h"
#include "pack/create_options.h"
#include "pack/create_pipeline.h"
#include "pack/create_plan.h"
#include "pack/create_records.h"
#include "pack/file_walk.h"
#include "pack/memory_plan.h"
#include "pack/name_list.h"
#include "pack/output_sink.h"
#include "pack/progress_line.h"
#include "pack/work_pool.h"
#include "platform/host_cores.h"

namespace {

// File numbers are 16 bits and 0xFFFF ends the chain.
constexpr size_t entryCountLimit = 65534;

std::vector<std::string> archiveComments(const CreateOptions& o, std::vector<std::string>& errors) {
    if (!o.hasComment) return {};
    std::string text = o.comment;
    std::string error;
    const std::string source = o.commentFile.empty() ? std::string("--comment") : o.commentFile;
    if (!o.commentFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(o.commentFile, bytes, error)) {
            errors.push_back(o.commentFile + ": " + error);
            return {};
        }
        text.assign(bytes.begin(), bytes.end());
    }
    if (text.find('\0') != std::string::npos) {
        errors.push_back(source + ": a comment cannot hold a NUL byte");
        return {};
    }
    text = commentAsCp437(text, error);
    if (!error.empty()) errors.push_back(source + ": " + error);
    return {o.commentFile.empty() ? dosLineEnds(text) : commentFromFile(text)};
}

// Whether `input` names the place `output` will take: the same last name in
// the same directory. An OUTPUT not made yet has no file to compare by.
bool namesOutputsPlace(const std::string& input, const std::string& output) {
    auto split = [](const std::string& path) {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return std::pair<std::string, std::string>{".", path};
        return std::pair<std::string, std::string>{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    };
    auto [inDir, inName] = split(input);
    auto [outDir, outName] = split(output);
    if (inName != outName || inName.empty() || inName == "." || inName == "..") return false;
    struct stat a {}, b {};
    return stat(inDir.c_str(), &a) == 0 && stat(outDir.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int refuse(const CreateOptions& o, const std::vector<std::string>& errors) {
    for (const std::string& e : errors) reportNote(e);
    reportNote(o.output + ": not written");
    return exitUsage;
}

}  // namespace

int createVerb(int argc, char** argv) {
    // An entry's buffers (up to 30 MB each) go back to the system when they
    // are freed: left to itself the allocator raises its threshold after the
    // first and keeps them in each thread's arena, and memory grows with the
    // threads rather than with the entries in flight.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    CreateOptions o;
    int status = parseCreateOptions(argc, argv, o);
    if (status >= 0) return status;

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
    // An OUTPUT that is there is replaced only when it is one of ours (or
    // with --force), and is never packed into itself.
    error = outputRefusal(o.output, o.force);
    if (!error.empty()) errors.push_back(o.output + ": " + error);
    struct stat outStat {};
    bool outputExists = stat(o.output.c_str(), &outStat) == 0;
    std::vector<std::string> comments = archiveComments(o, errors);

    for (const std::string& list : o.nameLists) {
        error = readNameList(list, o.nulSeparated, o.inputs);
        if (!error.empty()) errors.push_back((list == "-" ? std::string("standard input") : list) + ": " + error);
    }
    std::vector<std::string> outputNamed;
    if (!outputExists) {
        std::erase_if(o.inputs, [&](const std::string& input) {
            if (!namesOutputsPlace(input, o.output)) return false;
            outputNamed.push_back(outputSkippedNote(input));
            return true;
        });
    }
    // Links are kept as links where host records can carry them.
    WalkOptions walking{o.recursive, !o.dosOnly && !o.dereference, o.excludes};
    WalkResult walk = collectInputs(o.inputs, walking, outputExists ? outStat.st_dev : 0, outputExists ? outStat.st_ino : 0);
    walk.notes.insert(walk.notes.begin(), outputNamed.begin(), outputNamed.end());
    errors.insert(errors.end(), walk.errors.begin(), walk.errors.end());
    if (walk.files.empty() && walk.tree.empty() && walk.errors.empty()) errors.push_back("nothing to pack");
    std::vector<std::string> notes;
    std::vector<std::string> duplicates;
    std::vector<PackItem> items = planItems(walk.files, o.paths, errors, duplicates, notes, !o.dosOnly);
    attachEntryComments(items, o.entryComments, errors);
    UnixPlan hostSide = planUnixItems(items, walk, o.paths, !o.dosOnly, errors, duplicates);
    reportDuplicates(duplicates, errors);
    if (items.size() > entryCountLimit) {
        errors.push_back("too many entries: an archive holds at most " + std::to_string(entryCountLimit));
    }

    for (const std::string& w : walk.warnings) reportNote(w);
    if (!errors.empty()) return refuse(o, errors);
    if (!o.quiet) {
        for (const std::string& note : walk.notes) reportNote("note: " + note);
        // Where host records keep the real names, the 8.3 forms concern DOS
        // readers only: they are counted, and listed on asking.
        if (o.dosOnly || o.verbose) {
            for (const std::string& note : notes) reportNote("note: " + note);
        } else if (!notes.empty()) {
            reportNote("note: " + std::to_string(notes.size()) + (notes.size() == 1 ? " name" : " names") +
                       " shortened for DOS readers; -v lists them");
        }
    }

    std::string warning;
    if (!o.archiveOnly) {
        error = patchStub(stub, o.output, warning);
        if (!error.empty()) return refuse(o, {o.output + ": " + error});
    }
    OutputSink sink;
    error = openSink(sink, o.output);
    if (!error.empty()) return refuse(o, {o.output + ": " + error});
    sinkWrite(sink, stub.data(), stub.size());
    std::vector<uint8_t>().swap(stub);

    PipelineSettings settings;
    settings.coding = o.coding;
    PackingPlan plan = planPacking(o.threads, hostCores(), memoryAvailable());
    settings.threads = plan.threads;
    settings.memoryBudget = plan.memoryBudget;
    ProgressLine line = startProgress(o.quiet);
    settings.progress = [&line](const PipelineProgress& p) { showProgress(line, p); };
    settings.observe = [&hostSide, &items](PackItem& item, const uint8_t* bytes, size_t count) {
        observeUnixItem(hostSide, static_cast<size_t>(&item - items.data()), bytes, count);
    };
    PipelineOutcome outcome = packItems(items, settings, sink);
    endProgress(line);
    std::vector<ExtRecordToWrite> treeRecords;
    if (outcome.fatal.empty()) treeRecords = finishUnixRecords(hostSide, items, outcome.written, outcome.warnings);
    for (const std::string& w : outcome.warnings) reportNote(w);
    if (!outcome.fatal.empty()) {
        abandonSink(sink);
        return refuse(o, {outcome.fatal});
    }
    if (outcome.written.empty() && treeRecords.empty()) {
        abandonSink(sink);
        return refuse(o, {"nothing to pack"});
    }

    std::vector<ChainEntry> chain;
    chain.reserve(outcome.written.size());
    for (size_t index : outcome.written) chain.push_back(std::move(items[index].chain));
    std::vector<uint8_t> tail = archiveTailBytes(comments, chain, treeRecords);
    sinkWrite(sink, tail.data(), tail.size());
    error = finishSink(sink, !o.archiveOnly);
    if (!warning.empty() && !o.quiet) reportNote("note: " + warning);
    if (!error.empty()) return refuse(o, {o.output + ": " + error});
    bool skipped = !walk.warnings.empty() || !outcome.warnings.empty();
    return skipped ? exitFailed : exitOk;
}
