#!/usr/bin/env python3
"""Side-by-side timings of our self-extractor and the tools users would pick
instead, on one corpus, printed as a Markdown table of ratios (ours / theirs).

Every timing is a whole process (or, for `compress -d -r`, the one process
that does the work), into a fresh directory, with the corpus and the archives
in the page cache. Each pair runs alternately (ours first, then theirs first)
and is reported as the ratio of the medians, with the lowest and highest
ratio of one round as the spread. Every extraction is compared with the
corpus byte for byte once.

With --trees, three trees of their own (a few thousand source files,
thousands of tiny files in a few dozen folders, four large files), each from
archives as `wlxpack create` makes them by default (host records): method 11
against unzip, stored against `cp -r`, method 10 against `tar -xZf` of a
.tar.Z, each beside its aim; `wlxpack extract` against the self-extractor;
the peak memory of every extraction; and with --baseline (the stub of an
earlier build) every method on one core (`taskset -c 0`) against it. The
table's head gives the cores and the load at the start and at the end.

usage: run_extract.py --build DIR --work DIR [--corpus DIR] [--runs N] [--trees DIR] [--baseline STUB]
"""
import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import time

DEVNULL = subprocess.DEVNULL


def peak_rss(argv, cwd):
    """The peak resident memory of one process, in KiB, as /usr/bin/time
    reports it (a child of this interpreter would inherit its size until the
    exec)."""
    out = os.path.join(cwd, "..", "rss.txt")
    run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, cwd=cwd)
    with open(out) as f:
        return int(f.read().split()[-1])


