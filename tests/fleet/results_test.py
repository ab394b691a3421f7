#!/usr/bin/env python3
"""The node's side of a run (its files, written whole or not at all) and
the reasons gather gives for a node without a result."""
import json
import os
import shutil
import stat
import tempfile
import unittest

import fleet_test_support as support
from rules_test import HOMOGENEOUS

from synthbench.fleet import results, rules

# Runners as shell scripts: what each leaves in the node's directory.
WHOLE = '#!/bin/sh\nfor a; do case $a in --benchmark_out=*) cp "$FIXTURE" "${a#*=}";; esac; done\necho table\n'
INVALID = WHOLE + 'echo "a workload failed" >&2\nexit 1\n'
KILLED = '#!/bin/sh\nfor a; do case $a in --benchmark_out=*) head -c 100 "$FIXTURE" > "${a#*=}";; esac; done\n' \
         'kill -9 $$\n'
REFUSED = '#!/bin/sh\necho "error: --benchmark_repetitions must be at least 2" >&2\nexit 2\n'


class Node(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fleet-node-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.run_dir = os.path.join(self.dir, "run")
        results.write_plan(self.run_dir, ["n1"], {})
        fixture = os.path.join(self.dir, "fixture.json")
        with open(fixture, "w") as f:
            json.dump(HOMOGENEOUS["n1"], f)
        os.environ["FIXTURE"] = fixture

    def runner(self, text):
        path = os.path.join(self.dir, "runner")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_files_and_reasons(self):
        cases = [
            # (runner, status, files in the node's directory, node's verdict, reason's start)
            (WHOLE, 0, ["errors.txt", "ratings.json", "status", "table.txt"], "OK", ""),
            (INVALID, 1, ["errors.txt", "ratings.json", "status", "table.txt"], "OK", ""),
            (KILLED, -9, [".ratings.json.partial", "errors.txt", "status", "table.txt"], "MISSING",
             "no result: the runner exited with status -9"),
            (REFUSED, 2, ["errors.txt", "status", "table.txt"], "MISSING",
             "no result: the runner exited with status 2: error: --benchmark_repetitions must be at least 2"),
            (None, 127, ["errors.txt", "status", "table.txt"], "MISSING",
             "no result: the runner exited with status 127: synthbench-fleet: cannot run the runner"),
        ]
        for runner, status, files, verdict, reason in cases:
            with self.subTest(runner=runner, status=status):
                shutil.rmtree(os.path.join(self.run_dir, "nodes"))
                path = self.runner(runner) if runner else os.path.join(self.dir, "no-such-runner")
                done = support.fleet("node", self.run_dir, "--name", "n1", "--runner", path, "--",
                                     "--benchmark_repetitions=3")
                self.assertEqual(done.returncode, status % 256)
                self.assertEqual(sorted(os.listdir(results.node_dir(self.run_dir, "n1"))), files)
                (v,), _ = rules.judge(results.read_run(self.run_dir))
                self.assertEqual(v.verdict.value, verdict)
                self.assertTrue(v.reason.startswith(reason), v.reason)

    def test_srun_error_named(self):
        with open(os.path.join(self.run_dir, "salloc.log"), "w") as f:
            f.write("salloc: Granted job allocation 7\n"
                    "srun: error: Task launch for StepId=7.1 failed on node n1: Communication connection failure\n"
                    "srun: error: n2: task 0: Exited with exit code 2\n")
        (v,), _ = rules.judge(results.read_run(self.run_dir))
        self.assertEqual(v.reason, "no result: the step did not start; srun: error: Task launch for StepId=7.1 "
                                   "failed on node n1: Communication connection failure")


if __name__ == "__main__":
    unittest.main()
