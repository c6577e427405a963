// Method 11 against zlib on the same content of this machine, in one run:
// decode throughput against inflate (and libdeflate's decompressor) of the
// content deflated at level 9, and
// packed size against gzip -9 (zlib level 9 with gzip framing, no file name),
// and, to show what the 8,192-byte history costs, against zlib level 9 with a
// window of the same size. "licences" repeats whole texts further apart than
// 8,192 bytes; "GPL-3" and "changelogs" are text without such repeats.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode/method11.h"
#include "decode/methods.h"
#include "encode/encode11.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The whole file is read before it is cut to `limit`, so the limit bounds the result and not the
// memory used. A file that cannot be opened gives an empty result.
Bytes readFile(const fs::path& path, size_t limit = SIZE_MAX) {
    std::ifstream f(path, std::ios::binary);
    Bytes b(std::istreambuf_iterator<char>(f), {});
    if (b.size() > limit) b.resize(limit);
    return b;
}

// Regular files of a directory in name order, concatenated up to `limit`.
Bytes concatenate(const fs::path& dir, const std::string& suffix, size_t limit) {
    std::vector<fs::path> paths;
    std::error_code ec;
    // With `ec`, a directory that cannot be opened gives an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().string().ends_with(suffix)) paths.push_back(e.path());
    // Directory iteration has no defined order. Sorting keeps the text, and what the limit cuts
    // off, the same from run to run.
    std::sort(paths.begin(), paths.end());
    Bytes all;
    for (const auto& p : paths) {
        const Bytes b = readFile(p);
        all.insert(all.end(), b.begin(), b.end());
        // The check follows the append, so the last file may overshoot; the resize below trims the
        // excess.
        if (all.size() >= limit) break;
    }
    if (all.size() > limit) all.resize(limit);
    return all;
}

// Unpacked changelogs of the installed packages, in path order.
Bytes changelogs(size_t limit) {
    std::vector<fs::path> paths;
    std::error_code ec;
    // Stepping with `increment(ec)` rather than `++` reports a failure through `ec`, and the
    // iterator then becomes the end iterator, which stops the walk.
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().starts_with("changelog") &&
            it->path().extension() == ".gz")
            paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    Bytes all;
    for (const auto& p : paths) {
        gzFile f = gzopen(p.c_str(), "rb");
        if (f == nullptr) continue;
        uint8_t buf[65536];
        // gzread returns 0 at the end and -1 on an error. Either ends this file, and what was
        // unpacked so far is kept.
        for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) all.insert(all.end(), buf, buf + n);
        gzclose(f);
        if (all.size() >= limit) break;
    }
    if (all.size() > limit) all.resize(limit);
    return all;
}

// One prepared input. The gzip and small-window variants are kept as sizes only, since no
// benchmark decodes them.
struct Content {
    Bytes raw, packed11, deflated9;
    size_t gzip9 = 0;
    size_t deflate8k = 0;  // zlib level 9 with a window as small as method 11's
};

