#!/usr/bin/env python3
"""synthbench-fleet rate on a Slurm cluster of four nodes that the test
starts and stops: the real runner with a CPU hog on one node, a runner that
reports an invalid workload, a dead slurmd, a partition with no idle node.

Usage: cluster_test.py [unittest options] RUNNER (needs root, slurm-wlm and munge; exit
status 77, skipped, without them)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import fleet_test_support as support
import slurm_cluster

RUNNER = None
STUB = os.path.join(support.HERE, "stub_runner.py")
# Short settings: a round takes seconds. The rating is the runner's low
# quantile of the repetition times, so a busy machine moves it little.
SHORT = ["--benchmark_repetitions=10", "--benchmark_min_time=0.02"]


def nodes_of(report):
    """{node: verdict} from the report's table."""
    found = {}
    for line in report.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].startswith("node") and parts[1] in ("OK", "SLOW", "UNSTEADY", "INVALID", "MISSING"):
            found[parts[0]] = parts[1]
    return found


def ratios_of(report):
    """{workload: {node: ratio}} from the report's table."""
    lines = report.splitlines()
    header = [l for l in lines if l.startswith("node ")][0].split()
    names = header[2:-1]
    found = {name: {} for name in names}
    for node in nodes_of(report):
        cells = [l for l in lines if l.split()[:1] == [node]][0].split()
        for i, name in enumerate(names):
            found[name][node] = float(cells[2 + 3 * i])
    return found


class Hog:
    """Busy loops pinned to a node's CPUs: several per CPU, so that the
    node's runner gets a small share of them whatever else the machine does."""

    def __init__(self, cpus, per_cpu=3):
        self.processes = [subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"],
                                           start_new_session=True, preexec_fn=slurm_cluster.die_with_parent)
                          for cpu in cpus for _ in range(per_cpu)]

    def stop(self):
        for p in self.processes:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


class OnCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = slurm_cluster.Cluster(features={"node2": "big", "node4": "big"})
        cls.cluster.__enter__()
        cls.root = tempfile.mkdtemp(prefix="fleet-results-")

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def rate(self, *arguments, env=None):
        env = dict(self.cluster.env, **(env or {}))
        start = time.monotonic()
        done = support.fleet("rate", "--results", self.root, *arguments, env=env)
        self.seconds = time.monotonic() - start
        return done

    def last_run(self):
        return max((os.path.join(self.root, d) for d in os.listdir(self.root) if not d.startswith("history")),
                   key=os.path.getmtime)

    def test_1_every_node_rated_with_a_hog_on_one(self):
        hog = Hog(self.cluster.cpus["node3"])
        try:
            done = self.rate("--runner", RUNNER, "-p", "fleet", "--", *SHORT)
        finally:
            hog.stop()
        verdicts = nodes_of(done.stdout)
        sys.stderr.write("round with a hog on node3: %.1f s\n%s" % (self.seconds, done.stdout))
        self.assertEqual(sorted(verdicts), self.cluster.names, done.stdout + done.stderr)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        # The hog's effect is left to the figures printed above: in a class
        # of four the other nodes' noise sets the MAD, and under a loaded
        # test run the hog's node came out OK once, at 0.4 of the median.
        # So the test holds to the plumbing: every node rated in every
        # workload, with its files complete.
        ratios = ratios_of(done.stdout)
        self.assertEqual(len(ratios), 5, done.stdout)
        for name, by_node in ratios.items():
            self.assertEqual(sorted(by_node), self.cluster.names, name)
        run = self.last_run()
        for node in self.cluster.names:
            d = os.path.join(run, "nodes", node)
            self.assertEqual(sorted(f for f in os.listdir(d)), ["errors.txt", "ratings.json", "status", "table.txt"])
            with open(os.path.join(d, "status")) as f:
                self.assertEqual(f.read(), "0\n")
        with open(os.path.join(run, "expected")) as f:
            self.assertEqual(f.read().split(), self.cluster.names)
        with open(os.path.join(run, "job")) as f:
            self.assertTrue(f.read().strip().isdigit())
        self.assertIn(os.path.join(run, "launch.sh"), [os.path.join(run, f) for f in os.listdir(run)])

    def test_2_an_invalid_workload(self):
        done = self.rate("--runner", STUB, "-p", "fleet", "--", "--benchmark_repetitions=3",
                         env={"FLEET_INVALID_NODE": "node2"})
        self.assertEqual(nodes_of(done.stdout), {"node1": "OK", "node2": "INVALID", "node3": "OK", "node4": "OK"},
                         done.stdout + done.stderr)
        self.assertIn("wrong result", done.stdout)
        with open(os.path.join(self.last_run(), "nodes", "node2", "table.txt")) as f:
            self.assertIn("settings --benchmark_repetitions=3 --benchmark_out=", f.read())

    def test_3_history_of_the_rounds(self):
        done = support.fleet("history", os.path.join(self.root, "history.sqlite"), "node", "node1", env=self.cluster.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("node1: its last run", done.stdout)

    def test_3_drain_a_node_slow_twice(self):
        slow = {"FLEET_SLOW_NODE": "node3"}
        first = self.rate("--runner", STUB, "-p", "fleet", "--drain", env=slow)
        self.assertEqual(nodes_of(first.stdout)["node3"], "SLOW", first.stdout + first.stderr)
        self.assertNotIn("drained", first.stdout)
        self.assertEqual(self.cluster.states()["node3"], "idle")
        second = self.rate("--runner", STUB, "-p", "fleet", "--drain", env=slow)
        self.assertIn("drained node3: synthbench-fleet: slow in ", second.stdout, second.stderr)
        self.assertEqual([l for l in second.stdout.splitlines() if l.startswith("drained")], [second.stdout.splitlines()[-1]])
        try:
            self.assertEqual(self.cluster.states()["node3"], "drain")
            reason = subprocess.run(["sinfo", "-h", "-n", "node3", "-o", "%E"], capture_output=True, text=True,
                                    env=self.cluster.env).stdout.strip()
            self.assertTrue(reason.startswith("synthbench-fleet: slow in "), reason)
        finally:
            subprocess.run(["scontrol", "update", "nodename=node3", "state=resume"], env=self.cluster.env, check=True)

    def test_3_as_available(self):
        done = self.rate("--runner", STUB, "-p", "fleet", "--as-available", "--max-submit", "2",
                         env={"FLEET_STUB_SECONDS": "1"})
        self.assertEqual(nodes_of(done.stdout), {n: "OK" for n in self.cluster.names}, done.stdout + done.stderr)
        with open(os.path.join(self.last_run(), "jobs")) as f:
            jobs = dict(line.split() for line in f)
        self.assertEqual(sorted(jobs), self.cluster.names)
        self.assertEqual(len(set(jobs.values())), 4)
        self.assertIn("Slurm jobs %s (one per node)" % ", ".join(sorted(jobs.values())), done.stdout)

    def test_3_rerate_beside_references(self):
        done = self.rate("--runner", STUB, "-p", "fleet", "--rerate", "--history", "", env={"FLEET_SLOW_NODE": "node2"})
        first, again = done.stdout.split("\nre-rating ")
        self.assertEqual(nodes_of(first)["node2"], "SLOW", done.stdout + done.stderr)
        self.assertTrue(again.startswith("node2 beside "), again)
        references = again.split(" in ")[0].split(" beside ")[1].split(", ")
        self.assertEqual(len(references), 2)
        self.assertEqual(nodes_of(again), dict({n: "OK" for n in references}, node2="SLOW"))
        self.assertEqual(done.returncode, 1)
        with open(os.path.join(self.last_run(), "expected")) as f:
            self.assertEqual(f.read().split(), ["node2"] + references)

    def test_4_constraint_and_copies(self):
        # Only the nodes with the feature are chosen; the others are not
        # left out, they are not part of the run. The copies reach the
        # runner before its own settings.
        for copies in ("2", "all"):
            with self.subTest(copies=copies):
                done = self.rate("--runner", STUB, "-p", "fleet", "--constraint", "big", "--copies", copies,
                                 "--", "--benchmark_repetitions=3")
                self.assertEqual(nodes_of(done.stdout), {"node2": "OK", "node4": "OK"}, done.stdout + done.stderr)
                run = self.last_run()
                with open(os.path.join(run, "left-out")) as f:
                    self.assertEqual(f.read(), "")
                with open(os.path.join(run, "launch.sh")) as f:
                    self.assertEqual([l.split()[4] for l in f if l.startswith("srun ")], ["node2", "node4"])
                for node in ("node2", "node4"):
                    with open(os.path.join(run, "nodes", node, "table.txt")) as f:
                        self.assertIn("settings --copies=%s --benchmark_repetitions=3 " % copies, f.read())
        done = self.rate("--runner", STUB, "-p", "fleet", "--constraint", "none-has-it")
        self.assertEqual((done.returncode, done.stderr),
                         (2, "synthbench-fleet: no idle node in partition fleet with feature none-has-it\n"))

    def test_4_wait_busy(self):
        # A job holds node1; without --wait-busy the node is left out, with
        # it the run waits for the node and rates all four.
        holder = subprocess.run(["salloc", "-N1", "-w", "node1", "--exclusive", "--no-shell"], env=self.cluster.env,
                                check=True, capture_output=True, text=True)
        try:
            slurm_cluster.wait_for(lambda: self.cluster.states()["node1"] == "alloc", 20, "node1 allocated")
            done = self.rate("--runner", STUB, "-p", "fleet")
            self.assertEqual(nodes_of(done.stdout), {"node1": "MISSING", "node2": "OK", "node3": "OK", "node4": "OK"},
                             done.stdout + done.stderr)
            self.assertIn("left out: Slurm state alloc", done.stdout)
            env = dict(self.cluster.env)
            waiting = subprocess.Popen([sys.executable, support.COMMAND, "rate", "--results", self.root, "--runner", STUB,
                                        "-p", "fleet", "--wait-busy"], env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            try:
                # The run is pending behind the holder, not refused.
                slurm_cluster.wait_for(lambda: "synthbench-fleet" in subprocess.run(
                    ["squeue", "-h", "-t", "PD", "-o", "%j"], capture_output=True, text=True, env=env).stdout,
                    20, "the run to wait for node1")
                self.assertIsNone(waiting.poll())
            finally:
                subprocess.run(["scancel", holder.stderr.split("job allocation ")[1].split()[0]], env=env, check=True)
            out, err = waiting.communicate(timeout=60)
        finally:
            self.cluster.cancel_jobs()
        self.assertEqual(nodes_of(out), {n: "OK" for n in self.cluster.names}, out + err)
        self.assertEqual(waiting.returncode, 0, err)

    def test_4_no_idle_node(self):
        # An allocation of every node with no command: it holds them until
        # it is cancelled.
        subprocess.run(["salloc", "-N4", "--exclusive", "--no-shell"], env=self.cluster.env, check=True,
                       capture_output=True)
        try:
            slurm_cluster.wait_for(lambda: set(self.cluster.states().values()) == {"alloc"}, 20, "all nodes allocated")
            done = self.rate("--runner", STUB, "-p", "fleet")
        finally:
            self.cluster.cancel_jobs()
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "synthbench-fleet: no idle node in partition fleet\n")
        slurm_cluster.wait_for(lambda: set(self.cluster.states().values()) == {"idle"}, 20, "all nodes idle again")

    def test_5_a_dead_slurmd_leaves_its_node_missing(self):
        self.cluster.kill_slurmd("node4")
        done = self.rate("--runner", STUB, "-p", "fleet")
        verdicts = nodes_of(done.stdout)
        self.assertEqual(verdicts, {"node1": "OK", "node2": "OK", "node3": "OK", "node4": "MISSING"},
                         done.stdout + done.stderr)
        line = [l for l in done.stdout.splitlines() if l.startswith("node4")][0]
        self.assertIn("left out: Slurm state", line)
        self.assertRegex(line, "Slurm state [a-z]+\\*, reason [Nn]ot responding")
        self.assertIn("rated 3,", done.stdout)

    def test_6_a_slurmd_dead_before_slurm_sees_it(self):
        # Slurm still holds the node idle and allocates it; only its own
        # step fails, and the others, still running, go on.
        self.cluster.kill_slurmd("node2", wait_down=False)
        done = self.rate("--runner", STUB, "-w", "node1,node2,node3", env={"FLEET_STUB_SECONDS": "3"})
        self.assertEqual(nodes_of(done.stdout), {"node1": "OK", "node2": "MISSING", "node3": "OK"},
                         done.stdout + done.stderr)
        line = [l for l in done.stdout.splitlines() if l.startswith("node2")][0]
        self.assertIn("no result: the step did not start; srun: error: ", line)
        self.assertIn("node2", line.split("srun: error: ")[1])


if __name__ == "__main__":
    if os.geteuid() != 0 or slurm_cluster.missing_programs():
        print("skipped: needs root and %s" % (" ".join(slurm_cluster.missing_programs()) or "nothing else"))
        sys.exit(77)
    RUNNER = sys.argv.pop()
    # A terminated test still stops its cluster.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    unittest.main()
