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
import contextlib
import io
import json
import unittest
from unittest import mock

import fleet_test_support as support
from rules_test import D, HOMOGENEOUS, I, M, steady

from synthbench import files
from synthbench.fleet import cli, history, outputs, page, results, rules, slurm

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
            # The machine's speed moves every workload alike, and set against
            # each other they cancel it: one workload 8% slower is found
            # inside a spread of 13.7%, and the others are not called faster.
            ("varying by 14%, then one workload 8% slower", (1.0, 1.08, 0.95, 1.04, 0.97),
             {D: 1.0, I: 0.92, M: 1.0},
             {D: "no clear difference: within 13.7 %", M: "no clear difference: within 13.7 %",
              I: "B slower against the other workloads (0.920 of A's): every run beyond by more than 5 %"}),
            ("varying by 14%, then one workload 4% slower", (1.0, 1.08, 0.95, 1.04, 0.97), {D: 1.0, I: 0.96, M: 1.0},
             "no clear difference: within 13.7 %"),
        )
        for case, past, last, verdict in cases:
            with self.subTest(case=case):
                root = tempfile.mkdtemp(prefix="fleet-node-", dir=self.root)
                for i, ratio in enumerate(past + (last,)):
                    run = os.path.join(root, "2026020%d" % i)
                    n3 = support.document(ratio) if isinstance(ratio, dict) else steady(ratio)
                    os.rename(support.make_run(dict(HOMOGENEOUS, n3=n3), root=root), run)
                    with open(os.path.join(run, "job"), "w") as f:
                        f.write("%d\n" % (200 + i))
                    self.assertIn(support.fleet("gather", run).returncode, (0, 1))
                database = os.path.join(root, "history.sqlite")
                done = support.fleet("history", database, "node", "n3", "-k", "5")
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = [l for l in done.stdout.splitlines()[1:] if l.split()[0] in WORKLOADS]
                self.assertEqual(len(lines), len(WORKLOADS), done.stdout)
                verdicts = verdict if isinstance(verdict, dict) else {w: verdict for w in WORKLOADS}
                self.assertEqual({l.split()[0]: l.split("  ")[-1] for l in lines}, verdicts, done.stdout)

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


def class_of_four(ratio, processor="Test CPU"):
    return {"n%d" % i: steady(ratio * r, processor=processor) for i, r in enumerate((1.0, 1.004, 0.996, 1.002))}


