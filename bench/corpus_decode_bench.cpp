// Decoder throughput on the side-by-side corpus (bench/run_bench.sh): every
// file of a corpus group decoded as its own stream, as an extraction does, by
// method 11, by method 10, by zlib's inflate of the file deflated at the
// default level (what unzip reads from a zip, and what gzip -6 writes) and by
// libdeflate's whole-buffer decompressor of the same deflated bytes.
// Registered only when WLX_BENCH_CORPUS names the corpus directory.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode/method10.h"
#include "decode/method11.h"
#include "decode/methods.h"
#include "encode/encode10.h"
#include "encode/encode11.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using DecodeStep = uint16_t (*)(const uint8_t*, uint16_t*, uint8_t*, uint16_t*, uint8_t*, uint16_t);
using DecodeInit = void (*)(uint8_t*);

struct File {
    Bytes raw, packed11, packed10, deflated;
};

struct Group {
    std::vector<File> files;
    size_t rawBytes = 0;
};

Bytes deflateRaw(const Bytes& raw) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

Group loadGroup(const fs::path& dir) {
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    Group g;
    for (const auto& p : paths) {
        std::ifstream f(p, std::ios::binary);
        File file;
        file.raw.assign(std::istreambuf_iterator<char>(f), {});
        file.packed11 = encodeMethod11(file.raw.data(), file.raw.size());
        file.packed10 = encodeMethod10(file.raw.data(), file.raw.size());
        file.deflated = deflateRaw(file.raw);
        g.rawBytes += file.raw.size();
        g.files.push_back(std::move(file));
    }
    return g;
}

// As the data pump drives a decoder: input in reads of up to 65,024 bytes,
// at most 4,096 bytes of output space per step, the output buffer flushed
// (here: reused from its start) when 500 bytes or fewer are left.
bool decodeLikeThePump(const File& f, const Bytes& packed, DecodeInit init, DecodeStep step, uint8_t* workArea,
                       Bytes& buffer, bool verify) {
    init(workArea);
    size_t inPos = 0, fill = 0, produced = 0;
    bool same = true;
    for (;;) {
        const size_t offer = std::min<size_t>(65024, packed.size() - inPos);
        size_t left = offer;
        const bool last = inPos + offer == packed.size();
        do {
            if (buffer.size() - fill <= 500) fill = 0;
            uint16_t in = uint16_t(left);
            uint16_t space = uint16_t(std::min<size_t>(4096, buffer.size() - fill));
            const uint16_t r = step(packed.data() + inPos, &in, buffer.data() + fill, &space, workArea, last);
            if (verify && (produced + space > f.raw.size() ||
                !std::equal(buffer.begin() + long(fill), buffer.begin() + long(fill + space),
                            f.raw.begin() + long(produced))))
                same = false;
            fill += space;
            produced += space;
            inPos += in;
            left -= in;
            if ((r & 0xFF) == 1) return same && (!verify || produced == f.raw.size());
        } while (left > 0);
    }
}

bool libdeflateFile(const File& f, libdeflate_decompressor* d, Bytes& out, bool verify) {
    size_t made = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(d, f.deflated.data(), f.deflated.size(), out.data(), out.size(), &made);
    return r == LIBDEFLATE_SUCCESS &&
           (!verify || (made == f.raw.size() && std::equal(f.raw.begin(), f.raw.end(), out.begin())));
}

