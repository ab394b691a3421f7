#!/usr/bin/env python3
"""The history in SQLite: gather stores, a second gather at the same time
waits, the database rebuilds from the results directories (two rebuilds at
once too), the queries; and rate without Slurm."""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

import fleet_test_support as support
from rules_test import HOMOGENEOUS, steady

from synthbench import files
from synthbench.fleet import history, results, rules

WORKLOADS = sorted(support.UNITS)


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

    def test_a_rebuild_during_a_rebuild_keeps_every_run(self):
        # Each rebuild makes its database under a name of its own: one that
        # starts while another is half-way through neither removes nor
        # takes the other's.
        self.gather_all()
        stored, nested = rows(self.database), []

        def judge(run):
            nodes = results.read_run(run)
            return (nodes,) + rules.judge(nodes)

        def judge_and_rebuild_once(run):
            if run == self.runs[4] and not nested:
                nested.append(history.rebuild(self.database, self.root, judge))
            return judge(run)
        self.assertEqual(history.rebuild(self.database, self.root, judge_and_rebuild_once), self.runs)
        self.assertEqual(nested, [self.runs])
        self.assertEqual(rows(self.database), stored)
        self.assertEqual(sorted(os.listdir(self.root)),
                         sorted([os.path.basename(r) for r in self.runs] + ["history.sqlite", "history.sqlite.lock"]))

    def test_node_against_its_past(self):
        self.gather_all()
        start = time.monotonic()
        done = support.fleet("history", self.database, "node", "n3", "-k", "3")
        seconds = time.monotonic() - start
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l.split() for l in done.stdout.splitlines()[1:] if l.split()[0] == "integer_passes"]
        # The last run (0.75) against the median of the three before it
        # (0.8, 0.85, 0.9): a fall no larger than the spread of those runs,
        # 12.5%, as a machine-wide change would give.
        self.assertEqual([(l[1], " ".join(l[2:])) for l in lines],
                         [("%.3f" % (0.75 / 0.85), "no clear difference: within 12.5 %")], done.stdout)
        sys.stderr.write("node against its last 3 of 10 runs: %.3f s\n" % seconds)
        fleet = support.fleet("history", self.database, "fleet")
        self.assertEqual(fleet.returncode, 0, fleet.stderr)
        self.assertIn("no clear difference", fleet.stdout)
        self.assertNotIn("faster", fleet.stdout)

    def test_a_node_is_slower_than_its_past_only_beyond_its_own_spread(self):
        # Each case a history of its own: the node's five runs before, then
        # its last; every node but n3 the same in every run.
        cases = (
            # Five runs are too few to measure the noise alone: at least 5%.
            ("steady, then 10% slower", (1.0, 1.002, 1.0, 1.002, 1.001), 0.9,
             "B slower: every run of B beyond every run of A by more than 5 %"),
            ("steady, then 4% slower", (1.0, 1.002, 1.0, 1.002, 1.001), 0.96,
             "no clear difference: within 5 %"),
            ("varying by 5%, then within it", (1.0, 1.03, 0.98, 1.01, 0.99), 0.985,
             "no clear difference: within 5.1 %"),
            ("varying by 5%, then 4% below its slowest", (1.0, 1.03, 0.98, 1.01, 0.99), 0.94,
             "no clear difference: within 5.1 %"),
            ("varying by 5%, then 8% below its slowest", (1.0, 1.03, 0.98, 1.01, 0.99), 0.9,
             "B slower: every run of B beyond every run of A by more than 5.1 %"),
        )
        for case, past, last, verdict in cases:
            with self.subTest(case=case):
                root = tempfile.mkdtemp(prefix="fleet-node-", dir=self.root)
                for i, ratio in enumerate(past + (last,)):
                    run = os.path.join(root, "2026020%d" % i)
                    os.rename(support.make_run(dict(HOMOGENEOUS, n3=steady(ratio)), root=root), run)
                    with open(os.path.join(run, "job"), "w") as f:
                        f.write("%d\n" % (200 + i))
                    self.assertIn(support.fleet("gather", run).returncode, (0, 1))
                database = os.path.join(root, "history.sqlite")
                done = support.fleet("history", database, "node", "n3", "-k", "5")
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = [l for l in done.stdout.splitlines()[1:] if l.split()[0] in WORKLOADS]
                self.assertEqual(len(lines), len(WORKLOADS), done.stdout)
                self.assertTrue(all(l.endswith("  " + verdict) for l in lines), done.stdout)

    def test_fleet_against_the_run_before(self):
        # Three runs: the last two are compared, B the last over A the one
        # before. The Test CPU class slowed to 0.8; the Older CPU class kept
        # its speed.
        database = os.path.join(self.root, "fleet.sqlite")
        for speed in (0.5, 1.0, 0.8):
            nodes = {"n%d" % i: steady(speed * r) for i, r in enumerate((1.0, 1.004, 0.996, 1.001, 0.999))}
            nodes.update({"old%d" % i: steady(0.6 * r, processor="Older CPU") for i, r in enumerate((1.0, 1.01, 0.99))})
            run = support.make_run(nodes, root=self.root)
            done = support.fleet("gather", "--history", database, run)
            self.assertEqual(done.returncode, 0, done.stderr)
        done = support.fleet("history", database, "fleet")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.splitlines(), ["the class medians of the last run (B) against the run before (A)"] + [
            "  Older CPU, 4 CPUs, version 0.1: %s  1.000  no clear difference: intervals overlap" % w for w in WORKLOADS
        ] + ["  Test CPU, 4 CPUs, version 0.1: %s  0.800  A faster: intervals apart" % w for w in WORKLOADS])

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

    def test_a_gather_waits_for_the_one_storing_however_long_it_takes(self):
        # SQLite alone waits for another writer only up to its busy timeout
        # (a minute) and then refuses the run; under the lock a gather waits
        # as long as the one before it takes. The timeout is cut to a tenth
        # of a second here, and the first store takes a second.
        first, second = self.runs[:2]
        storing, failures = threading.Event(), []
        job_id, connect = results.job_id, sqlite3.connect

        def slow_job_id(run):
            # Called inside the first store's transaction.
            if run == first:
                storing.set()
                time.sleep(1)
            return job_id(run)

        def store(run):
            nodes = results.read_run(run)
            try:
                history.store(self.database, run, nodes, *rules.judge(nodes))
            except sqlite3.Error as e:
                failures.append((os.path.basename(run), str(e)))

        with mock.patch.object(history.results, "job_id", slow_job_id), \
                mock.patch.object(history.sqlite3, "connect", lambda path, **kw: connect(path, **dict(kw, timeout=0.1))):
            gathers = [threading.Thread(target=store, args=(first,))]
            gathers[0].start()
            storing.wait(10)
            gathers.append(threading.Thread(target=store, args=(second,)))
            gathers[1].start()
            for gather in gathers:
                gather.join()
        self.assertEqual(failures, [])
        runs, stored = rows(self.database)
        self.assertEqual(runs, [(first, "100"), (second, "101")])
        self.assertEqual(len(stored), 2 * 5 * 3)

    def test_two_writers_of_a_report_write_under_temporaries_of_their_own(self):
        # Two gathers of one run at once both write its report: a gather
        # leaves alone the other's half-written file.
        path = os.path.join(self.runs[0], "report.txt")
        other = files.AtomicFile(path)
        self.addCleanup(other.discard)
        done = support.fleet("gather", self.runs[0])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([f for f in os.listdir(self.runs[0]) if f.startswith(".")],
                         [os.path.basename(other.temporary)])
        other.commit("the other gather's report\n")
        with open(path) as f:
            self.assertEqual(f.read(), "the other gather's report\n")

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
