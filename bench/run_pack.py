#!/usr/bin/env python3
"""Packing, side by side: wlxpack create against zip -9 -r (and tar -czf,
tar with pigz, where the machine has them) on the same trees, whole
processes, paired runs in alternating order, printed as one Markdown table
of ratios (ours / theirs; below 1 is better).

usage: run_pack.py --wlxpack PATH --tree NAME=DIR... [--runs N] --work DIR
"""
import argparse
import datetime
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_extract import paired  # noqa: E402  alternating pairs, as the extraction timings

DEVNULL = subprocess.DEVNULL


def timed(argv, cwd, output):
    """Seconds for one run of argv in cwd, `output` removed first."""
    if os.path.exists(output):
        os.unlink(output)
    start = time.perf_counter()
    r = subprocess.run(argv, cwd=cwd, stdin=DEVNULL, stdout=DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    # wlxpack's status 1 (a file skipped) still writes the archive.
    if r.returncode not in (0, 1) or not os.path.exists(output):
        raise SystemExit(f"{' '.join(argv)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')}")
    return elapsed


def peak_kib(argv, cwd):
    """The peak resident memory of one run of argv, in KiB."""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=DEVNULL, stdout=DEVNULL, stderr=DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)}: exit {os.waitstatus_to_exitcode(status)}")
    return usage.ru_maxrss


def memory_rows(args, rows):
    """Peak memory of packing one large text file, default threads and -T 1."""
    work = os.path.join(args.work, "MEMORY")
    os.makedirs(work, exist_ok=True)
    big = os.path.join(work, "big.txt")
    if not os.path.exists(big) or os.path.getsize(big) < args.memory_mb << 20:
        rng = random.Random(1)
        words = ["archive", "entry", "header", "the", "of", "packed", "data", "stored", "path", "comment",
                 "DOS", "a", "name", "tree", "block", "memory", "thread", "writer", "window", "code"]
        chunk = " ".join(rng.choice(words) + str(rng.randrange(1000)) for _ in range(400000)).encode()
        with open(big, "wb") as f:
            written = 0
            while written < args.memory_mb << 20:
                f.write(chunk)
                written += len(chunk)
    out = os.path.join(work, "big.arc")
    rows.append(f"| **MEMORY**: one text file of {os.path.getsize(big) / 1e6:,.0f} MB | | | | | |")
    for label, options, aim in (("default threads", [], 256), ("-T 1", ["-T", "1"], 80)):
        kib = peak_kib([args.wlxpack, "create", "-q", "--archive-only", *options, out, big], work)
        mb = kib * 1024 / 1e6
        rows.append(f"| peak memory, {label} | {mb:.0f} MB | | | ≤ {aim} MB | {'met' if mb <= aim else 'missed'} |")


