#!/usr/bin/env python3
"""The history in SQLite: gather stores, a second gather at the same time
waits, the database rebuilds from the results directories, the queries;
and rate without Slurm."""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import fleet_test_support as support
from rules_test import HOMOGENEOUS, steady


def rows(database):
    db = sqlite3.connect(database)
    try:
        return (sorted(db.execute("SELECT path, job FROM runs")),
                sorted(db.execute("SELECT node, node_verdict, workload, verdict, rating, ratio FROM results")))
    finally:
        db.close()


class History(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="fleet-history-")
        self.addCleanup(shutil.rmtree, self.root)
        self.database = os.path.join(self.root, "history.sqlite")
        # Ten rounds; n3 slows down by 5% a round from the sixth on.
        self.runs = []
        for i in range(10):
            nodes = dict(HOMOGENEOUS, n3=steady(1.0 if i < 5 else 1.0 - 0.05 * (i - 4)))
            run = os.path.join(self.root, "2026010%d" % i)
            os.rename(support.make_run(nodes, root=self.root), run)
            with open(os.path.join(run, "job"), "w") as f:
                f.write("%d\n" % (100 + i))
            self.runs.append(run)

    def gather_all(self):
        for run in self.runs:
            done = support.fleet("gather", run)
            self.assertIn(done.returncode, (0, 1), done.stderr)

    def test_round_trip_and_rebuild(self):
        self.gather_all()
        stored = rows(self.database)
        self.assertEqual(len(stored[0]), 10)
        self.assertEqual(stored[0][3], (self.runs[3], "103"))
        self.assertIn(("n3", "SLOW", "integer_passes", "SLOW", 3.0e7 * 0.75, 0.75), [r[:4] + (r[4], round(r[5], 3)) for r in stored[1]])
        # Gathering a run again replaces it.
        support.fleet("gather", self.runs[9])
        self.assertEqual(rows(self.database), stored)
        os.remove(self.database)
        done = support.fleet("history", self.database, "rebuild", self.root)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(rows(self.database), stored)

    def test_node_against_its_past(self):
        self.gather_all()
        start = time.monotonic()
        done = support.fleet("history", self.database, "node", "n3", "-k", "3")
        seconds = time.monotonic() - start
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l.split() for l in done.stdout.splitlines()[1:] if l.split()[0] == "integer_passes"]
        # The last run (0.75 of the rest) against the three before it.
        self.assertEqual([(l[1], l[2]) for l in lines],
                         [("20260108", "%.3f" % (0.75 / 0.8)), ("20260107", "%.3f" % (0.75 / 0.85)),
                          ("20260106", "%.3f" % (0.75 / 0.9))])
        self.assertTrue(all(" ".join(l[3:]) == "A faster: intervals apart" for l in lines), done.stdout)
        sys.stderr.write("node against its last 3 of 10 runs: %.3f s\n" % seconds)
        fleet = support.fleet("history", self.database, "fleet")
        self.assertEqual(fleet.returncode, 0, fleet.stderr)
        self.assertIn("no clear difference", fleet.stdout)
        self.assertNotIn("faster", fleet.stdout)

    def test_concurrent_gathers(self):
        # Two gathers of every run at once: each run is stored once, whole.
        commands = [[sys.executable, support.COMMAND, "gather", run] for run in self.runs]
        processes = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                     for c in commands + commands[::-1]]
        # A gather that waits for another's lock says so, and nothing else.
        errors = [re.sub(r"(?m)^synthbench-fleet: waiting for another gather \(pid \d+\)\n", "",
                         p.communicate()[1]) for p in processes]
        self.assertEqual(errors, [""] * len(processes))
        runs, results = rows(self.database)
        self.assertEqual(sorted(r[0] for r in runs), sorted(self.runs))
        self.assertEqual(len(results), 10 * 5 * 3)

    def test_queries_refuse_bad_input(self):
        for arguments, message in (
                (["history", self.database, "node", "n3"], "no such history database"),
                (["history", self.database, "rebuild", os.path.join(self.root, "nowhere")], "history rebuild needs")):
            done = support.fleet(*arguments)
            self.assertEqual(done.returncode, 2)
            self.assertIn(message, done.stderr)
        support.fleet("gather", self.runs[0])
        done = support.fleet("history", self.database, "node", "n9")
        self.assertEqual((done.returncode, done.stderr.count("\n")), (2, 1))


class WithoutSlurm(unittest.TestCase):
    def test_not_installed(self):
        env = dict(os.environ, PATH=tempfile.gettempdir())
        done = support.fleet("rate", "-p", "fleet", env=env)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "synthbench-fleet: Slurm is not installed: no sinfo on the PATH\n")

    @unittest.skipIf(shutil.which("sinfo") is None, "no sinfo (Debian: slurm-wlm)")
    def test_not_reachable(self):
        d = tempfile.mkdtemp(prefix="fleet-noslurm-")
        self.addCleanup(shutil.rmtree, d)
        with open(os.path.join(d, "slurm.conf"), "w") as f:
            # A controller on a loopback port that nothing listens on.
            f.write("ClusterName=gone\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=9\nMessageTimeout=2\n"
                    "AuthType=auth/munge\nAuthInfo=socket=%s/none\nNodeName=n1 CPUs=1\nPartitionName=p Nodes=n1\n" % d)
        done = support.fleet("rate", "-p", "p", "--results", d, env=dict(os.environ, SLURM_CONF=os.path.join(d, "slurm.conf")))
        self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
        self.assertTrue(done.stderr.startswith("synthbench-fleet: Slurm is not reachable: sinfo: "), done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1)


if __name__ == "__main__":
    unittest.main()