def run(argv, cwd=None, stdout=DEVNULL, statuses=(0,)):
    """Runs one process; returns (seconds, max RSS in KiB, exit status).
    Any status but those given ends the benchmark."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdin=DEVNULL, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if p.returncode not in statuses:
        raise SystemExit(f"{' '.join(argv)}: exit {p.returncode}\n{err}")
    return elapsed, usage.ru_maxrss, p.returncode


class Work:
    def __init__(self, root):
        self.root = root
        self.n = 0

    def fresh(self):
        self.n += 1
        d = os.path.join(self.root, f"out{self.n}")
        os.mkdir(d)
        return d


def same_tree(a, b):
    r = subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise SystemExit(f"extraction differs from the corpus:\n{r.stdout.decode()[:2000]}")


def paired(runs, ours, theirs):
    """ours/theirs: callables returning seconds. Returns (ours median,
    theirs median, ratio of medians, lowest and highest round ratio)."""
    a, b = [], []
    for i in range(runs):
        if i % 2 == 0:
            a.append(ours())
            b.append(theirs())
        else:
            b.append(theirs())
            a.append(ours())
    ma, mb = statistics.median(a), statistics.median(b)
    rounds = [x / y for x, y in zip(a, b)]
    return ma, mb, ma / mb, min(rounds), max(rounds)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", help="the corpus (none: the trees alone)")
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--pack-runs", type=int, default=3)
    ap.add_argument("--wlxpack", help="the packer to use (default: the build's)")
    ap.add_argument("--decode-json", action="append", default=[],
                    help="Google Benchmark JSON of the CorpusDecode benchmarks (once per corpus)")
    ap.add_argument("--trees", help="the per-tree inputs of bench/trees.sh")
    ap.add_argument("--baseline", help="an earlier build's run/wlx: the trees on one core against it")
    args = ap.parse_args()
    corpus = os.path.abspath(args.corpus) if args.corpus else None
    work = Work(os.path.abspath(args.work))
    stub = os.path.abspath(os.path.join(args.build, "run", "wlx"))
    wlxpack = os.path.abspath(args.wlxpack or os.path.join(args.build, "pack", "wlxpack"))
    groups = sorted(os.listdir(corpus)) if corpus else []
    art = os.path.join(work.root, "art")
    os.makedirs(art, exist_ok=True)
    rows = []
    at_start = machine_line()

    def row(what, ours, theirs, ratio, spread, aim, unit="ms"):
        met = "" if aim is None else ("met" if ratio <= aim else "missed")
        fmt = (lambda v: f"{v * 1000:.1f} ms") if unit == "ms" else (lambda v: f"{v:,.0f} {unit}")
        sp = "" if spread is None else f" ({spread[0]:.2f}–{spread[1]:.2f})"
        rows.append((what, fmt(ours), fmt(theirs), f"{ratio:.2f}{sp}", "" if aim is None else f"≤ {aim:.2f}", met))
        print(f"  {what}: {ratio:.2f}{sp}", file=sys.stderr, flush=True)

    corpus_files = corpus_bytes = 0
    if corpus:
        corpus_bytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(corpus) for f in fs)
        corpus_files = sum(len(fs) for _, _, fs in os.walk(corpus))

        # --- our self-extractors, one per method -------------------------------
        # The extractions read archives without host records (--dos-only): the
        # format as a DOS extractor sees it, which the aims are set for; the
        # trees below show what the records' checks add.
        def make_sfx(method, name, dos_only=False):
            out = os.path.join(art, name)
            if os.path.exists(out):
                os.unlink(out)
            argv = [wlxpack, "create", "-q", "-r", "--paths", "--method", method] + (["--dos-only"] if dos_only else [])
            secs, _, _ = run(argv + ["--stub", stub, out, "."], cwd=corpus)
            return out, secs

        print("packing ...", file=sys.stderr, flush=True)
        sfx = {}
        for method in ("11", "10", "2"):
            sfx[method], _ = make_sfx(method, f"X{method}.EXE", dos_only=True)
        stub_bytes = os.path.getsize(stub)

        # --- theirs --------------------------------------------------------------
        zip_default = os.path.join(art, "c.zip")
        zip9 = os.path.join(art, "c9.zip")
        tgz = os.path.join(art, "c.tar.gz")
        for p in (zip_default, zip9, tgz):
            if os.path.exists(p):
                os.unlink(p)
        run(["zip", "-q", "-r", zip_default] + groups, cwd=corpus)
        run(["tar", "-czf", tgz] + groups, cwd=corpus)
        # The zip's own self-extractor, where the machine has its stub.
        zip_sfx = None
        if shutil.which("unzipsfx"):
            zip_sfx = os.path.join(art, "c.sfx")
            with open(zip_sfx, "wb") as out, open(shutil.which("unzipsfx"), "rb") as a, open(zip_default, "rb") as b:
                shutil.copyfileobj(a, out)
                shutil.copyfileobj(b, out)
            os.chmod(zip_sfx, 0o755)
            subprocess.run(["zip", "-A", zip_sfx], stdout=DEVNULL, stderr=DEVNULL, check=True)
        ztree = os.path.join(art, "ztree")
        shutil.rmtree(ztree, ignore_errors=True)
        shutil.copytree(corpus, ztree)
        # compress leaves a file alone when coding would not shrink it; that file
        # is then just present in the tree, as for its users.
        subprocess.run(["compress", "-r", "-f", ztree], stdout=DEVNULL, stderr=DEVNULL)
        uncompress = shutil.which("uncompress.real") or "compress"
        uncompress_argv = [uncompress] + ([] if uncompress.endswith(".real") else ["-d"])

        # --- extraction ----------------------------------------------------------
        checked = set()

        def ours_extract(method):
            def go():
                d = work.fresh()
                secs, _, _ = run([sfx[method], "/P", "/N"], cwd=d)
                if method not in checked:
                    same_tree(corpus, d)
                    checked.add(method)
                shutil.rmtree(d)
                return secs
            return go

        def theirs_extract(argv_for, key, prepare=None):
            def go():
                d = work.fresh()
                if prepare:
                    prepare(d)
                secs, _, _ = run(argv_for(d), cwd=d)
                if key not in checked:
                    same_tree(corpus, d)
                    checked.add(key)
                shutil.rmtree(d)
                return secs
            return go

        print("extraction ...", file=sys.stderr, flush=True)
        r = paired(args.runs, ours_extract("11"), theirs_extract(lambda d: ["unzip", "-o", zip_default], "unzip"))
        row("extract, method 11 vs unzip", *r[:2], r[2], r[3:], 1.0)
        r = paired(args.runs, ours_extract("11"), theirs_extract(lambda d: ["tar", "-xzf", tgz], "tar"))
        row("extract, method 11 vs tar -xzf", *r[:2], r[2], r[3:], None)
        if zip_sfx:
            r = paired(args.runs, ours_extract("11"), theirs_extract(lambda d: [zip_sfx], "unzipsfx"))
            row("extract, method 11 vs unzipsfx", *r[:2], r[2], r[3:], None)

        def copy_ztree(d):
            for g in groups:
                shutil.copytree(os.path.join(ztree, g), os.path.join(d, g))

        r = paired(args.runs, ours_extract("10"),
                   theirs_extract(lambda d: uncompress_argv + ["-r", "-f"] + groups, "uncompress", copy_ztree))
        row("extract, method 10 vs uncompress", *r[:2], r[2], r[3:], 1.0)
        r = paired(args.runs, ours_extract("2"),
                   theirs_extract(lambda d: ["cp", "-r"] + [os.path.join(corpus, g) for g in groups] + [d], "cp"))
        row("extract, stored vs cp -r", *r[:2], r[2], r[3:], 1.2)

        # --- packing -------------------------------------------------------------
        print("packing, timed ...", file=sys.stderr, flush=True)
        auto_out = {}

        def ours_pack():
            out, secs = make_sfx("auto", "XAUTO.EXE")
            auto_out["path"] = out
            return secs

        def zip9_pack():
            if os.path.exists(zip9):
                os.unlink(zip9)
            return run(["zip", "-q", "-9", "-r", zip9] + groups, cwd=corpus)[0]

        def tgz_pack():
            if os.path.exists(tgz):
                os.unlink(tgz)
            return run(["tar", "-czf", tgz] + groups, cwd=corpus)[0]

        r = paired(args.pack_runs, ours_pack, zip9_pack)
        row("pack time, auto vs zip -9", *r[:2], r[2], r[3:], None)
        r = paired(args.pack_runs, ours_pack, tgz_pack)
        row("pack time, auto vs tar -czf", *r[:2], r[2], r[3:], None)
        auto_bytes = os.path.getsize(auto_out["path"]) - stub_bytes
        row("packed size, auto vs zip -9", auto_bytes, os.path.getsize(zip9), auto_bytes / os.path.getsize(zip9),
            None, 1.10, "B")
        row("packed size, auto vs tar -czf", auto_bytes, os.path.getsize(tgz), auto_bytes / os.path.getsize(tgz),
            None, None, "B")
        for method in ("11", "10"):
            b = os.path.getsize(sfx[method]) - stub_bytes
            row(f"packed size, method {method} vs zip -9", b, os.path.getsize(zip9), b / os.path.getsize(zip9),
                None, None, "B")

        # --- memory and stub size ------------------------------------------------
        print("memory ...", file=sys.stderr, flush=True)
        rss = {}
        for key, argv in (("11", [sfx["11"], "/P", "/N"]), ("10", [sfx["10"], "/P", "/N"]),
                          ("2", [sfx["2"], "/P", "/N"]), ("unzip", ["unzip", "-o", zip_default])) + \
                ((("unzipsfx", [zip_sfx]),) if zip_sfx else ()):
            d = work.fresh()
            rss[key] = peak_rss(argv, d)
            shutil.rmtree(d)
        for key in ("11", "10", "2"):
            name = "stored" if key == "2" else f"method {key}"
            row(f"peak memory, {name} vs unzip", rss[key], rss["unzip"], rss[key] / rss["unzip"], None, None, "KiB")
        if zip_sfx:
            row("peak memory, method 11 vs unzipsfx", rss["11"], rss["unzipsfx"], rss["11"] / rss["unzipsfx"], None,
                None, "KiB")
        worst = max(rss["11"], rss["10"], rss["2"])
        row("peak memory, worst method vs 4 MiB", worst, 4096, worst / 4096, None, 1.0, "KiB")

        def stripped_size(path):
            s = os.path.join(art, "stripped")
            subprocess.run(["strip", "-o", s, path], check=True)
            n = os.path.getsize(s)
            os.unlink(s)
            return n

        ours_stub = stripped_size(stub)
        for name in ("unzipsfx", "unzip"):
            path = shutil.which(name)
            if path:
                theirs_stub = stripped_size(path)
                row(f"stub size, stripped, vs {name}", ours_stub, theirs_stub, ours_stub / theirs_stub, None, None, "B")
        row("stub size, stripped, vs 96 KiB", ours_stub, 98304, ours_stub / 98304, None, 1.0, "B")

        # --- resynchronisation ---------------------------------------------------
        print("resynchronisation ...", file=sys.stderr, flush=True)
        damaged, garbage_path, garbage_len = make_damaged(art, wlxpack, stub)
        expect = f"Skipped {garbage_len} bytes.".encode()

        def ours_resync():
            d = work.fresh()
            outfile = os.path.join(work.root, "resync.out")
            with open(outfile, "wb") as f:
                # The skipped stretch is reported with status 1.
                secs = run([damaged, "/N"], cwd=d, stdout=f, statuses=(0, 1))[0]
            with open(outfile, "rb") as f:
                if expect not in f.read():
                    raise SystemExit("resynchronisation: the skip report is missing")
            if not os.path.exists(os.path.join(d, "TWO.TXT")):
                raise SystemExit("resynchronisation: the entry behind the damage was not extracted")
            shutil.rmtree(d)
            return secs

        r = paired(args.runs, ours_resync, lambda: run(["sha256sum", garbage_path])[0])
        row("resync over 10 MiB vs sha256sum", *r[:2], r[2], r[3:], 5.0)

    # --- the trees, each with its aims ----------------------------------------
    tree_notes = []
    if args.trees:
        tree_notes = tree_rows(os.path.abspath(args.trees), work, art, wlxpack, stub, args.runs, row,
                               os.path.abspath(args.baseline) if args.baseline else None)

    # --- decoder throughput, in-process ---------------------------------------
    # Time ratios against inflate: method 11 at most 1.00, method 10 at most
    # the aim the benchmark states beside its figure (1.80) on every group.
    import json
    for path in args.decode_json:
        with open(path) as f:
            results = [b for b in json.load(f)["benchmarks"] if b["name"].startswith("CorpusDecode/")]
        for method, key in (("11", "m11"), ("10", "m10")):
            for b in results:
                group = b["name"].split("/")[1]
                ratio = b[key + "_over_inflate"]
                aim = b.get(key + "_over_inflate_aim", 1.0)
                rows.append((f"decode MB/s, method {method} vs inflate, {group}", f"{b[key + '_MBps']:.0f} MB/s",
                             f"{b['inflate_MBps']:.0f} MB/s", f"{ratio:.2f}", f"≤ {aim:.2f}",
                             "met" if ratio <= aim else "missed"))
        # Method 11 against libdeflate of the same files deflated as gzip -6 does.
        for b in results:
            group = b["name"].split("/")[1]
            ratio, aim = b["m11_over_libdeflate"], b["m11_over_libdeflate_aim"]
            rows.append((f"decode MB/s, method 11 vs libdeflate, {group}", f"{b['m11_MBps']:.0f} MB/s",
                         f"{b['libdeflate_MBps']:.0f} MB/s", f"{ratio:.2f}", f"≤ {aim:.2f}",
                         "met" if ratio <= aim else "missed"))

    # --- the table -----------------------------------------------------------
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    print(f"Date: {datetime.date.today().isoformat()}; machine: {os.cpu_count()} CPUs, {cpu}; "
          f"at the start {at_start}, at the end {machine_line()}; "
          f"corpus: {corpus_files} files, {corpus_bytes:,} bytes; {args.runs} alternating runs per timing "
          f"({args.pack_runs} for packing)")
    for note in tree_notes:
        print(note)
    print()
    print("| measure | ours | theirs | ratio (spread) | aim | |")  # time, size or memory: below 1 is better
    print("|---|---:|---:|---:|---:|---|")
    for r_ in rows:
        print("| " + " | ".join(r_) + " |")


# The aims of the trees, archives as `wlxpack create` makes them by default
# (host records, SHA-256 per entry): (tree, comparison) -> the highest ratio
# that meets it.
TREE_AIMS = {
    ("SOURCES", "method 11 vs unzip"): 0.35,
    ("TINY", "method 11 vs unzip"): 0.35,
    ("LARGE", "method 11 vs unzip"): 0.30,
    ("SOURCES", "stored vs cp -r"): 0.60,
    ("TINY", "stored vs cp -r"): 0.60,
    ("LARGE", "stored vs cp -r"): 1.00,
    ("SOURCES", "method 10 vs tar -xZf"): 0.60,
    ("TINY", "method 10 vs tar -xZf"): 0.60,
    ("LARGE", "method 10 vs tar -xZf"): 0.60,
}
# wlxpack extract against the self-extractor on the same archive.
PACKER_AIM = 1.10
# One core: no tree slower than the sequential extractor it is measured with.
ONE_CORE_AIM = 1.00
# The peak resident memory of any one extraction, in KiB.
PEAK_AIM_KIB = 64 * 1024
METHOD_NAMES = {"11": "method 11", "2": "stored", "10": "method 10"}


def machine_line():
    """The cores this process may use and the load, for the table's head."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return f"{len(os.sched_getaffinity(0))} cores, load {load}"