def machine():
    cpus = os.cpu_count()
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpus} CPUs, {model}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wlxpack", required=True)
    ap.add_argument("--tree", action="append", required=True, help="NAME=DIR")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", required=True)
    ap.add_argument("--memory-mb", type=int, default=1024,
                    help="size of the text file whose packing memory is measured (0: none)")
    args = ap.parse_args()
    args.wlxpack = os.path.abspath(args.wlxpack)

    have_pigz = shutil.which("pigz") is not None
    rows = []

    def row(measure, ours, theirs, ratio, spread=None, aim=None, unit="ms"):
        if unit == "ms":
            o, t = f"{ours * 1000:.0f} ms", f"{theirs * 1000:.0f} ms"
        else:
            o, t = f"{ours:,} B", f"{theirs:,} B"
        # Sizes to three places: an aim is often met or missed in the third.
        r = (f"{ratio:.2f}" if unit == "ms" else f"{ratio:.3f}") + (f" ({spread[0]:.2f}–{spread[1]:.2f})" if spread else "")
        verdict = "" if aim is None else ("met" if ratio <= aim else "missed")
        rows.append(f"| {measure} | {o} | {t} | {r} | {'' if aim is None else f'≤ {aim:.2f}'} | {verdict} |")

    for given in args.tree:
        name, tree = given.split("=", 1)
        tree = os.path.abspath(tree)
        files = sum(len(f) for _, _, f in os.walk(tree))
        size = sum(os.path.getsize(os.path.join(d, n)) for d, _, f in os.walk(tree) for n in f)
        print(f"{name}: {files} files, {size:,} bytes ...", file=sys.stderr, flush=True)
        out = os.path.join(args.work, name)
        os.makedirs(out, exist_ok=True)
        ours = os.path.join(out, "ours.arc")
        zip9 = os.path.join(out, "theirs.zip")
        tgz = os.path.join(out, "theirs.tgz")
        pgz = os.path.join(out, "pigz.tgz")

        def create(*options):
            argv = [args.wlxpack, "create", "-q", "-r", "--paths", "--archive-only", *options, ours, "."]
            return lambda: timed(argv, tree, ours)

        zip_run = lambda: timed(["zip", "-q", "-9", "-r", zip9, "."], tree, zip9)
        tar_run = lambda: timed(["tar", "-czf", tgz, "."], tree, tgz)
        pigz_run = lambda: timed(["tar", "-I", "pigz", "-cf", pgz, "."], tree, pgz)

        r = paired(args.runs, create(), zip_run)
        rows.append(f"| **{name}**: {files:,} files, {size / 1e6:.1f} MB | | | | | |")
        # Many tiny files are where a convoy of the threads would show.
        row("create, default, vs zip -9 -r", *r[:3], r[3:], 0.35 if name == "TINY" else 0.50)
        default_ratio = r[2]
        # The -T curve: the default must be no slower than any fewer threads.
        curve = []
        for n in (2, 4, 8):
            if n < (os.cpu_count() or 1):
                c = paired(args.runs, create("-T", str(n)), zip_run)
                curve.append((n, c[2]))
                row(f"create -T {n} vs zip -9 -r", *c[:3], c[3:])
        if curve:
            slowest = max(ratio for _, ratio in curve)
            fastest = min(ratio for _, ratio in curve)
            verdict = "met" if default_ratio <= fastest * 1.05 else "missed"
            rows.append(f"| default vs the fastest fewer threads (-T {min(curve, key=lambda c: c[1])[0]}) | | | "
                        f"{default_ratio / fastest:.2f} (-T curve {fastest:.2f}–{slowest:.2f}) | ≤ 1.00 (within noise) | {verdict} |")
        default_size = os.path.getsize(ours)
        zip_size = os.path.getsize(zip9)
        r = paired(args.runs, create("-T", "1"), zip_run)
        row("create -T 1 vs zip -9 -r", *r[:3], r[3:], 1.00)
        row("size, default (auto) vs zip -9", default_size, zip_size, default_size / zip_size, None,
            1.10 if name == "SRC" else 1.12 if name == "CORPUS" else None, "B")
        create("-9")()
        best_size = os.path.getsize(ours)
        row("size, -9 vs zip -9", best_size, zip_size, best_size / zip_size, None,
            1.08 if name == "CORPUS" else None, "B")
        create("--dos-only")()
        dos_size = os.path.getsize(ours)
        row("size, default --dos-only vs zip -9", dos_size, zip_size, dos_size / zip_size, None, None, "B")
        create("-9", "--dos-only")()
        dos_best = os.path.getsize(ours)
        row("size, -9 --dos-only vs zip -9", dos_best, zip_size, dos_best / zip_size, None, None, "B")
        r = paired(args.runs, create(), tar_run)
        row("create, default, vs tar -czf", *r[:3], r[3:])
        row("size, default vs tar -czf", default_size, os.path.getsize(tgz), default_size / os.path.getsize(tgz),
            None, None, "B")
        if have_pigz:
            r = paired(args.runs, create(), pigz_run)
            row("create, default, vs tar with pigz", *r[:3], r[3:])
            row("size, default vs tar with pigz", default_size, os.path.getsize(pgz),
                default_size / os.path.getsize(pgz), None, None, "B")

    if args.memory_mb:
        memory_rows(args, rows)

    print(f"Packing: {datetime.date.today().isoformat()}; machine: {machine()}; "
          f"{args.runs} alternating runs per timing; load average at the end "
          f"{os.getloadavg()[0]:.1f}.\n")
    print("| measure | ours | theirs | ratio (spread) | aim | |")
    print("|---|---:|---:|---:|---:|---|")
    for r in rows:
        print(r)


if __name__ == "__main__":
    main()
