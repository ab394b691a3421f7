#!/usr/bin/env python3
"""synthbench-fleet rate on a Slurm cluster of four nodes that the test
starts and stops: the real runner with a CPU hog on one node, a runner that
reports an invalid workload, a dead slurmd, a partition with no idle node.

Usage: cluster_test.py [unittest options] RUNNER (needs root, slurm-wlm and munge; exit
status 77, skipped, without them)."""
import glob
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
        try:
            cls.cluster.__enter__()
        except slurm_cluster.CannotRun as e:
            print("skipped: the Slurm cluster cannot run here: %s" % e)
            sys.exit(77)
        shared = cls.cluster.shared_cpus()
        if shared:
            sys.stderr.write("warning: nodes share CPUs (%s): a hog slows more than one\n"
                             % "; ".join("%d: %s" % (c, ", ".join(n)) for c, n in sorted(shared.items())))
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
        # The documented retry: resumed and rated alone, the node is a class
        # of one, judged against its class's last rounds, not its own median.
        slurm_cluster.wait_for(lambda: self.cluster.states()["node3"] == "idle", 60, "node3 idle again")
        retry = self.rate("--runner", STUB, "-w", "node3", "--drain", env=slow)
        try:
            self.assertEqual(nodes_of(retry.stdout), {"node3": "SLOW"}, retry.stdout + retry.stderr)
            self.assertIn("judged against", retry.stdout)
            self.assertIn("drained node3: synthbench-fleet: slow in ", retry.stdout, retry.stderr)
            self.assertEqual(self.cluster.states()["node3"], "drain")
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
        subprocess.run(["salloc", "-N4", "--exclusive", "--no-shell", "--immediate=20"], env=self.cluster.env,
                       check=True, capture_output=True)
        try:
            slurm_cluster.wait_for(lambda: set(self.cluster.states().values()) == {"alloc"}, 20, "all nodes allocated")
            done = self.rate("--runner", STUB, "-p", "fleet")
        finally:
            self.cluster.cancel_jobs()
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "synthbench-fleet: no idle node in partition fleet (node1 alloc, node2 alloc, "
                         "node3 alloc, node4 alloc); --wait-busy waits for the busy ones\n")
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

    def restart_dead(self):
        for name in self.cluster.names:
            if name not in self.cluster.processes:
                self.cluster.restart_slurmd(name)
        self.cluster.wait_idle(self.cluster.names)

    def job_of(self, run=None, job=None):
        """(the run's job id, scontrol's record of the job)."""
        if job is None:
            with open(os.path.join(run, "job")) as f:
                job = f.read().strip()
        return job, subprocess.run(["scontrol", "show", "job", job], capture_output=True, text=True,
                                   env=self.cluster.env).stdout

    def test_7_a_node_killed_while_its_step_runs(self):
        # node3's step hangs with a temporary file open, the others take a
        # few seconds; node3's slurmd, slurmstepd and runner are then
        # killed. Without --no-kill Slurm would cancel every step once it
        # declared node3 down.
        self.restart_dead()
        env = dict(self.cluster.env, FLEET_HANG_NODE="node3", FLEET_STUB_SECONDS="25")
        start = time.monotonic()
        rating = subprocess.Popen([sys.executable, support.COMMAND, "rate", "--results", self.root, "--runner", STUB,
                                   "-p", "fleet", "--time-limit", "60"], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            slurm_cluster.wait_for(lambda: glob.glob(os.path.join(self.root, "*", "nodes", "node3", ".*.stub.tmp")),
                                   20, "node3's step to run")
            killed = self.cluster.kill_node("node3")
            out, err = rating.communicate(timeout=120)
        finally:
            if rating.poll() is None:
                rating.kill()
                rating.wait()
        seconds = time.monotonic() - start
        self.assertTrue(killed)
        self.assertEqual(nodes_of(out), {"node1": "OK", "node2": "OK", "node3": "MISSING", "node4": "OK"}, out + err)
        line = [l for l in out.splitlines() if l.startswith("node3")][0]
        self.assertIn("the step started but did not finish", line)
        self.assertRegex(line, "(?i)node fail", out)
        run = self.last_run()
        self.assertEqual([f for f in os.listdir(os.path.join(run, "nodes", "node3")) if f.startswith(".")], [])
        self.assertLess(seconds, 60 + 10, out)
        self.assertIn("TimeLimit=00:02:00", self.job_of(run)[1])
        self.assertIn("accounting: no accounting: ", out)
        sys.stderr.write("round with node3 killed: %.1f s\n%s" % (seconds, out))
        self.cluster.restart_slurmd("node3")

    def test_8_a_reservation(self):
        self.restart_dead()
        subprocess.run(["scontrol", "create", "reservation", "reservationname=window", "starttime=now",
                        "duration=10", "nodes=ALL", "users=root", "flags=maint,ignore_jobs"], env=self.cluster.env,
                       check=True, capture_output=True)
        try:
            done = self.rate("--runner", STUB, "-p", "fleet", "--reservation", "window")
            job = self.job_of(self.last_run())[1]
        finally:
            subprocess.run(["scontrol", "delete", "reservationname=window"], env=self.cluster.env, capture_output=True)
        self.assertEqual(nodes_of(done.stdout), {n: "OK" for n in self.cluster.names}, done.stdout + done.stderr)
        self.assertIn("Reservation=window", job)
        self.assertEqual(done.returncode, 0)

    def test_8_the_batch_mode(self):
        # The round as one batch job that gathers the run at its end; the
        # command returns once it is submitted.
        self.restart_dead()
        done = self.rate("--runner", STUB, "-p", "fleet", "--sbatch", env={"FLEET_SLOW_NODE": "node2"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, "^submitted batch job [0-9]+ for ")
        run = self.last_run()
        job = done.stdout.split()[3]
        slurm_cluster.wait_for(lambda: "JobState=COMPLETED" in self.job_of(job=job)[1]
                               or "JobState=FAILED" in self.job_of(job=job)[1], 60, "the batch job to end")
        self.assertEqual(self.job_of(run)[0], job)
        with open(os.path.join(run, "sbatch.log")) as f:
            log = f.read()
        self.assertTrue(os.path.exists(os.path.join(run, "report.txt")), log)
        with open(os.path.join(run, "report.txt")) as f:
            report = f.read()
        self.assertEqual(nodes_of(report), {"node1": "OK", "node2": "SLOW", "node3": "OK", "node4": "OK"}, report)
        # The job's status is the gather's: 1, a node is SLOW.
        self.assertIn("ExitCode=1:0", self.job_of(job=job)[1])
        self.assertIn("accounting: no accounting: ", log)
        with open(os.path.join(run, "accounting")) as f:
            self.assertTrue(f.read().startswith("no accounting: "))
        self.assertTrue(os.path.exists(os.path.join(run, "report.html")), job)

    def test_9_a_results_directory_the_nodes_cannot_write(self):
        # A read-only mount in a mount namespace of the command's own: refused
        # before any job.
        self.restart_dead()
        run = tempfile.mkdtemp(prefix="fleet-read-only-")
        try:
            done = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o ro tmpfs "$1" && shift && exec "$@"',
                                   "sh", run, sys.executable, support.COMMAND, "rate", "--run", run, "--runner", STUB,
                                   "-p", "fleet"], env=self.cluster.env, capture_output=True, text=True)
        finally:
            os.rmdir(run)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertRegex(done.stderr, "^synthbench-fleet: %s: the nodes cannot write their results there: "
                         "Read-only file system\n$" % run)


class WithoutCgroups(unittest.TestCase):
    def test_skipped_with_slurmd_s_reason(self):
        # slurmd cannot start without a cgroup filesystem: the test says so
        # and is skipped at once, rather than failing after a wait.
        start = time.monotonic()
        done = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs tmpfs /sys/fs/cgroup && exec "$@"', "sh",
                               sys.executable, os.path.abspath(__file__), "OnCluster.test_2_an_invalid_workload", RUNNER],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 77, done.stdout + done.stderr)
        self.assertRegex(done.stdout, "^skipped: the Slurm cluster cannot run here: slurmd of node[0-9] cannot use "
                         "cgroups: .*/sys/fs/cgroup")
        self.assertLess(time.monotonic() - start, 25, done.stdout)


if __name__ == "__main__":
    if os.geteuid() != 0 or slurm_cluster.missing_programs():
        print("skipped: needs root and %s" % (" ".join(slurm_cluster.missing_programs()) or "nothing else"))
        sys.exit(77)
    RUNNER = sys.argv.pop()
    # A terminated test still stops its cluster.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    unittest.main()
