#!/usr/bin/env python3
"""The verdicts on results directories made from tables of ratings."""
import os
import shutil
import statistics
import unittest

import fleet_test_support as support
from fleet_test_support import document, make_run

from synthbench.fleet import results, rules, service
from synthbench.verdicts import FleetVerdict

D, I, M = "dense_solve/double", "integer_passes", "mix_kernel/double"


def steady(ratio, *, processor="Test CPU", invalid=None):
    workloads = {D: ratio, I: ratio, M: ratio}
    if invalid:
        workloads[invalid] = "invalid"
    return document(workloads, processor=processor)


# Five nodes within a per cent of one another: none flagged.
HOMOGENEOUS = {"n1": steady(1.0), "n2": steady(1.004), "n3": steady(0.996), "n4": steady(1.001), "n5": steady(0.999)}

CASES = [
    # (name, nodes, left out, expected verdicts)
    ("homogeneous fleet", HOMOGENEOUS, None, {n: "OK" for n in HOMOGENEOUS}),
    ("one slow node", dict(HOMOGENEOUS, n3=steady(0.72)), None,
     {"n1": "OK", "n2": "OK", "n3": "SLOW", "n4": "OK", "n5": "OK"}),
    ("slow in one workload only: the worst workload decides",
     dict(HOMOGENEOUS, n2=document({D: 1.0, I: 0.8, M: 1.0})), None,
     {"n1": "OK", "n2": "SLOW", "n3": "OK", "n4": "OK", "n5": "OK"}),
    ("slow in one workload and unsteady in another: slow is the worse",
     dict(HOMOGENEOUS, n2=document({D: (1.0, 0.90, 1.02), I: 0.8, M: 1.0})), None,
     {"n1": "OK", "n2": "SLOW", "n3": "OK", "n4": "OK", "n5": "OK"}),
    ("one unsteady node: its interval is ten times the class's",
     dict(HOMOGENEOUS, n4=document({D: (1.0, 0.90, 1.02), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "UNSTEADY", "n5": "OK"}),
    ("one node disturbed throughout",
     dict(HOMOGENEOUS, n5=document({D: (1.0, 0.99, 1.01, 0.95, "not to be quoted"), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "OK", "n5": "UNSTEADY"}),
    # The runner's verdict decides, not the share: at 0.9 exactly the runner
    # says partly disturbed, and a verdict without a share still counts.
    ("disturbed for a share of 0.9, partly disturbed by the runner's rule",
     dict(HOMOGENEOUS, n5=document({D: (1.0, 0.99, 1.01, 0.9, "partly disturbed"), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "OK", "n5": "OK"}),
    ("not to be quoted by the runner, whatever the share",
     dict(HOMOGENEOUS, n5=document({D: (1.0, 0.99, 1.01, 0.0, "not to be quoted"), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "OK", "n5": "UNSTEADY"}),
    ("invalid beats slow on one node", dict(HOMOGENEOUS, n1=document({D: 0.5, I: "invalid", M: 1.0})), None,
     {"n1": "INVALID", "n2": "OK", "n3": "OK", "n4": "OK", "n5": "OK"}),
    ("two classes, the slower model not slow",
     {"a1": steady(1.0), "a2": steady(1.01), "a3": steady(0.99),
      "b1": steady(0.6, processor="Older CPU"), "b2": steady(0.61, processor="Older CPU"),
      "b3": steady(0.59, processor="Older CPU")}, None,
     {"a1": "OK", "a2": "OK", "a3": "OK", "b1": "OK", "b2": "OK", "b3": "OK"}),
    ("two classes, a slow node in the slower one",
     {"a1": steady(1.0), "a2": steady(1.01), "a3": steady(0.99),
      "b1": steady(0.6, processor="Older CPU"), "b2": steady(0.61, processor="Older CPU"),
      "b3": steady(0.4, processor="Older CPU")}, None,
     {"a1": "OK", "a2": "OK", "a3": "OK", "b1": "OK", "b2": "OK", "b3": "SLOW"}),
    ("a missing node, the rest rated", dict(HOMOGENEOUS, n2=None), {"n6": ("down*", "Not responding")},
     {"n1": "OK", "n2": "MISSING", "n3": "OK", "n4": "OK", "n5": "OK", "n6": "MISSING"}),
    # The median is 1.0 and the MAD floor 1%: at 0.95 exactly the ratio is
    # at the tolerance and not slow; just below it is.
    ("a tie at the tolerance is not slow",
     dict(HOMOGENEOUS, n3=document({D: (0.95, 0.94, 0.96), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "OK", "n5": "OK"}),
    ("just below the tolerance is slow",
     dict(HOMOGENEOUS, n3=document({D: (0.9499, 0.94, 0.96), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "SLOW", "n4": "OK", "n5": "OK"}),
    ("below the tolerance, but its interval reaches the median",
     dict(HOMOGENEOUS, n3=document({D: (0.93, 0.86, 1.0), I: 1.0, M: 1.0})), None,
     {"n1": "OK", "n2": "OK", "n3": "UNSTEADY", "n4": "OK", "n5": "OK"}),
    # Four nodes, as on the test cluster: the slow node's own deviation is
    # not part of its yardstick, so noisy neighbours do not hide it, and a
    # neighbour is not judged against a yardstick without the slow node.
    ("four nodes: a slow node and two noisy neighbours",
     {"n1": steady(1.0), "n2": steady(0.8), "n3": steady(0.8), "n4": steady(0.3)}, None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "SLOW"}),
    ("four nodes: noisy neighbours apart do not widen the slow node's yardstick",
     {"n1": steady(1.0), "n2": steady(0.85), "n3": steady(0.75), "n4": steady(0.3)}, None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "SLOW"}),
    ("four nodes: a neighbour below two that agree, beside a slow node",
     {"n1": steady(1.0), "n2": steady(0.98), "n3": steady(0.8), "n4": steady(0.3)}, None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "SLOW"}),
    ("four nodes with wide intervals: the slow node's still lies below the median",
     {n: document({D: (r, 0.8 * r, 1.1 * r), I: (r, 0.8 * r, 1.1 * r), M: (r, 0.8 * r, 1.1 * r)})
      for n, r in (("n1", 1.0), ("n2", 0.85), ("n3", 0.75), ("n4", 0.3))}, None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "SLOW"}),
    ("four nodes: a slow node whose interval reaches the median is not slow",
     {"n1": steady(1.0), "n2": steady(0.85), "n3": steady(0.75),
      "n4": document({D: (0.3, 0.25, 0.85), I: (0.3, 0.25, 0.85), M: (0.3, 0.25, 0.85)})}, None,
     {"n1": "OK", "n2": "OK", "n3": "OK", "n4": "UNSTEADY"}),
    ("a truncated and a foreign file are missing, named",
     dict(HOMOGENEOUS, n1='{"context": {"num_cpus": 4}, "benchm', n2='{"kind": "something else"}'), None,
     {"n1": "MISSING", "n2": "MISSING", "n3": "OK", "n4": "OK", "n5": "OK"}),
]


class Verdicts(unittest.TestCase):
    def test_cases(self):
        for name, nodes, left_out, expected in CASES:
            with self.subTest(name):
                run = make_run(nodes, left_out=left_out)
                self.addCleanup(shutil.rmtree, run)
                verdicts, _ = rules.judge(results.read_run(run))
                self.assertEqual({v.node.name: v.verdict.value for v in verdicts}, expected)

    def test_features_make_classes(self):
        # The same processor, but nodes with a feature "gpu" run slower: with
        # the features in their class, none of them is slow.
        nodes = dict(HOMOGENEOUS, g1=steady(0.8), g2=steady(0.81), g3=steady(0.79))
        expected = {n: "OK" for n in nodes}
        for with_features, verdict in ((False, "SLOW"), (True, "OK")):
            run = make_run(nodes)
            self.addCleanup(shutil.rmtree, run)
            if with_features:
                with open(os.path.join(run, "features"), "w") as f:
                    f.write("".join("%s\t%s\n" % (n, "gpu" if n[0] == "g" else "none") for n in nodes))
            verdicts, stats = rules.judge(results.read_run(run))
            self.assertEqual({v.node.name: v.verdict.value for v in verdicts},
                             dict(expected, g1=verdict, g2=verdict, g3=verdict))
            self.assertEqual(len(stats), 2 if with_features else 1)

    def test_reasons_name_the_cause(self):
        run = make_run(dict(HOMOGENEOUS, n1='{"context": {}, "benchm', n2=None), left_out={"n6": ("drain", "fan")})
        self.addCleanup(shutil.rmtree, run)
        reasons = {v.node.name: v.reason for v in rules.judge(results.read_run(run))[0]}
        self.assertIn("n1/ratings.json: not ratings JSON", reasons["n1"])
        self.assertIn("no result", reasons["n2"])
        self.assertEqual(reasons["n6"], "left out: Slurm state drain, reason fan")

    def test_floored_mad(self):
        # Without the floor, the spread of five identical nodes is zero and
        # any difference is an infinite z.
        stats = rules.class_statistics([rules.Figure(r) for r in (100.0, 100.0, 100.0, 100.0, 93.0)], rules.Settings())
        self.assertEqual((stats.median, stats.mad, stats.floored_mad), (100.0, 0.0, 1.0))
        judged = rules.judge_workload(rules.Figure(93.0, 92.5, 93.5), stats, rules.Settings())
        self.assertEqual(judged.verdict.value, "SLOW")
        self.assertAlmostEqual(judged.z, -7 / 1.4826)
        self.assertEqual(rules.judge_workload(rules.Figure(93.0, 92.5, 93.5), stats, rules.Settings(z=5)).verdict.value, "OK")

    def test_z_against_the_others(self):
        # The z-score of a node divides by the floored MAD of the other
        # nodes about the class median, whether their MAD is zero, below
        # the floor or above it.
        table = [
            # (ratings, the last one judged, its z-score's MAD)
            ((100.0, 100.0, 100.0, 93.0), 1.0),
            ((100.0, 100.2, 99.8, 100.1, 93.0), 1.0),
            ((100.0, 85.0, 75.0, 30.0), 5.0),
            ((100.0, 98.0, 80.0, 30.0), 9.0),
        ]
        for ratings, mad in table:
            with self.subTest(ratings=ratings):
                stats = rules.class_statistics([rules.Figure(r) for r in ratings], rules.Settings())
                judged = rules.judge_workload(rules.Figure(ratings[-1]), stats, rules.Settings())
                self.assertAlmostEqual(judged.z, (ratings[-1] - stats.median) / (1.4826 * mad))

    def test_mad_of_others_of_every_node(self):
        # Every node of classes of two to seven, with and without ties:
        # the median of the other nodes' deviations, floored.
        classes = [(100.0, 90.0), (100.0, 97.0, 90.0), (100.0, 97.0, 91.0, 30.0), (100.0, 99.0, 97.0, 80.0, 30.0),
                   (103.0, 100.0, 99.0, 96.0, 80.0, 30.0), (110.0, 104.0, 100.0, 99.0, 96.0, 80.0, 30.0),
                   (100.0, 100.0, 96.0, 96.0, 50.0), (100.0, 100.0, 100.0, 100.0)]
        for ratings in classes:
            stats = rules.class_statistics([rules.Figure(r) for r in ratings], rules.Settings(mad_floor=1e-6))
            for i, rating in enumerate(ratings):
                with self.subTest(ratings=ratings, rating=rating):
                    others = [abs(r - stats.median) for j, r in enumerate(ratings) if j != i]
                    self.assertEqual(stats.mad_of_others(rating), max(statistics.median(others), 1e-6 * stats.median))


class Command(unittest.TestCase):
    def test_report_and_status(self):
        table = [
            (HOMOGENEOUS, 0, "rated 5, slow 0, unsteady 0, invalid 0, missing 0"),
            (dict(HOMOGENEOUS, n3=steady(0.72)), 1, "rated 5, slow 1, unsteady 0, invalid 0, missing 0"),
            (dict(HOMOGENEOUS, n2=None), 1, "rated 4, slow 0, unsteady 0, invalid 0, missing 1"),
        ]
        for nodes, status, totals in table:
            run = make_run(nodes)
            self.addCleanup(shutil.rmtree, run)
            done = support.fleet("report", run)
            self.assertEqual((done.returncode, done.stderr), (status, ""))
            self.assertIn(totals, done.stdout)

    def test_sorted_by_worst_ratio(self):
        run = make_run(dict(HOMOGENEOUS, n4=steady(0.7), n2=steady(0.9)))
        self.addCleanup(shutil.rmtree, run)
        lines = support.fleet("report", run).stdout.splitlines()
        rows = [line.split()[0] for line in lines if line[:1] == "n" and line.split()[1] in [v.value for v in FleetVerdict]]
        self.assertEqual(rows[:2], ["n4", "n2"])
        self.assertIn("median 4980000 kflops", "\n".join(lines))

    def test_bad_input_is_one_line(self):
        run = make_run({"n1": '{"context": {}, "benchm'})
        self.addCleanup(shutil.rmtree, run)
        for arguments in (["report", run + "/nowhere"], ["gather", "--tolerance", "-1", run],
                          ["report", "--mad-floor", "0", run], ["report", "--mad-floor", "-1", run],
                          ["report", "--z", "0", run]):
            with self.subTest(arguments=arguments[:3]):
                done = support.fleet(*arguments)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("synthbench-fleet: "))
        done = support.fleet("report", run)
        self.assertEqual(done.returncode, 1)
        self.assertIn("MISSING", done.stdout)
        self.assertNotIn("Traceback", done.stdout + done.stderr)



def judged(verdict, name="n1", klass=("Test CPU", "4", "0.1", 1), reason=""):
    node = rules.Node(name, klass)
    return rules.NodeVerdict(node, FleetVerdict[verdict], {}, reason)


class InAndOutOfService(unittest.TestCase):
    def test_drain_reason(self):
        run = "/results/20270102T000000"
        for now, earlier, reason in (
                ("SLOW", ("SLOW", "/results/20270101T000000"),
                 "synthbench-fleet: slow in 20270101T000000 and 20270102T000000"),
                ("UNSTEADY", ("UNSTEADY", "/r/A"), "synthbench-fleet: unsteady in A and 20270102T000000"),
                ("MISSING", ("MISSING", "/r/A"), "synthbench-fleet: missing in A and 20270102T000000"),
                ("SLOW", ("UNSTEADY", "/r/A"), "synthbench-fleet: unsteady in A, slow in 20270102T000000"),
                ("SLOW", ("OK", "/r/A"), None),
                ("SLOW", None, None),
                ("OK", ("SLOW", "/r/A"), None),
                ("INVALID", ("INVALID", "/r/A"), None)):
            with self.subTest(now=now, earlier=earlier):
                self.assertEqual(service.drain_reason(judged(now), run, earlier), reason)
        # Slurm holds a node it left out already, with its own reason.
        left_out = judged("MISSING", reason="left out: Slurm state drained, reason synthbench-fleet: slow in A and B")
        self.assertIsNone(service.drain_reason(left_out, run, ("MISSING", "/r/A")))

    def test_resume_reason(self):
        ours = ("DRAINED", "synthbench-fleet: slow in A and B")
        others = [judged("OK", "r1"), judged("OK", "r2")]
        other_class = [judged("OK", "r1", klass=("Other CPU", "4", "0.1", 1)), judged("OK", "r2")]
        for what, node, beside, state, resumed in (
                ("OK beside two references", judged("OK"), others, ours, True),
                ("OK beside one: too few to be judged by", judged("OK"), others[:1], ours, False),
                ("OK beside a node of another class", judged("OK"), other_class, ours, False),
                ("beside references, but one of them SLOW", judged("OK"), [others[0], judged("SLOW", "r2")], ours,
                 False),
                ("SLOW again", judged("SLOW"), others, ours, False),
                ("drained by someone else", judged("OK"), others, ("DRAINED", "bad DIMM"), False),
                ("not drained", judged("OK"), others, ("IDLE", ""), False),
                ("draining, ours", judged("OK"), others, ("DRAINING", ours[1]), True),
                ("state unknown", judged("OK"), others, None, False)):
            with self.subTest(what):
                node_verdicts = [node] + beside
                self.assertEqual(service.resume_reason(node, node_verdicts, state) is not None, resumed)


BASELINE = rules.Baseline(1.0, 0.01, "the references")


class SmallClasses(unittest.TestCase):
    def test_judged_against_the_baseline_below_the_fewest_nodes(self):
        klass = ("Test CPU", "4", "0.1", 1)
        for ratings, baseline, verdicts in (
                ((0.6,), BASELINE, ["SLOW"]),
                ((0.97,), BASELINE, ["OK"]),
                ((0.6,), None, ["OK"]),  # its own median, said in the reason
                ((1.0, 0.8), BASELINE, ["OK", "SLOW"]),
                ((1.0, 0.8), None, ["OK", "OK"]),
                # Enough nodes: their own median judges them, not the baseline.
                ((0.6, 0.6, 0.601), BASELINE, ["OK", "OK", "OK"])):
            with self.subTest(ratings=ratings, baseline=baseline is not None):
                nodes = [rules.Node("n%d" % i, klass, {D: rules.Figure(r, r * 0.99, r * 1.01)})
                         for i, r in enumerate(ratings)]
                verdicts_of, _ = rules.judge(nodes, baselines={klass: {D: baseline}} if baseline else None)
                self.assertEqual([v.verdict.value for v in verdicts_of], verdicts)
                self.assertEqual(any("judged by its own median" in v.reason for v in verdicts_of),
                                 baseline is None and len(ratings) < rules.MIN_CLASS)

    def test_regressions(self):
        klass = ("Test CPU", "4", "0.1", 1)
        for ratings, regressed in (((0.9, 0.9, 0.91), True), ((0.96, 0.96, 0.96), False), ((0.5,), False)):
            with self.subTest(ratings=ratings):
                nodes = [rules.Node("n%d" % i, klass, {D: rules.Figure(r)}) for i, r in enumerate(ratings)]
                found = rules.regressions(nodes, {klass: {D: BASELINE}})
                self.assertEqual([(r.workload, round(r.ratio, 2)) for r in found],
                                 [(D, 0.9)] if regressed else [])


if __name__ == "__main__":
    unittest.main()
