#!/usr/bin/env python3
"""Does a run's interval hold the next run's rating? The figures of
docs/ratings.md: N default runs of the runner back to back, with a fixed
reference loop timed before and after each run on the run's first CPU and
continuously during it on other CPUs, and then, for every ordered pair of
runs whose reference loop agreed (the machine's own speed the same), is
the second's rating inside the first's 95% interval.

Usage:
  coverage.py RUNNER [--runs 10] [--cpus LIST] [--probe-cpus LIST] [--out RUNS.json]
              [--limit 0.01] [--probe during|around] [-- RUNNER SETTINGS]
  coverage.py --analyse RUNS.json [--limit 0.01] [--probe during|around] [--resample]

The reference loop is a 32-bit multiply-xorshift loop of 2 million steps,
the fastest of 30, compiled here with cc -O2; "around" is the mean of its
timings before and after a run (each the median over 9 processes), "during"
the median of its timings while the run ran, one loop on each probe CPU.
The runs are written to RUNS.json after each one, so that a later
--analyse can read them.
--resample adds how far apart the rating's own sampling puts eight runs
made in one state of the machine, for runs of more processes: the process
ratings of all runs, each divided by its run's median, drawn anew."""
import argparse
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REFERENCE_LOOP = r"""
#include <stdio.h>
#include <string.h>
#include <time.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec * 1e-9; }
static double fastest_of_30(void) {
  double best = 1e9; volatile unsigned sink = 0;
  for (int r = 0; r < 30; r++) {
    double t0 = now(); unsigned x = r + 1;
    for (int i = 0; i < 2000000; i++) { x = x * 1664525u + 1013904223u; x ^= x >> 13; }
    sink += x; double t = now() - t0; if (t < best) best = t;
  }
  return best * 1e3;
}
int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  do printf("%.4f\n", fastest_of_30()); while (argc > 1 && strcmp(argv[1], "forever") == 0);
  return 0;
}
"""


def build_reference_loop(directory):
    source = os.path.join(directory, "reference_loop.c")
    with open(source, "w") as f:
        f.write(REFERENCE_LOOP)
    binary = os.path.join(directory, "reference_loop")
    subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    return binary


def timing_around(loop, cpu):
    """The median over nine processes: one process of the loop alone varies by several per cent."""
    times = [float(subprocess.check_output(["taskset", "-c", cpu, loop]).decode()) for _ in range(9)]
    return statistics.median(times)


def measure(args, settings):
    runs = []
    first_cpu = args.cpus.split(",")[0].split("-")[0]
    with tempfile.TemporaryDirectory() as directory:
        loop = build_reference_loop(directory)
        for n in range(args.runs):
            before = timing_around(loop, first_cpu)
            during = [subprocess.Popen(["taskset", "-c", cpu, loop, "forever"], stdout=subprocess.PIPE, text=True)
                      for cpu in args.probe_cpus.split(",")]
            start = time.monotonic()
            done = subprocess.run(["taskset", "-c", args.cpus, args.runner, "--benchmark_format=json"] + settings,
                                  capture_output=True, text=True)
            wall = time.monotonic() - start
            timings = []
            for probe in during:
                probe.kill()
                timings += [float(x) for x in probe.communicate()[0].split()]
            after = timing_around(loop, first_cpu)
            runs.append({"probe_before": before, "probe_after": after, "during": timings, "wall": wall,
                         "status": done.returncode, "json": done.stdout, "stderr": done.stderr})
            sys.stderr.write("run %d: %.1f s, status %d, loop %.3f/%.3f ms around, %.3f ms during (%d timings)\n"
                             % (n + 1, wall, done.returncode, before, after,
                                statistics.median(timings) if timings else float("nan"), len(timings)))
            with open(args.out + ".tmp", "w") as f:
                json.dump(runs, f)
            os.replace(args.out + ".tmp", args.out)
    return runs


def probe_of(run, which):
    if which == "during":
        return statistics.median(run["during"])
    return (run["probe_before"] + run["probe_after"]) / 2


def figures_of(run):
    """{workload: {rating, rating_low, rating_high}} and {workload: sorted process ratings}."""
    figures, processes = {}, {}
    for b in json.loads(run["json"])["benchmarks"]:
        kind = b.get("aggregate_name")
        if kind in ("rating", "rating_low", "rating_high"):
            figures.setdefault(b["name"][:b["name"].rindex("_" + kind)], {})[kind] = b["real_time"]
        elif b.get("run_type") == "iteration" and "process" in b:
            processes.setdefault(b["run_name"], {}).setdefault(int(b["process"]), []).append(b["real_time"])
    return figures, {w: sorted(min(r) for r in p.values()) for w, p in processes.items()}


def kept_pairs(runs, limit, which):
    n = len(runs)
    pairs = [(i, j) for i in range(n) for j in range(n) if i != j]
    return pairs, [(i, j) for i, j in pairs if abs(probe_of(runs[i], which) / probe_of(runs[j], which) - 1) <= limit]


def coverage(ratings, lows, highs, pairs):
    return sum(1 for i, j in pairs if min(lows[i], highs[i]) <= ratings[j] <= max(lows[i], highs[i]))


def largest_ratio(ratings, pairs):
    return max((max(ratings[i], ratings[j]) / min(ratings[i], ratings[j]) for i, j in pairs), default=float("nan"))


