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
        row("create, default, vs zip -9 -r", *r[:3], r[3:], 0.50)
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

    print(f"Packing: {datetime.date.today().isoformat()}; machine: {machine()}; "
          f"{args.runs} alternating runs per timing; load average at the end "
          f"{os.getloadavg()[0]:.1f}.\n")
    print("| measure | ours | theirs | ratio (spread) | aim | |")
    print("|---|---:|---:|---:|---:|---|")
    for r in rows:
        print(r)


if __name__ == "__main__":
    main()