def tree_rows(trees, work, art, wlxpack, stub, runs, row, baseline=None):
    """Every tree of bench/trees.sh extracted by our self-extractor with each
    method and by the peer of that method, whole process into a fresh
    directory, from archives with host records; then wlxpack extract against
    the self-extractor, the peak memory of each extraction and, given an
    earlier build, both on one core; returns a line describing each tree."""
    notes = []
    taskset = shutil.which("taskset")
    peaks = []
    for tree in sorted(os.listdir(trees)):
        src = os.path.join(trees, tree)
        files = sum(len(fs) for _, _, fs in os.walk(src))
        folders = sum(len(ds) for _, ds, _ in os.walk(src))
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs)
        notes.append(f"Tree {tree}: {files:,} files in {max(folders, 1)} folders, {size:,} bytes")
        print(f"tree {tree} ... ({machine_line()})", file=sys.stderr, flush=True)
        entries = sorted(os.listdir(src))
        sfx, before = {}, {}
        for method in ("11", "2", "10"):
            for stub_path, into, tag in ((stub, sfx, ""), (baseline, before, "B")):
                if stub_path is None:
                    continue
                out = os.path.join(art, f"T{method}{tag}{tree[:4]}.EXE")
                if os.path.exists(out):
                    os.unlink(out)
                run([wlxpack, "create", "-q", "-r", "--paths", "--method", method, "--stub", stub_path, out, "."],
                    cwd=src)
                into[method] = out
        zipped = os.path.join(art, f"{tree}.zip")
        tar_z = os.path.join(art, f"{tree}.tar.Z")
        for p in (zipped, tar_z):
            if os.path.exists(p):
                os.unlink(p)
        run(["zip", "-q", "-r", zipped] + entries, cwd=src)
        run(["tar", "-cZf", tar_z] + entries, cwd=src)
        checked = set()

        def timed(key, argv_for):
            def go():
                d = work.fresh()
                secs = run(argv_for(d), cwd=d)[0]
                if key not in checked:
                    same_tree(src, d)
                    checked.add(key)
                shutil.rmtree(d)
                return secs
            return go

        def ours(method, prefix=()):
            return timed(f"ours{method}{prefix}", lambda d: list(prefix) + [sfx[method], "/P", "/N"])

        peers = (
            ("method 11 vs unzip", "11", timed("unzip", lambda d: ["unzip", "-q", "-o", zipped])),
            ("stored vs cp -r", "2", timed("cp", lambda d: ["cp", "-r"] + [os.path.join(src, e) for e in entries] + [d])),
            ("method 10 vs tar -xZf", "10", timed("tar", lambda d: ["tar", "-xZf", tar_z])),
        )
        for what, method, theirs in peers:
            r = paired(runs, ours(method), theirs)
            row(f"{tree}: extract, {what}", *r[:2], r[2], r[3:], TREE_AIMS.get((tree, what)))
        r = paired(runs, timed("wlxpack", lambda d: [wlxpack, "extract", "-q", sfx["11"], "-d", d]), ours("11"))
        row(f"{tree}: wlxpack extract vs the self-extractor, method 11", *r[:2], r[2], r[3:], PACKER_AIM)
        if baseline and taskset:
            one = ("taskset", "-c", "0")
            for method in ("11", "2", "10"):
                r = paired(runs, ours(method, one),
                           timed(f"before{method}", lambda d, m=method: list(one) + [before[m], "/P", "/N"]))
                row(f"{tree}: one core, {METHOD_NAMES[method]}, ours vs the sequential extractor", *r[:2], r[2],
                    r[3:], ONE_CORE_AIM)
        for method in ("11", "2", "10"):
            d = work.fresh()
            kib = peak_rss([sfx[method], "/P", "/N"], d)
            shutil.rmtree(d)
            peaks.append((kib, f"{tree}, {METHOD_NAMES[method]}"))
        d = work.fresh()
        peaks.append((peak_rss([wlxpack, "extract", "-q", sfx["11"], "-d", d], d), f"{tree}, wlxpack extract"))
        shutil.rmtree(d)
    if peaks:
        kib, where = max(peaks)
        row(f"peak memory of an extraction, worst ({where}) vs 64 MiB", kib, PEAK_AIM_KIB, kib / PEAK_AIM_KIB, None,
            1.0, "KiB")
    return notes