ALTERNATIVES = (("fastest third, fastest to 10th", 5, 1, 10), ("fastest third, fastest to slowest", 5, 1, 13),
                ("median, 2nd to 12th", 7, 2, 12), ("fastest process, fastest to 5th", 1, 1, 5))


def analyse(runs, limit, which, out=sys.stdout):
    pairs, kept = kept_pairs(runs, limit, which)
    parsed = [figures_of(r) for r in runs]
    names = list(parsed[0][0])
    walls = [r["wall"] for r in runs]
    out.write("runs %d, run time median %.1f s (%.1f to %.1f); reference loop (%s) %s ms\n" % (
        len(runs), statistics.median(walls), min(walls), max(walls), which,
        " ".join("%.3f" % probe_of(r, which) for r in runs)))
    out.write("ordered pairs %d; left out, the loop apart by more than %.1f%%: %d; kept %d\n\n" % (
        len(pairs), 100 * limit, len(pairs) - len(kept), len(kept)))
    out.write("| workload | max/min, all runs | largest ratio, kept pairs | covered, kept pairs | covered, all pairs | mean width |\n")
    out.write("|---|---|---|---|---|---|\n")
    for w in names:
        rs = [p[0][w]["rating"] for p in parsed]
        lows = [p[0][w]["rating_low"] for p in parsed]
        highs = [p[0][w]["rating_high"] for p in parsed]
        width = statistics.mean(abs(h - lo) / r for h, lo, r in zip(highs, lows, rs))
        out.write("| %s | %.1f%% | %.1f%% | %d of %d | %d of %d | %.1f%% |\n" % (
            w, 100 * (max(rs) / min(rs) - 1), 100 * (largest_ratio(rs, kept) - 1), coverage(rs, lows, highs, kept),
            len(kept), coverage(rs, lows, highs, pairs), len(pairs), 100 * width))
    if not kept or not all(len(p[1].get(w, [])) == 13 for p in parsed for w in names):
        return
    out.write("\nThe same runs' process ratings, other rules (13 processes), over the kept pairs:\n\n")
    out.write("| rating, interval | covered, per workload | largest ratio | mean width |\n|---|---|---|---|\n")
    for label, rank, low, high in ALTERNATIVES:
        covered, ratios, widths = [], [], []
        for w in names:
            per_run = [p[1][w] for p in parsed]
            rs = [x[rank - 1] for x in per_run]
            covered.append(coverage(rs, [x[low - 1] for x in per_run], [x[high - 1] for x in per_run], kept))
            ratios.append(largest_ratio(rs, kept) - 1)
            widths.append(statistics.mean((x[high - 1] - x[low - 1]) / x[rank - 1] for x in per_run))
        out.write("| %s | %d to %d of %d | %.1f to %.1f%% | %.1f to %.1f%% |\n" % (
            label, min(covered), max(covered), len(kept), 100 * min(ratios), 100 * max(ratios),
            100 * min(widths), 100 * max(widths)))


def resample(runs, out=sys.stdout, draws=400, seed=1):
    parsed = [figures_of(r)[1] for r in runs]
    rng = random.Random(seed)
    out.write("\nThe largest ratio among 8 runs in one state, the median over %d draws:\n\n" % draws)
    out.write("| processes | " + " | ".join(parsed[0]) + " |\n|---|" + "---|" * len(parsed[0]) + "\n")
    for count in (13, 25, 39, 75):
        rank = -(-count // 3)
        cells = []
        for w in parsed[0]:
            pool = [x / statistics.median(p[w]) for p in parsed for x in p[w]]
            largest = []
            for _ in range(draws):
                rs = [sorted(rng.choice(pool) for _ in range(count))[rank - 1] for _ in range(8)]
                largest.append(max(rs) / min(rs) - 1)
            cells.append("%.1f%%" % (100 * statistics.median(largest)))
        out.write("| %d | %s |\n" % (count, " | ".join(cells)))


def main(argv):
    settings = []
    if "--" in argv:
        argv, settings = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog=__doc__.split("\n\n", 1)[1])
    p.add_argument("runner", nargs="?")
    p.add_argument("--analyse", metavar="RUNS.json", help="analyse runs measured before instead of measuring")
    p.add_argument("--runs", type=int, default=10)
    allowed = sorted(os.sched_getaffinity(0))
    p.add_argument("--cpus", default=",".join(map(str, allowed[1:])),
                   help="the runner's CPUs (default: those this process may use but the first, %(default)s)")
    p.add_argument("--probe-cpus", default=str(allowed[0]),
                   help="the CPUs of the loops timed during the runs, comma-separated (default: the first this "
                   "process may use, %(default)s)")
    p.add_argument("--out", default="coverage-runs.json")
    p.add_argument("--limit", type=float, default=0.01, help="pairs whose loop differs by more are left out")
    p.add_argument("--probe", choices=("during", "around"), default="during")
    p.add_argument("--resample", action="store_true", help="also the sampling bound for runs of more processes")
    args = p.parse_args(argv)
    if args.analyse:
        with open(args.analyse) as f:
            runs = json.load(f)
    elif args.runner:
        if not args.cpus:
            p.error("needs two CPUs or more: one for the probe's loops, the others for the runner")
        runs = measure(args, settings)
    else:
        p.error("give the runner, or --analyse RUNS.json")
    if len(runs) < 2:
        p.error("need at least two runs")
    analyse(runs, args.limit, args.probe)
    if args.resample:
        resample(runs)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
