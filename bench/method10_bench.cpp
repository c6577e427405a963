// Method 10 against LZW `compress` on the same content in the same run:
// decode throughput (ours in the data pump's step sizes, theirs as an
// `uncompress` process fed the .Z file) and packed size. Prints the ratios
// when the program ends.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/method10.h"
#include "decode/methods.h"
#include "encode/encode10.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// One kind of content in each form the comparison needs: in memory for method 10, on disk for the
// child processes. Empty data means that no files of this kind were found, and the decode
// benchmark and the closing table then skip it.
struct Content {
    std::string name;
    Bytes data;
    Bytes packed;         // method 10
    fs::path plainFile;   // the content on disk
    fs::path lzwFile;     // compress's output
    // Zero stands for no usable output of compress; BM_UncompressProcess and the closing table
    // test it before they time anything.
    size_t lzwSize = 0;
};

// Declared ahead because the benchmarks below index it, while its definition has to follow Corpus.
std::vector<Content>& contents();

// A file that cannot be opened yields no bytes rather than an error, so gather simply adds nothing
// for it.
Bytes readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Files of this machine, gathered by kind up to a budget, sorted by path so
// every run takes the same ones.
Bytes gather(const std::vector<std::string>& roots, const std::string& suffix, size_t budget) {
    std::vector<fs::path> paths;
    for (const auto& root : roots) {
        std::error_code ec;
        // A root that is itself a file is taken as it is, without the suffix test.
        if (fs::is_regular_file(root, ec)) {
            paths.emplace_back(root);
            continue;
        }
        // With the error code given, a root that is missing or unreadable produces the end
        // iterator instead of an exception, so it contributes no paths.
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().string();
            const bool packedAlready = name.ends_with(".gz") || name.ends_with(".xz") || name.ends_with(".bz2");
            // is_regular_file follows links, so the separate symlink test is what keeps linked
            // files from being counted again under a second name. An empty suffix accepts every
            // name.
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && !packedAlready &&
                (suffix.empty() || name.ends_with(suffix)))
                paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    Bytes out;
    for (const auto& p : paths) {
        if (out.size() >= budget) break;
        const Bytes f = readFile(p);
        // The last file is cut so that the total never passes the budget: with 4,194,304 allowed
        // and 4,000,000 gathered, a file of 500,000 bytes gives only its first 194,304.
        out.insert(out.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min(f.size(), budget - out.size())));
    }
    return out;
}