def make_damaged(art, wlxpack, stub):
    """A self-extractor with a stored entry, 10 MiB of random bytes in which
    no header is valid, then a second stored entry."""
    src = os.path.join(art, "resync")
    shutil.rmtree(src, ignore_errors=True)
    os.mkdir(src)
    with open(os.path.join(src, "ONE.TXT"), "wb") as f:
        f.write(b"one\n" * 100)
    with open(os.path.join(src, "TWO.TXT"), "wb") as f:
        f.write(b"two\n" * 100)
    bare = os.path.join(art, "resync.arc")
    sfx_path = os.path.join(art, "RESYNC.EXE")
    for p in (bare, sfx_path):
        if os.path.exists(p):
            os.unlink(p)
    run([wlxpack, "create", "-q", "--method", "2", "--archive-only", bare, "ONE.TXT", "TWO.TXT"], cwd=src)
    with open(bare, "rb") as f:
        data = f.read()
    packed = int.from_bytes(data[15:19], "little")
    cut = 29 + packed
    if data[cut:cut + 2] != b"\x1a\x02":
        raise SystemExit("resynchronisation: unexpected archive layout")
    g = bytearray(os.urandom(10 * 1024 * 1024))
    g[0] = 0
    # Every 0x1A stays a candidate, but none has a method the format allows.
    i = g.find(0x1A)
    while i != -1:
        if i + 1 < len(g) and g[i + 1] <= 11:
            g[i + 1] = 0xFF
        i = g.find(0x1A, i + 1)
    garbage_path = os.path.join(art, "garbage.bin")
    with open(garbage_path, "wb") as f:
        f.write(g)
    with open(bare, "wb") as f:
        f.write(data[:cut] + bytes(g) + data[cut:])
    run([wlxpack, "bind", bare, sfx_path, "--stub", stub])
    return sfx_path, garbage_path, len(g)


if __name__ == "__main__":
    main()
