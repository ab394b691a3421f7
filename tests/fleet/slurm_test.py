#!/usr/bin/env python3
"""The Slurm side's reading of what Slurm says and its own limits, on
fixtures: sacct's lines, an allocation's log, the round's time limit, the
leftovers of a killed step, the batch job's script."""
import os
import tempfile
import unittest

from synthbench.fleet import slurm

# sacct -P -n -o JobID,JobName,State,Elapsed,ExitCode,NodeList of a round
# whose node3 died under its step.
SACCT = """\
41|synthbench-fleet|COMPLETED|00:00:27|0:0|node[1-4]
41.0|python3|COMPLETED|00:00:25|0:0|node1
41.1|python3|COMPLETED|00:00:25|0:0|node2
41.2|python3|NODE_FAIL|00:00:14|1:0|node3
41.3|python3|CANCELLED by 0|00:00:25|0:15|node4
41.extern|extern|COMPLETED|00:00:27|0:0|node[1-4]
"""


class Accounting(unittest.TestCase):
    def test_summary_and_causes(self):
        steps = slurm.parse_accounting(SACCT + "a line of another shape\n")
        self.assertEqual(len(steps), 6)
        self.assertEqual(slurm.accounting_summary("41", steps),
                         "job 41 COMPLETED in 00:00:27, exit code 0:0; steps: 1 CANCELLED (node4), 2 COMPLETED, "
                         "1 NODE_FAIL (node3)")
        # Only the numbered steps of one node: not the job, not extern.
        self.assertEqual(slurm.accounting_causes("41", steps),
                         {"node3": "sacct: step 41.2 NODE_FAIL, exit code 1:0",
                          "node4": "sacct: step 41.3 CANCELLED by 0, exit code 0:15"})
        # Another job's steps are not this job's.
        self.assertEqual(slurm.accounting_causes("4", steps), {})
        self.assertEqual(slurm.accounting_summary("7", []), "job 7")


class StepCauses(unittest.TestCase):
    def test_lines_of_an_allocation_log(self):
        cases = [
            ("srun: error: *** STEP 12.3 ON node4 CANCELLED AT 2027-01-03T00:20:01 DUE TO NODE FAILURE ***",
             {"node4": "Slurm cancelled the step due to node failure"}),
            ("slurmstepd: error: *** STEP 12.1 ON node2 CANCELLED AT 2027-01-03T00:20:01 ***",
             {"node2": "Slurm cancelled the step"}),
            ("srun: error: Node failure on node3", {"node3": "Slurm: node failure"}),
            ("srun: error: node1: task 0: Exited with exit code 1", {}),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(slurm.step_causes("salloc: Granted job allocation 12\n" + line + "\n"), expected)
        # The cancellation's words win over the bare node failure after them.
        self.assertEqual(slurm.step_causes(cases[0][0] + "\nsrun: error: Node failure on node4\n"), cases[0][1])


class RoundLimit(unittest.TestCase):
    def test_from_the_runner_settings(self):
        default = slurm.round_limit([])
        cases = [
            (["--benchmark_repetitions=10"], 2 * (default - slurm.LIMIT_OVERHEAD) + slurm.LIMIT_OVERHEAD),
            (["--benchmark_repetitions", "10"], 2 * (default - slurm.LIMIT_OVERHEAD) + slurm.LIMIT_OVERHEAD),
            (["--benchmark_min_time=0.04s"], 2 * (default - slurm.LIMIT_OVERHEAD) + slurm.LIMIT_OVERHEAD),
            (["--benchmark_min_time=100x"], default),
            (["--benchmark_min_time=0.001"], default),
            # One process: the runner's 150 repetitions.
            (["--processes=1"], slurm.LIMIT_OVERHEAD + slurm.LIMIT_FACTOR * 150 * slurm.SECONDS_PER_REPETITION),
            (["--benchmark_repetitions=nonsense"], default),
        ]
        for settings, expected in cases:
            with self.subTest(settings=settings):
                self.assertAlmostEqual(slurm.round_limit(settings), expected)
        self.assertEqual([slurm.minutes(s) for s in (1, 60, 61, 400)], ["2", "2", "3", "8"])

    def test_site_options_reach_the_allocation(self):
        options = slurm.allocation_options(["n1", "n2"], slurm.Site("p", None, "window", "acct", "high"), 300)
        self.assertEqual(options, ["-N", "2", "-w", "n1,n2", "--exclusive", "--no-kill", "-t", "6", "-J",
                                   "synthbench-fleet", "-p", "p", "--reservation", "window", "--account", "acct",
                                   "--qos", "high"])


class Leftovers(unittest.TestCase):
    def test_only_temporary_files(self):
        with tempfile.TemporaryDirectory() as d:
            names = ["ratings.json", "status", "errors.txt", ".ratings.json.partial", "..ratings.json.partial.a1b2.tmp",
                     ".status.x9.tmp", ".keep", "notes.tmp"]
            for name in names:
                open(os.path.join(d, name), "w").close()
            self.assertEqual(sorted(slurm.leftovers(d)),
                             ["..ratings.json.partial.a1b2.tmp", ".ratings.json.partial", ".status.x9.tmp"])
        self.assertEqual(slurm.leftovers(os.path.join(d, "gone")), [])

    def test_the_batch_script_gathers_after_every_step(self):
        script = slurm.launch_script(["n1", "n 2"], ["/usr/bin/python3", "fleet", "node", "/r"], "echo job",
                                     ["/usr/bin/python3", "fleet", "finish", "/r un"])
        self.assertEqual(script.splitlines(), [
            "#!/bin/sh", "echo job",
            "srun -N1 -n1 -w n1 --whole /usr/bin/python3 fleet node /r &",
            "srun -N1 -n1 -w 'n 2' --whole /usr/bin/python3 fleet node /r &",
            "wait", "exec /usr/bin/python3 fleet finish '/r un'"])


if __name__ == "__main__":
    unittest.main()
