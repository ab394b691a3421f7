#!/usr/bin/env python3
"""A runner for the cluster tests that writes fixed ratings at once: the
node named in $FLEET_INVALID_NODE reports an invalid workload, as the runner
does, with exit status 1. $FLEET_STUB_SECONDS makes it take that long, as
the runner does; the node in $FLEET_SLOW_NODE rates 0.7 of the others.
The node in $FLEET_HANG_NODE starts its output file under a temporary name,
as the runner does, and hangs there, to be killed."""
import json
import os
import sys
import time

from fleet_test_support import document

node = os.environ.get("SLURMD_NODENAME", "")
out = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--benchmark_out=")][0]
if node == os.environ.get("FLEET_HANG_NODE"):
    open(os.path.join(os.path.dirname(out), "." + os.path.basename(out) + ".stub.tmp"), "w").close()
    time.sleep(3600)
time.sleep(float(os.environ.get("FLEET_STUB_SECONDS", "0")))
invalid = node == os.environ.get("FLEET_INVALID_NODE")
speed = 0.7 if node == os.environ.get("FLEET_SLOW_NODE") else 1.0
workloads = {"dense_solve/double": speed, "integer_passes": "invalid" if invalid else speed, "mix_kernel/double": speed}
with open(out, "w") as f:
    json.dump(document(workloads), f)
print("stub ratings of %s, settings %s" % (node, " ".join(sys.argv[1:])))
sys.exit(1 if invalid else 0)
