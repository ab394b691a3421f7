#!/usr/bin/env python3
"""Times gather (report, plot, page, history, JSON and OpenMetrics) of
simulated fleets with planted slow, noisy and missing nodes, and checks
that the verdicts are the planted ones:

    python3 tests/fleet/scale.py [--like RUNNER.json] 64 256 1000 5000

Each size three times; prints the times and their median."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import fleet_test_support as support


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("sizes", nargs="+", type=int)
    p.add_argument("--like", help="a runner's JSON that every node's copies, scaled")
    p.add_argument("--repeat", type=int, default=3)
    args = p.parse_args()
    template = open(args.like).read() if args.like else None
    root = tempfile.mkdtemp(prefix="fleet-scale-")
    try:
        for size in args.sizes:
            times = []
            for _ in range(args.repeat):
                run, planted = support.planted_fleet(size, root=root, template=template)
                verdicts = os.path.join(run, "verdicts.json")
                start = time.monotonic()
                done = subprocess.run([sys.executable, support.COMMAND, "gather", run, "--history",
                                       os.path.join(run, "history.sqlite"), "--json", verdicts,
                                       "--openmetrics", os.path.join(run, "fleet.prom")], capture_output=True,
                                      text=True)
                times.append(time.monotonic() - start)
                with open(verdicts) as f:
                    got = {n["node"]: n["verdict"] for n in json.load(f)["nodes"]}
                if done.returncode != 1 or got != planted or "warning" in done.stdout:
                    sys.exit("%d nodes: status %d, %d verdicts not the planted ones\n%s" % (
                        size, done.returncode, sum(got.get(n) != v for n, v in planted.items()), done.stderr))
                shutil.rmtree(run)
            print("%5d nodes: %s s, median %.2f s" % (size, ", ".join("%.2f" % t for t in times),
                                                      statistics.median(times)), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