// Runs `compress` (or, with unpack, `compress -d`: the same program as
// `uncompress`) from file to file. Exit status 2 only says the output grew.
int runLzw(bool unpack, const fs::path& in, const fs::path& out) {
    std::fflush(stdout);  // the child must not write our pending output again
    const pid_t pid = fork();
    if (pid == 0) {
        // Opening the output here creates or empties it before the program is started, so a failed
        // start still leaves a file of zero bytes behind.
        if (!freopen(in.c_str(), "rb", stdin) || !freopen(out.c_str(), "wb", stdout)) _exit(127);
        if (unpack)
            execlp("compress", "compress", "-d", "-c", static_cast<char*>(nullptr));
        else
            execlp("compress", "compress", "-c", static_cast<char*>(nullptr));
        // Reached only when execlp could not start the program. _exit skips the exit handlers and
        // static destructors inherited from the parent; a plain exit could run ~Corpus in the
        // child and delete the directory the parent still uses.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as -1, a failure like 127.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 2 ? 0 : code;
}

// Decodes as the data pump drives the decoder: the whole input, 4,096
// bytes of output space per step.
size_t decodeAll(const Bytes& packed, uint8_t* workArea, uint8_t* out, size_t outSize) {
    // Setting up the work area on every call lets callers reuse one area for repeated runs.
    Method10Decoder::decodeInit(workArea);
    size_t in = 0, produced = 0;
    for (;;) {
        // Both counts are 16 bits wide, hence the cap. With 100,000 packed bytes the first offer
        // is 65,024 and the last-input flag is 0; once 40,000 are consumed, the offer is the
        // remaining 60,000 and the flag becomes 1.
        const size_t offer = std::min<size_t>(packed.size() - in, 65024);
        uint16_t inCount = static_cast<uint16_t>(offer);
        uint16_t outCount = static_cast<uint16_t>(std::min<size_t>(4096, outSize - produced));
        // The counts go in as what is offered and come back as what was consumed and produced, so
        // unconsumed input is offered again in the next step.
        const uint16_t done = Method10Decoder::decodeStep(packed.data() + in, &inCount, out + produced, &outCount,
                                                          workArea, in + offer == packed.size() ? 1 : 0);
        in += inCount;
        produced += outCount;
        // A step that moves neither input nor output would repeat forever, so it ends the loop
        // too; the caller sees this as a short count.
        if (done == 1 || (outCount == 0 && inCount == 0)) return produced;
    }
}

void BM_Method10Decode(benchmark::State& state) {
    const Content& c = contents()[static_cast<size_t>(state.range(0))];
    if (c.data.empty()) return state.SkipWithError("no such files on this machine");
    std::vector<uint8_t> work(decoderWorkAreaSize);
    // The extra 4,096 bytes keep a full step of output space available right up to the end of the
    // content.
    Bytes out(c.data.size() + 4096);
    for (auto _ : state) benchmark::DoNotOptimize(decodeAll(c.packed, work.data(), out.data(), out.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
    state.SetLabel(c.name);
    state.counters["packed_pct"] = 100.0 * static_cast<double>(c.packed.size()) / static_cast<double>(c.data.size());
}

// Each iteration times a whole process, its start and its file reading included. The rate counts
// unpacked bytes, as in BM_Method10Decode, so the two can be compared.
void BM_UncompressProcess(benchmark::State& state) {
    const Content& c = contents()[static_cast<size_t>(state.range(0))];
    if (c.lzwSize == 0) return state.SkipWithError("compress (Debian package ncompress) is missing");
    for (auto _ : state) runLzw(true, c.lzwFile, "/dev/null");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
    state.SetLabel(c.name);
    state.counters["packed_pct"] = 100.0 * static_cast<double>(c.lzwSize) / static_cast<double>(c.data.size());
}

void BM_Method10Encode(benchmark::State& state) {
    const Content& c = contents()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(encodeMethod10(c.data.data(), c.data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
    state.SetLabel(c.name);
}

// Takes the fastest run, since other activity on the machine can only lengthen a timing.
template <typename F>
double bestSeconds(F&& f, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Corpus {
    // The process number in the name keeps benchmark programs running at the same time out of each
    // other's files.
    fs::path dir = fs::temp_directory_path() / ("wlx-m10-bench-" + std::to_string(getpid()));
    std::vector<Content> all;

    Corpus() {
        fs::create_directories(dir);
        struct Source {
            const char* name;
            std::vector<std::string> roots;
            const char* suffix;
            size_t budget;
        };
        // The order fixes the indices 0 to 2 that the benchmarks receive as their range; a source
        // added here also needs the ranges at the end widened.
        const std::vector<Source> sources{
            {"text", {"/usr/share/common-licenses", "/usr/share/doc"}, "", 4u << 20},
            {"headers", {"/usr/include"}, ".h", 6u << 20},
            {"programs", {"/usr/bin"}, "", 6u << 20},
        };
        for (const auto& s : sources) {
            Content c;
            c.name = s.name;
            c.data = gather(s.roots, s.suffix, s.budget);
            c.packed = encodeMethod10(c.data.data(), c.data.size());
            c.plainFile = dir / (c.name + ".bin");
            c.lzwFile = dir / (c.name + ".bin.Z");
            // The stream is a temporary, closed at the end of this statement, so the content is
            // completely on disk before compress opens it.
            std::ofstream(c.plainFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
            // A failure is only reported: the method 10 benchmarks can still run without compress.
            if (runLzw(false, c.plainFile, c.lzwFile) != 0)
                std::fprintf(stderr, "compress failed or is missing (Debian package ncompress)\n");
            std::error_code ec;
            c.lzwSize = fs::file_size(c.lzwFile, ec);
            all.push_back(std::move(c));
        }
    }

    // The ratios, from best-of-five timings of the same content in this run,
    // printed once the benchmarks are over.
    ~Corpus() {
        std::printf("\nmethod 10 against compress\n%-10s %10s %12s %12s %10s %12s %12s %10s\n", "content", "bytes",
                    "m10 packed", "Z packed", "size m10/Z", "m10 MB/s", "uncomp MB/s", "speed x");
        std::vector<uint8_t> work(decoderWorkAreaSize);
        for (const Content& c : all) {
            if (c.data.empty() || c.lzwSize == 0) continue;
            Bytes out(c.data.size() + 4096);
            size_t produced = 0;
            // Only decoding is inside the timing; the comparison with the content follows once, on
            // the output of the last run.
            const double ours =
                bestSeconds([&] { produced = decodeAll(c.packed, work.data(), out.data(), out.size()); }, 5);
            const bool exact = produced == c.data.size() && std::equal(c.data.begin(), c.data.end(), out.begin());
            const double theirs = bestSeconds([&] { runLzw(true, c.lzwFile, "/dev/null"); }, 5);
            const double mb = static_cast<double>(c.data.size()) / 1e6;
            // A size ratio below 1 means method 10 packs smaller, while a speed above 1 means it
            // decodes faster: 0.02 s against 0.05 s prints 2.50.
            std::printf("%-10s %10zu %12zu %12zu %10.3f %12.1f %12.1f %10.2f%s\n", c.name.c_str(), c.data.size(),
                        c.packed.size(), c.lzwSize,
                        static_cast<double>(c.packed.size()) / static_cast<double>(c.lzwSize), mb / ours, mb / theirs,
                        theirs / ours, exact ? "" : "  (MISMATCH)");
        }
        std::error_code ec;
        // The error code form does not throw on a failed removal, which inside a destructor would
        // end the program.
        fs::remove_all(dir, ec);
    }
};

std::vector<Content>& contents() {
    static Corpus corpus;  // made on first use, so only when these benchmarks run
    return corpus.all;
}

}  // namespace

BENCHMARK(BM_Method10Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Real time is needed because the work is done in a child process, whose processor time is not
// charged to this one.
BENCHMARK(BM_UncompressProcess)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method10Encode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
