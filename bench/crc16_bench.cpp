// The CRC-16 forms against zlib's CRC-32 over the same pieces in the same
// run: pieces of 65,535 bytes, the most one call of the pump takes. Each
// form's throughput, and the time of each against the 128-bit fold's and
// against zlib's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "extract/crc16.h"

namespace {

using Form = uint16_t (*)(uint16_t, uint32_t, const uint8_t*);

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Crc16Forms(benchmark::State& state) {
    constexpr size_t piece = 65535, pieces = 64;
    std::vector<uint8_t> data(piece * pieces);
    std::mt19937 rng(5);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    struct Timed {
        const char* name;
        Form form;
        double time;
    };
    std::vector<Timed> forms = {{"sliced", crc16Sliced, 0}};
    if (crc16CanFold()) forms.push_back({"folded128", crc16Folded, 0});
    if (crc16CanFoldWide()) forms.push_back({"folded512", crc16FoldedWide, 0});
    double zlibTime = 0;
    uint32_t sink = 0;
    for (auto _ : state) {
        for (Timed& f : forms) {
            auto a = std::chrono::steady_clock::now();
            for (size_t i = 0; i < pieces; ++i) sink += f.form(0, piece, data.data() + i * piece);
            f.time += seconds(std::chrono::steady_clock::now() - a);
        }
        auto a = std::chrono::steady_clock::now();
        for (size_t i = 0; i < pieces; ++i) sink += static_cast<uint32_t>(crc32(0, data.data() + i * piece, piece));
        zlibTime += seconds(std::chrono::steady_clock::now() - a);
    }
    benchmark::DoNotOptimize(sink);
    const double mb = double(data.size()) * double(state.iterations()) / 1e6;
    state.counters["zlib_crc32_MBps"] = mb / zlibTime;
    for (const Timed& f : forms) {
        state.counters[std::string(f.name) + "_MBps"] = mb / f.time;
        state.counters[std::string(f.name) + "_over_zlib_crc32"] = f.time / zlibTime;  // time ratio: below 1 is faster
    }
    if (forms.size() == 3) state.counters["folded512_over_folded128"] = forms[2].time / forms[1].time;
}
BENCHMARK(BM_Crc16Forms)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