class Judged(unittest.TestCase):
    """What a gather does after judging, and what it judges against."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="fleet-judged-")
        self.addCleanup(shutil.rmtree, self.root)
        self.database = os.path.join(self.root, "history.sqlite")
        self.count = 0

    def run_of(self, nodes, left_out=None):
        # Named in order, as rate names them by the time.
        self.count += 1
        run = os.path.join(self.root, "2026030%02d" % self.count)
        os.rename(support.make_run(nodes, root=self.root, left_out=left_out), run)
        return run

    def gather(self, run, *options):
        return support.fleet("gather", "--history", self.database, *options, run)

    def gather_here(self, run, *options):
        """gather in this process, so that a step can be made to fail."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = cli.main(["gather", "--history", self.database] + list(options) + [run])
        return status, out.getvalue()

    def test_a_failing_step_after_the_history_is_a_warning_and_loses_nothing(self):
        too_large = ValueError("Image size of 900x110500 pixels is too large")
        for what, nodes, patch, status, said in (
                ("the plot, every node OK", HOMOGENEOUS, mock.patch.object(page, "plot_png", side_effect=too_large),
                 3, "warning: the plot and the page failed (ValueError: Image size"),
                ("the plot, a node SLOW", dict(HOMOGENEOUS, n3=steady(0.7)),
                 mock.patch.object(page, "plot_png", side_effect=too_large), 1, "warning: the plot and the page failed"),
                ("the page", HOMOGENEOUS, mock.patch.object(page, "html_page", side_effect=MemoryError()), 3,
                 "warning: the plot and the page failed (MemoryError"),
                ("the JSON file", HOMOGENEOUS, mock.patch.object(outputs, "json_text", side_effect=OSError(28, "full")),
                 3, "warning: the JSON file failed")):
            with self.subTest(step=what):
                run = self.run_of(nodes)
                # The plot tried, as with matplotlib, which the Python running
                # the tests may lack.
                plotted = mock.patch.object(page, "plot_unavailable", return_value=None) \
                    if what.startswith("the plot") else contextlib.nullcontext()
                with patch, plotted:
                    done, out = self.gather_here(run, "--json", os.path.join(run, "v.json"))
                self.assertEqual(done, status, out)
                self.assertIn(said, out)
                self.assertEqual(out.count("warning:"), 1, out)
                self.assertIn("the results and the history are stored", out)
                self.assertIn(os.path.abspath(run), [path for path, _ in rows(self.database)[0]])
                self.assertTrue(os.path.exists(os.path.join(run, "report.txt")))
                if what.startswith("the plot"):
                    self.assertFalse(os.path.exists(os.path.join(run, "report.png")))
                    with open(os.path.join(run, "report.html")) as f:
                        self.assertIn("No plot: the plot failed.", f.read())

    def test_a_failing_drain_is_a_warning_after_the_history(self):
        def refuse_n3(node, reason):
            if node == "n3":
                raise slurm.SlurmError("Slurm is not reachable")
        for _ in range(2):
            run = self.run_of(dict(HOMOGENEOUS, n3=steady(0.7), n4=steady(0.7)))
            with mock.patch.object(slurm, "drain", side_effect=refuse_n3) as drain:
                done, out = self.gather_here(run, "--drain")
        self.assertEqual(done, 1)
        first = os.path.basename(self.root + "/202603001")
        # The node Slurm refused does not keep the next in service.
        self.assertEqual(drain.call_args_list, [
            mock.call(n, "synthbench-fleet: slow in %s and %s" % (first, os.path.basename(run))) for n in ("n3", "n4")])
        self.assertIn("drained n4: synthbench-fleet: slow in", out)
        self.assertIn("warning: the drain failed (SlurmError: n3: Slurm is not reachable)", out)
        self.assertEqual(history.recent_verdicts(self.database, "n3", 1)[0][:2], ("SLOW", os.path.abspath(run)))

    def test_a_small_class_is_judged_against_its_history_or_the_references(self):
        healthy = [self.run_of(class_of_four(1.0)) for _ in range(3)]
        for run in healthy:
            self.assertEqual(self.gather(run).returncode, 0)
        references = os.path.join(self.root, "references.json")
        made = support.fleet("references", "create", healthy[-1], "-o", references)
        self.assertEqual((made.returncode, made.stderr), (0, ""))
        with open(references) as f:
            self.assertEqual(json.load(f)["schema_version"], 1)
        for what, nodes, options, verdicts, said in (
                # The class's median in those runs is 1.001. The retry after a
        # drain: the node rated alone.
                ("alone and slow, against the history", {"n2": steady(0.6)}, (), {"n2": "SLOW"},
                 "0.599 of the class's last 3 healthy run(s)"),
                ("alone and healthy, against the history", {"n2": steady(1.0)}, (), {"n2": "OK"},
                 "a class of 1, judged against the class's last 3 healthy run(s)"),
                ("two, one slow, against the history", {"n1": steady(1.0), "n2": steady(0.8)}, (),
                 {"n1": "OK", "n2": "SLOW"}, "0.799 of the class's last"),
                ("alone and slow, against the references", {"n2": steady(0.6)}, ("--references", references),
                 {"n2": "SLOW"}, "0.599 of the references in " + references),
                ("alone with no history: judged by itself, and said", {"x1": steady(0.5, processor="Other CPU")}, (),
                 {"x1": "OK"}, "a class of 1 judged by its own median: no history or references")):
            with self.subTest(case=what):
                run = self.run_of(nodes)
                done = support.fleet("report", "--history", self.database, "--json", os.path.join(run, "v.json"),
                                     *options, run)
                self.assertEqual(done.returncode, 0 if set(verdicts.values()) == {"OK"} else 1, done.stderr)
                with open(os.path.join(run, "v.json")) as f:
                    got = {n["node"]: (n["verdict"], n["reason"]) for n in json.load(f)["nodes"]}
                self.assertEqual({n: v for n, (v, _) in got.items()}, verdicts)
                self.assertIn(said, " ".join(r for _, r in got.values()))
        refused = support.fleet("references", "create", self.run_of(dict(class_of_four(1.0), n2=steady(0.6))),
                                "-o", references)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("not a healthy round: 1 node(s) flagged (n2)", refused.stderr)

    def test_a_fleet_wide_regression_is_a_verdict_with_its_status(self):
        for _ in range(3):
            self.assertEqual(self.gather(self.run_of(class_of_four(1.0))).returncode, 0)
        references = os.path.join(self.root, "references.json")
        self.assertEqual(support.fleet("references", "create", self.run_of(class_of_four(1.0)), "-o",
                                       references).returncode, 0)
        for what, ratio, options, status in (
                ("within the tolerance of the history", 0.96, (), 0),
                ("below the last healthy runs", 0.9, (), 4),
                ("below the references", 0.9, ("--history", "", "--references", references), 4),
                ("within the references", 0.97, ("--history", "", "--references", references), 0)):
            with self.subTest(case=what):
                run = self.run_of(class_of_four(ratio))
                done = support.fleet("report", *(options or ("--history", self.database)), run)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertEqual("REGRESSION: class Test CPU" in done.stdout, status == 4, done.stdout)

    def test_health_is_the_last_verdict_of_the_node(self):
        self.assertEqual(support.fleet("health", "n1", "--history", self.database).returncode, 2)
        self.gather(self.run_of(dict(HOMOGENEOUS, n3=steady(0.7))))
        for node, status, said in (("n1", 0, "n1: OK in "), ("n3", 1, "n3: SLOW in "), ("n9", 2, "n9: unknown")):
            with self.subTest(node=node):
                done = support.fleet("health", node, "--history", self.database)
                self.assertEqual((done.returncode, done.stderr), (status, ""))
                self.assertTrue(done.stdout.startswith(said), done.stdout)
        done = support.fleet("health", "--history", self.database, env=dict(os.environ, SLURMD_NODENAME="n3"))
        self.assertEqual(done.returncode, 1)

    def test_history_of_a_node_after_a_round_of_missing_nodes(self):
        for ratio in (1.0, 1.002, 0.998):
            self.gather(self.run_of(dict(HOMOGENEOUS, n3=steady(ratio))))
        missing = self.run_of({n: None for n in HOMOGENEOUS})
        self.gather(missing)
        done = support.fleet("history", self.database, "node", "n3", "-k", "5")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertIn("against its 3 run(s) before (A), 3 of them with ratings", lines[0])
        self.assertIn("no comparison: its last run has no ratings (MISSING: no result: the step did not start)",
                      lines[1])
        stored = lines[lines.index("  verdicts stored:") + 1:]
        self.assertEqual([l.split()[:2] for l in stored], [[os.path.basename(missing), "MISSING"]] + [
            [os.path.basename(r), "OK"] for r in sorted(history.run_directories(self.root))[-2::-1]])
        # After one more round with ratings: 4 runs before, 3 with ratings,
        # the table's columns aligned.
        self.gather(self.run_of(dict(HOMOGENEOUS, n3=steady(0.7))))
        lines = support.fleet("history", self.database, "node", "n3", "-k", "5").stdout.splitlines()
        self.assertIn("against its 4 run(s) before (A), 3 of them with ratings", lines[0])
        table = lines[1:1 + 1 + len(WORKLOADS)]
        self.assertEqual([l.split()[0] for l in table], ["workload"] + WORKLOADS)
        self.assertEqual(len({l.index(l.split()[1]) for l in table}), 1, table)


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
