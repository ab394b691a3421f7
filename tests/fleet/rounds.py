#!/usr/bin/env python3
"""Fleet rounds on the test cluster, for the figures in docs/fleet.md: each
round rates the four nodes with the real runner, with or without a CPU hog
on one node, or with one node's slurmd killed, and prints per node its
CPUs, its worst ratio to the class median, its worst z-score and its verdict
(with the reason of a MISSING one), the round's time from submission to
report, and at the end the time of "a node against its past" in the
history of the rounds.

Usage (as root, with slurm-wlm and munge):
  rounds.py RUNNER RESULTS [--rounds 5] [--hog node3] [--kill node4] [--rerate] [--cpus 11,12,13,14]
            [-- RUNNER SETTINGS]
With --rerate the flagged nodes are rated again at once, and their
verdicts there are printed after the round's.
The nodes take CPUs from this process's affinity (run it under taskset),
or those of --cpus, which may lie outside it; nodes that would share a CPU
are refused (a hog on one would slow the other), unless --share-cpus.
The results directories stay under RESULTS for a later look."""
import argparse
import os
import sys
import time

import cluster_test
import fleet_test_support as support
import slurm_cluster

from synthbench.fleet import results, rules


def round_lines(run, cpus, indent="  "):
    verdicts, _ = rules.judge(results.read_run(run))
    lines = []
    for v in sorted(verdicts, key=lambda v: v.node.name):
        zs = [w.z for w in v.workloads.values() if w.z is not None]
        lines.append(indent + "%s cpus %s ratio %s z %s %s" % (
            v.node.name, ",".join(map(str, cpus[v.node.name])),
            "%.3f" % v.worst_ratio() if v.worst_ratio() is not None else "-",
            "%.1f" % min(zs) if zs else "-", v.verdict.value + (" (%s)" % v.reason if v.verdict == rules.MISSING else "")))
    return lines


def main(argv):
    settings = []
    if "--" in argv:
        argv, settings = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("runner")
    p.add_argument("results")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--hog", help="the node whose CPUs get busy loops")
    p.add_argument("--kill", help="the node whose slurmd is killed before the first round")
    p.add_argument("--rerate", action="store_true", help="rate the flagged nodes again beside references")
    p.add_argument("--cpus", help="the nodes' CPUs, one each, comma-separated (default: from the affinity)")
    p.add_argument("--share-cpus", action="store_true", help="let nodes share a CPU when there are too few")
    args = p.parse_args(argv)
    settings = settings or cluster_test.SHORT
    node_cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else None
    if node_cpus is not None and len(node_cpus) < 4:
        p.error("--cpus needs a CPU for each of the four nodes")
    shared = slurm_cluster.Cluster(node_cpus=node_cpus).shared_cpus()
    if shared:
        said = "; ".join("CPU %d: %s" % (c, ", ".join(n)) for c, n in sorted(shared.items()))
        if not args.share_cpus:
            p.error("nodes would share CPUs (%s): give four CPUs (taskset, --cpus) or --share-cpus" % said)
        sys.stderr.write("warning: nodes share CPUs (%s)\n" % said)
    with slurm_cluster.Cluster(node_cpus=node_cpus) as cluster:
        if args.kill:
            cluster.kill_slurmd(args.kill)
        for n in range(args.rounds):
            hog = cluster_test.Hog(cluster.cpus[args.hog]) if args.hog else None
            start = time.monotonic()
            try:
                done = support.fleet("rate", "--results", args.results, "--runner", args.runner, "-p", "fleet",
                                     *(["--rerate"] if args.rerate else []), "--", *settings, env=cluster.env)
            finally:
                if hog:
                    hog.stop()
            seconds = time.monotonic() - start
            run = max((os.path.join(args.results, d) for d in os.listdir(args.results)
                       if not d.startswith("history") and not d.endswith("-rerate")), key=os.path.getmtime)
            print("round %d%s: %.1f s, %s, exit status %d" % (n + 1, " hog on " + args.hog if args.hog else "",
                                                             seconds, os.path.basename(run), done.returncode))
            print("\n".join(round_lines(run, cluster.cpus)), flush=True)
            if os.path.isdir(run + "-rerate"):
                print("  re-rated:\n" + "\n".join(round_lines(run + "-rerate", cluster.cpus, "    ")), flush=True)
        database = os.path.join(args.results, "history.sqlite")
        for node in cluster.names:
            start = time.monotonic()
            done = support.fleet("history", database, "node", node, "-k", str(args.rounds), env=cluster.env)
            print("history node %s -k %d: %.2f s, exit status %d" % (node, args.rounds, time.monotonic() - start,
                                                                    done.returncode))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
