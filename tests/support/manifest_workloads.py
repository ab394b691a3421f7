#!/usr/bin/env python3
"""Checks that the manifest names the workloads that the runner rates, in
its order: the package checks and the plots go by the manifest.

  manifest_workloads.py <manifest> <command that lists the workloads>...
"""
import subprocess
import sys


def main():
    with open(sys.argv[1]) as f:
        listed = [line.split()[1] for line in f if line.startswith("workload ")]
    rated = subprocess.run(sys.argv[2:], capture_output=True, text=True, check=True, timeout=600).stdout.split()
    if listed != rated:
        print("the manifest lists %s, the runner rates %s" % (listed, rated))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
