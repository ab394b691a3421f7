#!/usr/bin/env python3
"""Counts, under valgrind's callgrind, the calls a static program makes, and
checks them: every measured call is a real call in this build too.

  count_calls.py <valgrind> <work dir> <program> <expectation>...

An expectation is "callee=count" (calls from anywhere) or
"caller>callee=count" (calls from that caller only). A function name
matches with or without its namespace and parameter list.
"""
import os
import re
import subprocess
import sys


def bare_name(function):
    function = re.sub(r"\(.*\)$", "", function)  # parameter list
    return function.split("::")[-1]


def call_counts(valgrind, work_dir, program):
    profile = os.path.join(work_dir, "callgrind.%s.out" % os.path.basename(program))
    subprocess.run([valgrind, "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
                    "--callgrind-out-file=" + profile, program], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=600)
    counts = {}
    caller = callee = None
    with open(profile) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("fn="):
                caller = bare_name(line[3:])
            elif line.startswith("cfn="):
                callee = bare_name(line[4:])
            elif line.startswith("calls=") and callee is not None:
                calls = int(line[6:].split()[0])
                counts[(caller, callee)] = counts.get((caller, callee), 0) + calls
                callee = None
    return counts


def main():
    valgrind, work_dir, program = sys.argv[1:4]
    counts = call_counts(valgrind, work_dir, program)
    failed = False
    for expectation in sys.argv[4:]:
        who, expected = expectation.rsplit("=", 1)
        caller, _, callee = who.rpartition(">")
        seen = sum(n for (from_, to), n in counts.items() if to == callee and (not caller or from_ == caller))
        print("%s: %d calls (expected %s)" % (who, seen, expected))
        failed = failed or seen != int(expected)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
