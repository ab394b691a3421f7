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


NUMBER = (int, float)
# The JSON file's fields and their types (None: null allowed).
NODE_FIELDS = {"node": str, "verdict": str, "reason": str, "class": (dict, type(None)), "workloads": dict}
WORKLOAD_FIELDS = {"verdict": str, "reason": str, "ratio": NUMBER + (type(None),), "z": NUMBER + (type(None),),
                   "rating": NUMBER + (type(None),), "low": NUMBER + (type(None),), "high": NUMBER + (type(None),),
                   "unit": (str, type(None))}
TOP_FIELDS = {"schema_version": int, "run": str, "job": (str, type(None)), "status": int, "totals": dict,
              "regressions": list, "classes": list, "nodes": list}


class ForOtherTools(unittest.TestCase):
    def test_the_json_file_holds_every_node_by_its_schema(self):
        from rules_test import D, I, M, steady
        nodes = dict(HOMOGENEOUS, n3=steady(0.7), n6=steady(1.0, invalid=I),
                     n4=support.document({D: (1.0, 0.9, 1.02), I: 1.0, M: 1.0}), n7=None)
        run = support.make_run(nodes, left_out={"n8": ("down*", "not responding")})
        self.addCleanup(shutil.rmtree, run)
        out = os.path.join(run, "verdicts.json")
        done = support.fleet("gather", "--history", "", "--json", out, run)
        self.assertEqual((done.returncode, done.stderr), (1, ""))
        with open(out) as f:
            doc = json.load(f)
        for fields, value in [(TOP_FIELDS, doc)] + [(NODE_FIELDS, n) for n in doc["nodes"]] + [
                (WORKLOAD_FIELDS, w) for n in doc["nodes"] for w in n["workloads"].values()]:
            self.assertEqual(set(value), set(fields))
            for key, kind in fields.items():
                self.assertIsInstance(value[key], kind, key)
        self.assertEqual((doc["schema_version"], doc["status"]), (1, 1))
        by_node = {n["node"]: n for n in doc["nodes"]}
        self.assertEqual({n: v["verdict"] for n, v in by_node.items()},
                         {"n1": "OK", "n2": "OK", "n3": "SLOW", "n4": "UNSTEADY", "n5": "OK", "n6": "INVALID",
                          "n7": "MISSING", "n8": "MISSING"})
        slow = by_node["n3"]["workloads"][D]
        self.assertEqual(slow["verdict"], "SLOW")
        self.assertAlmostEqual(slow["ratio"], 0.7, delta=0.01)
        self.assertLess(slow["z"], -3)
        self.assertEqual(slow["unit"], "kflops")
        self.assertIn("not responding", by_node["n8"]["reason"])
        self.assertEqual(by_node["n8"]["workloads"], {})
        self.assertEqual(doc["totals"]["rated"], 6)


if __name__ == "__main__":
    unittest.main()