bool inflateFile(const File& f, z_stream& z, Bytes& out, bool verify) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(f.deflated.data());
    z.avail_in = uInt(f.deflated.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    return r == Z_STREAM_END && (!verify || (z.total_out == f.raw.size() && std::equal(f.raw.begin(), f.raw.end(), out.begin())));
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The four decoders in turn in every round, so that the ratios are taken
// under the same conditions; the counters are the figures to report, each
// ratio of method 11 against libdeflate beside its aim.
constexpr double kMethod11OverLibdeflateAim = 1.20;
// Method 10's time at most this many times inflate's, on every group.
constexpr double kMethod10OverInflateAim = 1.80;

void BM_CorpusDecode(benchmark::State& state, const std::string& dir) {
    // Loaded on first use: the encoders' own tables are not ready while
    // benchmarks are being registered.
    static std::map<std::string, Group> loaded;
    if (!loaded.count(dir)) loaded.emplace(dir, loadGroup(dir));
    const Group* g = &loaded.at(dir);
    Bytes workArea(decoderWorkAreaSize), buffer(65024);
    size_t largest = 0;
    for (const File& f : g->files) largest = std::max(largest, f.raw.size());
    Bytes inflated(largest + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    libdeflate_decompressor* const ld = libdeflate_alloc_decompressor();
    // Every file is checked once, before the timed rounds.
    static std::map<std::string, bool> checked;
    if (!checked.count(dir)) {
        bool ok = true;
        for (const File& f : g->files) {
            ok &= decodeLikeThePump(f, f.packed11, Method11Decoder::decodeInit, Method11Decoder::decodeStep,
                                    workArea.data(), buffer, true);
            ok &= decodeLikeThePump(f, f.packed10, Method10Decoder::decodeInit, Method10Decoder::decodeStep,
                                    workArea.data(), buffer, true);
            ok &= inflateFile(f, z, inflated, true);
            ok &= libdeflateFile(f, ld, inflated, true);
        }
        checked[dir] = ok;
    }
    if (!checked[dir]) {
        inflateEnd(&z);
        libdeflate_free_decompressor(ld);
        state.SkipWithError("a decoded file differs from the original");
        return;
    }
    double t11 = 0, t10 = 0, tz = 0, tld = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (const File& f : g->files)
            decodeLikeThePump(f, f.packed11, Method11Decoder::decodeInit, Method11Decoder::decodeStep,
                              workArea.data(), buffer, false);
        auto b = std::chrono::steady_clock::now();
        for (const File& f : g->files)
            decodeLikeThePump(f, f.packed10, Method10Decoder::decodeInit, Method10Decoder::decodeStep,
                              workArea.data(), buffer, false);
        auto c = std::chrono::steady_clock::now();
        for (const File& f : g->files) inflateFile(f, z, inflated, false);
        auto e = std::chrono::steady_clock::now();
        for (const File& f : g->files) libdeflateFile(f, ld, inflated, false);
        auto l = std::chrono::steady_clock::now();
        t11 += seconds(b - a);
        t10 += seconds(c - b);
        tz += seconds(e - c);
        tld += seconds(l - e);
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(ld);
    const double mb = double(g->rawBytes) * double(state.iterations()) / 1e6;
    state.counters["MB"] = double(g->rawBytes) / 1e6;
    state.counters["m11_MBps"] = mb / t11;
    state.counters["m10_MBps"] = mb / t10;
    state.counters["inflate_MBps"] = mb / tz;
    state.counters["libdeflate_MBps"] = mb / tld;
    state.counters["m11_over_inflate"] = t11 / tz;  // time ratio: below 1 is faster
    state.counters["m10_over_inflate"] = t10 / tz;
    state.counters["m10_over_inflate_aim"] = kMethod10OverInflateAim;
    state.counters["m11_over_libdeflate"] = t11 / tld;
    state.counters["m11_over_libdeflate_aim"] = kMethod11OverLibdeflateAim;
}

const int registered = [] {
    const char* dir = std::getenv("WLX_BENCH_CORPUS");
    if (dir == nullptr || *dir == 0) return 0;
    std::vector<fs::path> groups;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory()) groups.push_back(e.path());
    std::sort(groups.begin(), groups.end());
    for (const auto& p : groups) {
        benchmark::RegisterBenchmark(("CorpusDecode/" + p.filename().string()).c_str(), BM_CorpusDecode, p.string())
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return 0;
}();

}  // namespace