// `windowBits` picks both window and framing: 15 is a 32 KiB window with zlib framing, 15 + 16 the
// same window with a gzip header and trailer, and 13 a window of 2^13 = 8,192 bytes.
Bytes deflateLevel9(const Bytes& raw, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after deflateInit2 because it depends on the settings. A buffer of
    // that size lets a single call with Z_FINISH take the whole input.
    Bytes out(deflateBound(&z, uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds an input on first use and serves it from the cache afterwards, so the benchmarks of one
// name share the same bytes and pack them once. The returned reference stays valid as other names
// are added, because a std::map does not move its elements. A name that matches no case gives
// empty content.
const Content& content(const std::string& name) {
    static std::map<std::string, Content> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    Content c;
    if (name == "licences") c.raw = concatenate("/usr/share/common-licenses", "", 4u << 20);
    if (name == "GPL-3") c.raw = readFile("/usr/share/common-licenses/GPL-3");
    if (name == "changelogs") c.raw = changelogs(4u << 20);
    if (name == "source") c.raw = concatenate("/usr/include", ".h", 4u << 20);
    if (name == "binary") c.raw = readFile("/usr/bin/cmake", 4u << 20);
    c.packed11 = encodeMethod11(c.raw.data(), c.raw.size());
    c.deflated9 = deflateLevel9(c.raw, 15);
    c.gzip9 = deflateLevel9(c.raw, 15 + 16).size();
    c.deflate8k = deflateLevel9(c.raw, 13).size();
    return cache.emplace(name, std::move(c)).first->second;
}

// Decodes as the data pump does: input in reads of up to 65,024 bytes, at
// most 4,096 bytes of output space per step.
size_t decodeMethod11(const Bytes& packed, Bytes& out, uint8_t* workArea) {
    // The work area is reused from one iteration to the next, so each pass has to start by
    // initialising it.
    Method11Decoder::decodeInit(workArea);
    size_t inPos = 0, outPos = 0;
    for (;;) {
        // The cap keeps the count within the 16 bits that decodeStep takes. With 100,000 packed
        // bytes, the first offer is 65,024 and `last` is false; once those are consumed, the offer
        // is 34,976 and `last` is true.
        const size_t offer = std::min<size_t>(65024, packed.size() - inPos);
        uint16_t in = uint16_t(offer);
        const uint16_t space = uint16_t(std::min<size_t>(4096, out.size() - outPos));
        uint16_t produced = space;
        const bool last = inPos + offer == packed.size();
        const uint16_t r =
            Method11Decoder::decodeStep(packed.data() + inPos, &in, out.data() + outPos, &produced, workArea, last);
        // `in` and `produced` went in as limits and come back as the amounts used. Input that was
        // not consumed is offered again in the next step.
        inPos += in;
        outPos += produced;
        // Besides the decoder's own end signal, a nearly full buffer ends the loop. Callers
        // allocate 4,096 bytes beyond the raw size, so after 4,000 bytes of a 4,000-byte input
        // there are still 4,096 free and this limit does not cut a good stream short.
        if (r == 1 || space < 256) return outPos;
    }
}

size_t inflateAll(const Bytes& packed, Bytes& out) {
    // `size` goes in as the capacity and comes out as the number of bytes written.
    uLongf size = uLongf(out.size());
    uncompress(out.data(), &size, packed.data(), uLong(packed.size()));
    return size;
}

size_t libdeflateAll(libdeflate_decompressor* d, const Bytes& packed, Bytes& out) {
    size_t made = 0;
    libdeflate_zlib_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &made);
    return made;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Method11Decode(benchmark::State& state, const std::string& name) {
    // Fetched before the timed loop, so that reading and packing are not measured.
    const Content& c = content(name);
    Bytes out(c.raw.size() + 4096), workArea(decoderWorkAreaSize);
    for (auto _ : state) benchmark::DoNotOptimize(decodeMethod11(c.packed11, out, workArea.data()));
    // Only the raw length is compared, because `out` is longer. The check sees the last
    // iteration's output and stays outside the timing.
    if (!std::equal(c.raw.begin(), c.raw.end(), out.begin())) state.SkipWithError("round trip failed");
    // Throughput counts unpacked bytes, here and for zlib, so the rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

void BM_ZlibInflate(benchmark::State& state, const std::string& name) {
    const Content& c = content(name);
    Bytes out(c.raw.size());
    for (auto _ : state) benchmark::DoNotOptimize(inflateAll(c.deflated9, out));
    if (out != c.raw) state.SkipWithError("round trip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

void BM_Method11Encode(benchmark::State& state, const std::string& name) {
    const Content& c = content(name);
    for (auto _ : state) benchmark::DoNotOptimize(encodeMethod11(c.raw.data(), c.raw.size()).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

// Both decoders in turn in every iteration, so that the ratio is taken under
// the same conditions; the counters are the figures to report.
void BM_Method11VsZlib(benchmark::State& state, const std::string& name) {
    const Content& c = content(name);
    Bytes out(c.raw.size() + 4096), workArea(decoderWorkAreaSize);
    // Allocated once, so that the measured time is decompression alone.
    libdeflate_decompressor* const ld = libdeflate_alloc_decompressor();
    double t11 = 0, tz = 0, tld = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodeMethod11(c.packed11, out, workArea.data()));
        auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(inflateAll(c.deflated9, out));
        auto e = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(libdeflateAll(ld, c.deflated9, out));
        auto l = std::chrono::steady_clock::now();
        // Each clock reading ends one interval and starts the next, so four readings time three
        // decoders.
        t11 += seconds(b - a);
        tz += seconds(e - b);
        tld += seconds(l - e);
    }
    libdeflate_free_decompressor(ld);
    const double mb = double(c.raw.size()) * double(state.iterations()) / 1e6;
    state.counters["input_MB"] = double(c.raw.size()) / 1e6;
    state.counters["m11_MBps"] = mb / t11;
    state.counters["inflate_MBps"] = mb / tz;
    // Times are divided the other way round from rates: 2 s for inflate against 1 s for method 11
    // gives 2, so above 1 means method 11 is faster.
    state.counters["speed_m11/inflate"] = tz / t11;
    state.counters["libdeflate_MBps"] = mb / tld;
    state.counters["speed_m11/libdeflate"] = tld / t11;
    state.counters["m11_bytes"] = double(c.packed11.size());
    state.counters["gzip9_bytes"] = double(c.gzip9);
    // For the size ratios, below 1 means method 11 packs smaller.
    state.counters["size_m11/gzip9"] = double(c.packed11.size()) / double(c.gzip9);
    state.counters["size_m11/deflate8k"] = double(c.packed11.size()) / double(c.deflate8k);
}

// Initialising this constant runs the lambda, which registers four benchmarks for each input. The
// names must match those tested in content().
const int registered = [] {
    for (const char* name : {"GPL-3", "changelogs", "licences", "source", "binary"}) {
        benchmark::RegisterBenchmark((std::string("Method11Decode/") + name).c_str(), BM_Method11Decode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ZlibInflate/") + name).c_str(), BM_ZlibInflate, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Method11Encode/") + name).c_str(), BM_Method11Encode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Method11VsZlib/") + name).c_str(), BM_Method11VsZlib, name)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
