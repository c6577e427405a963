/*
 * Keeps one status line on standard error, erasing and redrawing it in place. startProgress sets
 * the state the other two calls share, and endProgress must run before other messages, or they
 * would land behind the counts.
 */
#include "pack/progress_line.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr auto firstShown = std::chrono::milliseconds(500);
constexpr auto redrawn = std::chrono::milliseconds(100);

double megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

ProgressLine startProgress(bool quiet) {
    ProgressLine line;
    line.enabled = !quiet && isatty(STDERR_FILENO);
    line.start = line.last = std::chrono::steady_clock::now();
    return line;
}

void showProgress(ProgressLine& line, const PipelineProgress& p) {
    if (!line.enabled) return;
    auto now = std::chrono::steady_clock::now();
    // The first draw waits 500 ms from the start, later ones 100 ms from the last draw, so
    // `seconds` below is at least 0.5 and the rate never divides by zero.
    if (now - line.start < firstShown || (line.shown && now - line.last < redrawn)) return;
    line.last = now;
    line.shown = true;
    double seconds = std::chrono::duration<double>(now - line.start).count();
    std::fprintf(stderr, "\r\033[Kpacking %zu/%zu entries, %.1f of %.1f MB, %.1f MB/s", p.entriesDone, p.entryCount,
                 megabytes(p.bytesDone), megabytes(p.bytesTotal), megabytes(p.bytesDone) / seconds);
    std::fflush(stderr);
}

void endProgress(ProgressLine& line) {
    if (!line.shown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    line.shown = false;
}
