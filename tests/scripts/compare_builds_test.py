#!/usr/bin/env python3
"""compare_builds.py against fake runners (fixtures/fake_ratings.py) on a
simulated drifting machine, whose answers are known; and, given the path of
a built `ratings` as the argument, once against it."""
import json
import os
import re
import shlex
import signal
import stat
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from script_test_support import FIXTURES, SCRIPTS, fixture, gone, run_script

from synthbench import compare_builds
from synthbench.verdicts import Difference, builds_apart

RATINGS = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None
FAKE = fixture("fake_ratings.py")
FAKE_VALGRIND = fixture("fake_valgrind.py")
# Seconds a comparison of fakes may take before it counts as a hang.
TIME_LIMIT = 60
WORKLOADS = ("dense_solve/double", "dense_solve/single", "integer_passes", "mix_kernel/double", "mix_kernel/single")


class Machine:
    """A directory of fake runners that share one simulated machine."""

    def __init__(self, directory, turns=26, drift=0.2, noise=0.002):
        self.directory = directory
        self.log = os.path.join(directory, "machine.log")
        self.settings = {"FAKE_LOG": self.log, "FAKE_TURNS": str(turns), "FAKE_DRIFT": str(drift),
                         "FAKE_NOISE": str(noise)}

    def runner(self, name, **settings):
        """The path of a fake runner named name, with FAKE_<KEY> settings."""
        path = os.path.join(self.directory, name)
        environment = dict(self.settings, FAKE_NAME=name, **{"FAKE_" + k.upper(): str(v) for k, v in settings.items()})
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s exec %s %s \"$@\"\n" % (
                " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment.items()),
                shlex.quote(sys.executable), shlex.quote(FAKE)))
        os.chmod(path, 0o755)
        return path

    def valgrind(self, name="valgrind", **settings):
        """The path of a fake valgrind that logs to this machine's log."""
        path = os.path.join(self.directory, name)
        environment = dict(FAKE_LOG=self.log, **{"FAKE_" + k.upper(): str(v) for k, v in settings.items()})
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s exec %s %s \"$@\"\n" % (
                " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment.items()),
                shlex.quote(sys.executable), shlex.quote(FAKE_VALGRIND)))
        os.chmod(path, 0o755)
        return path

    def entries(self, kind="turn"):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [e for e in map(json.loads, f) if e["kind"] == kind]


def compare(*arguments, **options):
    return run_script("compare_builds.py", *arguments, timeout=TIME_LIMIT, **options)


def table(output, contender="B"):
    """The rows of the contender's table by workload."""
    part = output.split("\n%s against " % contender, 1)[1].split("\n\n")[0]
    return {line.split()[0]: line for line in part.splitlines()[2:] if not line.startswith("Summary: ")}


def report(path):
    with open(path) as f:
        data = json.load(f)
    return {c["letter"]: {w["workload"]: w for w in c["workloads"]} for c in data["contenders"]}, data


class Statistics(unittest.TestCase):
    def test_the_sign_test_interval_is_the_widest_with_95_percent(self):
        # From the binomial(T, 1/2) tables: the coverage of [x(j), x(T+1-j)]
        # is 1 - 2 P(B <= j - 1).
        cases = {1: (1, 0.0), 3: (1, 0.75), 5: (1, 0.9375), 6: (1, 0.96875), 8: (1, 254 / 256),
                 9: (2, 492 / 512), 13: (3, 8008 / 8192), 17: (5, 1 - 2 * 3214 / 131072),
                 20: (6, 1 - 2 * 21700 / 1048576)}
        for count, (j, coverage) in cases.items():
            with self.subTest(rounds=count):
                found = compare_builds.sign_test_rank(count)
                self.assertEqual(found[0], j)
                self.assertAlmostEqual(found[1], coverage, places=12)

    def test_the_median_and_its_interval_are_order_statistics(self):
        ratios = [1.07, 0.91, 1.02, 0.99, 1.30, 0.97, 1.01, 0.95, 1.05, 1.00, 0.98, 1.03, 0.60]
        self.assertEqual(compare_builds.median_interval(ratios)[:3], (1.00, 0.95, 1.05))
        # Too few for 95%: the lowest to the highest.
        self.assertEqual(compare_builds.median_interval([1.2, 0.9, 1.0, 1.1])[:3], (1.05, 0.9, 1.2))

    def test_turns_alternate_forward_and_reversed(self):
        cases = (((2, 4), [[0, 1], [1, 0], [0, 1], [1, 0]]), ((3, 3), [[0, 1, 2], [2, 1, 0], [0, 1, 2]]),
                 ((2, 1), [[0, 1]]))
        for (builds, rounds), orders in cases:
            with self.subTest(builds=builds, rounds=rounds):
                self.assertEqual(compare_builds.turn_orders(builds, rounds), orders)

    def test_verdicts_come_from_the_interval_alone(self):
        faster, slower, same = Difference.FASTER, Difference.SLOWER, Difference.NO_DIFFERENCE
        cases = (((1.10, 1.02, 1.20), faster, "faster by 10.0 %"), ((0.90, 0.85, 0.99), slower, "slower by 10.0 %"),
                 ((1.10, 1.00, 1.20), same, "no clear difference"), ((0.95, 0.90, 1.00), same, "no clear difference"),
                 ((1.00, 0.98, 1.03), same, "no clear difference"),
                 # An interval below 95% calls nothing apart.
                 ((0.90, 0.85, 0.99, 0.75), same, "too few rounds to tell"),
                 ((1.10, 1.02, 1.20, 0.9499), same, "too few rounds to tell"),
                 ((0.90, 0.85, 0.99, 0.95), slower, "slower by 10.0 %"))
        for figures, difference, text in cases:
            with self.subTest(figures=figures):
                self.assertEqual(builds_apart(*figures), (difference, text))


class Comparisons(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.machine = Machine(self.directory.name)
        self.json = os.path.join(self.directory.name, "ratios.json")

    def test_identical_builds_on_a_drifting_machine_differ_by_nothing(self):
        a, b = self.machine.runner("a"), self.machine.runner("b")
        run = compare("--rounds=13", "--json=" + self.json, a, b)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The speed falls by 0.2 over 25 turns; A's first 4 rounds are
        # turns 0, 3, 4, 7 (median 3.5), its last 4 turns 19, 20, 23, 24
        # (median 21.5): 1 - (1 - 0.2 * 21.5 / 25) / (1 - 0.2 * 3.5 / 25) = 15%.
        self.assertIn("The machine's speed fell by about 15 % during the comparison (A's median rating of its "
                      "first 4 rounds and of its last 4); the ratios cancel it.", run.stdout)
        rows = table(run.stdout)
        self.assertEqual(sorted(rows), sorted(WORKLOADS))
        figures, _ = report(self.json)
        for workload in WORKLOADS:
            with self.subTest(workload=workload):
                row = figures["B"][workload]
                self.assertLessEqual(row["low"], 1)
                self.assertGreaterEqual(row["high"], 1)
                self.assertAlmostEqual(row["ratio"], 1, delta=0.02)
                self.assertTrue(rows[workload].endswith("  no clear difference"), rows[workload])

    def test_a_build_of_another_speed_is_found_with_the_right_sign(self):
        cases = ((0.9, "slower", 10), (1.1, "faster", 10), (0.97, "slower", 3))
        for speed, word, percent in cases:
            with self.subTest(speed=speed):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name))
                run = compare("--json=" + self.json, machine.runner("a"), machine.runner("b", speed=speed))
                self.assertEqual(run.returncode, 0, run.stderr)
                row = report(self.json)[0]["B"]["integer_passes"]
                self.assertAlmostEqual(row["ratio"], speed, delta=0.01)
                self.assertTrue(row["low"] > 1 if word == "faster" else row["high"] < 1, row)
                verdict = table(run.stdout)["integer_passes"].split("  ")[-1]
                self.assertRegex(verdict, r"^%s by \d+\.\d %%(, not clearly beyond the 2 %% tolerance)?$" % word)
                self.assertAlmostEqual(float(verdict.split()[2]), percent, delta=1)

    def test_turns_alternate_and_run_the_turn_command(self):
        cases = ((2, 4, "abba" * 2), (3, 3, "abccbaabc"), (2, 3, "abbaab"))
        for builds, rounds, order in cases:
            with self.subTest(builds=builds, rounds=rounds):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name))
                runners = [machine.runner(n) for n in "abc"[:builds]]
                run = compare("--rounds=%d" % rounds, "--repetitions=3", "--filter=mix", *runners)
                self.assertEqual(run.returncode, 0, run.stderr)
                turns = machine.entries()
                self.assertEqual("".join(t["runner"] for t in turns), order)
                for turn in turns:
                    self.assertEqual(turn["argv"], ["--benchmark_format=json", "--benchmark_repetitions=3",
                                                    "--benchmark_min_time=0.02", "--benchmark_filter=mix"])
                self.assertEqual(sorted(table(run.stdout)), ["mix_kernel/double", "mix_kernel/single"])
                if builds == 3:
                    self.assertEqual(sorted(table(run.stdout, "C")), ["mix_kernel/double", "mix_kernel/single"])

    def test_processes_is_given_to_a_runner_whose_help_mentions_it(self):
        for newer in ("a", "b"):
            with self.subTest(newer=newer):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name))
                runners = [machine.runner(n, processes=int(n == newer)) for n in "ab"]
                run = compare("--rounds=2", *runners)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(sorted(e["runner"] for e in machine.entries("help")), ["a", "b"])
                for turn in machine.entries():
                    self.assertEqual("--processes=1" in turn["argv"], turn["runner"] == newer, turn)

    def test_every_turn_is_pinned_to_the_cpu(self):
        allowed = sorted(os.sched_getaffinity(0))
        for arguments, cpu in (((), allowed[-1]), (("--cpu=%d" % allowed[0],), allowed[0])):
            with self.subTest(arguments=arguments):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name))
                run = compare("--rounds=2", *arguments, machine.runner("a"), machine.runner("b"))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("on CPU %d " % cpu, run.stdout)
                self.assertEqual([t["cpus"] for t in machine.entries()], [[cpu]] * 4)

    def test_fail_if_slower_fails_only_for_a_contender_slower_than_the_tolerance(self):
        # The default tolerance is 2 %: 3 % slower fails, 1 % slower does not
        # unless the tolerance is below it.
        cases = ((0.9, ("--fail-if-slower",), 1), (0.9, (), 0), (1.0, ("--fail-if-slower",), 0),
                 (1.1, ("--fail-if-slower",), 0), (0.97, ("--fail-if-slower",), 1),
                 (0.99, ("--fail-if-slower",), 0), (0.99, ("--fail-if-slower", "--tolerance=0.2"), 1),
                 (0.9, ("--fail-if-slower", "--tolerance=15"), 0),
                 # Too few rounds for 95 % call nothing apart.
                 (0.9, ("--fail-if-slower", "--rounds=5"), 0))
        for speed, arguments, status in cases:
            with self.subTest(speed=speed, arguments=arguments):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name), drift=0)
                run = compare("--filter=integer", *arguments, machine.runner("a"), machine.runner("b", speed=speed))
                self.assertEqual(run.returncode, status, run.stderr)
                row = table(run.stdout)["integer_passes"]
                # A row apart but not clearly beyond the tolerance says so, as the status counts it.
                within = (speed == 0.99 and not status) or "--tolerance=15" in arguments
                self.assertEqual(row.endswith("% tolerance"), within, row)
                if status:
                    self.assertEqual(run.stderr.splitlines(),
                                     ["compare_builds.py: B (%s) is slower in integer_passes"
                                      % machine.runner("b", speed=speed)])

    def test_the_summary_names_the_workloads_beyond_the_tolerance(self):
        # N: a per cent near 10 (the noise moves the last digit).
        cases = (({}, "B: no clear difference beyond 2 % in every workload"),
                 ({"workloads": "dense_solve/double,integer_passes", "speed": 0.9},
                  "B is N % slower in dense_solve/double, N % slower in integer_passes"),
                 ({"speed": 1.1}, "B is N % faster in dense_solve/double, N % faster in dense_solve/single, "
                                  "N % faster in integer_passes, N % faster in mix_kernel/double, N % faster "
                                  "in mix_kernel/single"))
        for settings, text in cases:
            with self.subTest(settings=settings):
                machine = Machine(tempfile.mkdtemp(dir=self.directory.name), drift=0)
                workloads = {k: v for k, v in settings.items() if k == "workloads"}
                run = compare("--json=" + self.json, machine.runner("a", **workloads), machine.runner("b", **settings))
                self.assertEqual(run.returncode, 0, run.stderr)
                line = [l for l in run.stdout.splitlines() if l.startswith("Summary: ")]
                self.assertEqual(len(line), 1, run.stdout)
                pattern = re.escape("Summary: " + text + "; geometric mean of B/A ").replace("N", r"(\d+\.\d)")
                found = re.match(pattern, line[0])
                self.assertIsNotNone(found, line[0])
                for figure in found.groups():
                    self.assertAlmostEqual(float(figure), 9.5 if settings.get("speed") == 1.1 else 10, delta=0.6)
                with open(self.json) as f:
                    contender = json.load(f)["contenders"][0]
                self.assertEqual("Summary: " + contender["summary"], line[0])
                mean = contender["geometric_mean"]
                speed = settings.get("speed", 1)
                self.assertAlmostEqual(mean["ratio"], speed, delta=0.01)
                self.assertLessEqual(mean["low"], mean["ratio"])
                self.assertGreaterEqual(mean["high"], mean["ratio"])
                self.assertEqual(mean["low"] <= 1 <= mean["high"], speed == 1)

    def test_markdown_gives_each_table_in_markdown_and_the_rest_as_it_is(self):
        machine = Machine(self.directory.name, drift=0)
        a, b = machine.runner("a"), machine.runner("b", speed=0.9)
        text, markdown = compare("--rounds=6", a, b), compare("--rounds=6", "--markdown", a, b)
        self.assertEqual((markdown.returncode, markdown.stderr), (0, ""))
        part = markdown.stdout.split("\nB against A: ", 1)[1].splitlines()[1:]
        self.assertEqual(part[:2], ["| workload | unit | A rating | B rating | B/A [interval] | verdict |",
                                    "|---|---|---:|---:|---:|---|"])
        self.assertEqual([line.split(" | ")[0] for line in part[2:7]], ["| " + w for w in WORKLOADS])
        self.assertTrue(all(line.count(" | ") == 5 and line.endswith(" |") for line in part[2:7]), part)
        self.assertTrue(part[7].startswith("Summary: B is "), part[7])
        before = text.stdout.split("\nB against A: ", 1)[0]
        self.assertEqual(markdown.stdout.split("\nB against A: ", 1)[0].count("\n"), before.count("\n"))

    def test_one_slow_workload_is_named_and_the_rest_are_no_difference(self):
        # The geometric mean of each round's ratios over the workloads, whose
        # median over the rounds is what the summary shows.
        machine = Machine(self.directory.name)
        rows = [{"workload": "w%d" % i, "ratio": r, "low": r - 0.01, "high": r + 0.01, "coverage": 0.978,
                 "ratios": [r * (1 + 0.001 * k) for k in range(13)]} for i, r in enumerate((0.5, 1.0, 1.0, 1.0))]
        build = compare_builds.Build(1, "b", machine.runner("b"))
        text = compare_builds.time_summary(build, rows, 2.0)
        mean = compare_builds.overall(rows)
        self.assertAlmostEqual(mean[0], 0.5 ** 0.25 * 1.006, places=9)
        self.assertEqual(text, "B is 50.0 %% slower in w0, no clear difference beyond 2 %% elsewhere; geometric mean "
                         "of B/A %.3f [%.3f, %.3f]" % mean[:3])

    def test_the_json_file_holds_the_table_and_replaces_the_old_one_whole(self):
        machine = Machine(self.directory.name, noise=0.02)
        with open(self.json, "w") as f:
            f.write("old")
        run = compare("--rounds=13", "--json=" + self.json, machine.runner("a"), machine.runner("b", speed=0.9))
        self.assertEqual(run.returncode, 0, run.stderr)
        figures, data = report(self.json)
        self.assertEqual((data["rounds"], data["repetitions"], data["orders"][:2]), (13, 5, [["A", "B"], ["B", "A"]]))
        rows = table(run.stdout)
        for workload in WORKLOADS:
            with self.subTest(workload=workload):
                row = figures["B"][workload]
                # Each ratio is B's rating of its round over A's.
                ratings = {b["letter"]: [turn[workload] for turn in b["ratings"]] for b in data["builds"]}
                self.assertEqual(row["ratios"], [b / a for a, b in zip(ratings["A"], ratings["B"])])
                ordered = sorted(row["ratios"])
                self.assertEqual((row["ratio"], row["low"], row["high"]), (ordered[6], ordered[2], ordered[10]))
                self.assertEqual(row["baseline_rating"], statistics.median(ratings["A"]))
                self.assertIn(" %.3f [%.3f, %.3f] " % (row["ratio"], row["low"], row["high"]), rows[workload])
        self.assertEqual(sorted(os.listdir(self.directory.name)), sorted(["a", "b", "machine.log", "ratios.json"]))

    def test_a_failed_comparison_leaves_the_json_file_as_it_was(self):
        with open(self.json, "w") as f:
            f.write("old")
        run = compare("--json=" + self.json, self.machine.runner("a"), self.machine.runner("b", behaviour="fail"))
        self.assertEqual(run.returncode, 2)
        with open(self.json) as f:
            self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.directory.name)), sorted(["a", "b", "machine.log", "ratios.json"]))

    def test_a_json_file_that_cannot_be_made_is_refused_before_any_turn(self):
        unread = os.path.join(self.directory.name, "unread")
        os.mkfifo(unread)
        for path in (os.path.join(self.directory.name, "missing", "ratios.json"), self.directory.name, unread):
            with self.subTest(path=path):
                run = compare("--json=" + path, self.machine.runner("a"), self.machine.runner("b"))
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn("--json=" + path + ": ", run.stderr)
                self.assertEqual(self.machine.entries(), [])

    def test_the_help_names_every_option_and_the_exit_statuses(self):
        run = compare("--help")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        for text in ("--rounds", "--repetitions", "--cpu", "--filter", "--json", "--fail-if-slower", "--timeout",
                     "--tolerance", "--instructions", "--valgrind",
                     "BASELINE_RUNNER", "Exit status: 0 when compared", "130 on\nCtrl-C"):
            self.assertIn(text, run.stdout)

    def test_an_output_that_cannot_be_written_is_one_line(self):
        for arguments in (("--rounds=2", self.machine.runner("a"), self.machine.runner("b")), ("--help",)):
            with self.subTest(arguments=arguments[:1]):
                with open("/dev/full", "w") as full:
                    run = compare(*arguments, stdout=full)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr.splitlines(),
                                 ["compare_builds.py: cannot write standard output: No space left on device"])


class Instructions(unittest.TestCase):
    """--instructions under a fake valgrind, whose counts a fake runner sets."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.machine = Machine(self.directory.name)
        self.json = os.path.join(self.directory.name, "counts.json")

    def count(self, *arguments, valgrind=None):
        return compare("--instructions", "--valgrind=" + (valgrind or self.machine.valgrind()), *arguments)

    def test_identical_builds_give_exactly_one_and_a_slowed_one_its_factor(self):
        slowed = {"instructions": "dense_solve/double=1.309,dense_solve/single=1.859"}
        cases = (({}, 0, {w: 1 for w in WORKLOADS}),
                 (slowed, 1, dict({w: 1 for w in WORKLOADS}, **{"dense_solve/double": 1.309,
                                                               "dense_solve/single": 1.859})))
        for settings, status, ratios in cases:
            with self.subTest(settings=settings):
                self.setUp()
                run = self.count("--fail-if-slower", "--json=" + self.json, self.machine.runner("a"),
                                 self.machine.runner("b", **settings))
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn("Counting instructions under valgrind --tool=callgrind, not time", run.stdout)
                figures, data = report(self.json)
                for workload, ratio in ratios.items():
                    row = figures["B"][workload]
                    passes = 100000 if workload == "integer_passes" else 1
                    base = compare_builds_fixture_instructions(workload) / passes
                    self.assertEqual(data["builds"][0]["instructions"][workload], base)
                    self.assertAlmostEqual(row["ratio"], ratio, places=6)
                    if ratio == 1:
                        self.assertEqual(row["ratio"], 1.0)
                        self.assertTrue(table(run.stdout)[workload].endswith(" 1.0000  the same count"))
                if status:
                    self.assertEqual(run.stderr.splitlines(), [
                        "compare_builds.py: " + "; ".join("B (%s) runs more instructions in %s"
                                                         % (self.machine.runner("b", **settings), w)
                                                         for w in ("dense_solve/double", "dense_solve/single"))])
                    self.assertIn("Summary: B runs 30.9 % more instructions in dense_solve/double, 85.9 % more "
                                  "instructions in dense_solve/single, the same count or within 2 % elsewhere",
                                  run.stdout)
                else:
                    self.assertIn("Summary: B: the same count or within 2 % in every workload; geometric mean of "
                                  "B/A 1.0000", run.stdout)

    def test_each_workload_runs_alone_under_callgrind_on_the_cpu(self):
        allowed = sorted(os.sched_getaffinity(0))
        run = self.count("--filter=mix", self.machine.runner("a", processes=1), self.machine.runner("b"))
        self.assertEqual(run.returncode, 0, run.stderr)
        calls = self.machine.entries("valgrind")
        self.assertEqual([(c["program"][0].rsplit("/", 1)[1], c["program"][4]) for c in calls],
                         [(b, "--benchmark_filter=^" + w + "$") for b in "ab"
                          for w in ("mix_kernel/double", "mix_kernel/single")])
        for c in calls:
            self.assertEqual((c["options"]["--tool"], c["options"]["--trace-children"]), ("callgrind", "yes"))
            self.assertEqual(c["program"][2:4], ["--benchmark_repetitions=2", "--benchmark_min_time=1e-9"])
            self.assertEqual("--processes=1" in c["program"], c["program"][0].endswith("/a"))
        counted = [t for t in self.machine.entries() if t["argv"][3].startswith("--benchmark_filter=^")]
        self.assertEqual([t["cpus"] for t in counted], [[allowed[-1]]] * 4)

    def test_divides_by_the_passes_the_runner_names(self):
        run = self.count("--filter=integer_passes", "--json=" + self.json, self.machine.runner("a"),
                         self.machine.runner("b", passes="integer_passes=1000"))
        self.assertEqual(run.returncode, 0, run.stderr)
        data = report(self.json)[1]
        count = compare_builds_fixture_instructions("integer_passes")
        self.assertEqual([b["instructions"]["integer_passes"] for b in data["builds"]], [count / 100000, count / 1000])
        self.assertEqual(report(self.json)[0]["B"]["integer_passes"]["ratio"], 100.0)

    def test_refuses_a_runner_that_names_no_timed_function(self):
        older = self.machine.runner("b-older", names_timed=0)
        run = self.count("--json=" + self.json, self.machine.runner("a"), older)
        self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)
        self.assertEqual(run.stderr.splitlines(), [
            "compare_builds.py: %s: an older runner: its JSON names no timed function of dense_solve/double "
            "(instructions_function and passes_per_unit), so its instructions cannot be counted; compare it by "
            "time instead" % older])
        self.assertEqual(self.machine.entries("valgrind"), [])
        self.assertFalse(os.path.exists(self.json))

    def test_refuses_with_the_reason_where_valgrind_cannot_run(self):
        contender = self.machine.runner("b-avx512", behaviour="avx512")
        missing = os.path.join(self.directory.name, "no-valgrind")
        cases = (
            (self.machine.valgrind(), contender,
             "compare_builds.py: %s: valgrind cannot run it (valgrind: Unrecognised instruction at address "
             "0x10a4c2.): it has code valgrind does not decode, such as AVX-512; compare it by time instead"
             % contender),
            (missing, self.machine.runner("b"), "compare_builds.py: %s: not found, and --instructions counts under "
             "valgrind; install valgrind or name it with --valgrind" % missing),
            (self.machine.valgrind("failing-valgrind", valgrind="fail"), self.machine.runner("b"),
             "compare_builds.py: %s: valgrind exited with status 1: valgrind: fatal error: cannot start on this "
             "kernel" % self.machine.runner("a")),
        )
        for valgrind, b, text in cases:
            with self.subTest(text=text):
                run = self.count("--json=" + self.json, self.machine.runner("a"), b, valgrind=valgrind)
                self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)
                self.assertEqual(run.stderr.splitlines(), [text])
                self.assertFalse(os.path.exists(self.json))


def compare_builds_fixture_instructions(workload):
    """A unit's instructions as the fake runner writes them."""
    sys.path.insert(0, FIXTURES)
    try:
        import fake_ratings
    finally:
        sys.path.pop(0)
    return fake_ratings.INSTRUCTIONS[workload][0]


class Failures(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.machine = Machine(self.directory.name)

    def contender(self, case):
        path = os.path.join(self.directory.name, "b")
        if case == "missing":
            return path
        if case == "a directory":
            os.mkdir(path)
            return path
        if case == "not executable":
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
            return path
        settings = {"lacks a workload": {"workloads": ",".join(WORKLOADS[:4])},
                    "rates one more": {"workloads": ",".join(WORKLOADS + ("mix_kernel/triple",))}}
        return self.machine.runner("b", **settings.get(case, {"behaviour": case}))

    def test_a_runner_that_fails_is_named_in_one_line(self):
        cases = (
            ("missing", 2, ": no such file"),
            ("a directory", 2, ": is a directory"),
            ("not executable", 2, ": is not executable"),
            ("fail", 2, ": exited with status 3: ratings: the disk is on fire"),
            ("signal", 2, ": was ended by SIGKILL"),
            ("garbage", 2, ": printed what is not ratings JSON (Expecting value: line 1 column 1 (char 0))"),
            ("help-fails", 2, ": --help exited with status 2: ratings: cannot show the help"),
            ("lacks a workload", 2, ": rates not mix_kernel/single, which %s rates"),
            ("rates one more", 2, ": rates mix_kernel/triple, which %s does not"),
            ("invalid:mix_kernel/double", 1, ": mix_kernel/double is invalid: x is 2, not 1"),
            ("unit:integer_passes", 2, ": rates integer_passes in kpasses/sec, %s in passes/sec"),
            # Long enough for a fake's start on a busy machine.
            ("hang", 2, ": printed nothing on standard output for 5 s, and was killed"),
            ("trickle", 2, ": printed nothing on standard output for 5 s, and was killed"),
        )
        for case, status, text in cases:
            with self.subTest(case=case):
                self.setUp()
                baseline = self.machine.runner("a")
                contender = self.contender(case)
                timeout = ("--timeout=5",) if case in ("hang", "trickle") else ()
                run = compare("--rounds=2", *timeout, baseline, contender)
                self.assertEqual((run.returncode, run.stdout), (status, ""), run.stderr)
                self.assertEqual(run.stderr.splitlines(),
                                 ["compare_builds.py: " + contender + (text % baseline if "%s" in text else text)])
                for hanging in self.machine.entries("hanging"):
                    self.assertTrue(all(gone(pid) for pid in hanging["pids"]), hanging)

    def test_a_refused_command_line_runs_nothing(self):
        allowed = os.sched_getaffinity(0)
        outside = max(allowed) + 1
        cases = (("--rounds=0",), "--rounds"), (("--repetitions=1",), "--repetitions"), \
            (("--cpu=%d" % outside,), "--cpu=%d: not a CPU this process may use" % outside), \
            (("--cpu=-1",), "--cpu"), (("--timeout=0",), "--timeout"), (("--rounds=x",), "--rounds"), \
            (("--rounds=" + "1" + "0" * 20,), "--rounds must be from 1 to"), \
            (("--repetitions=" + "9" * 5000,), "--repetitions: not a whole number")
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                self.setUp()
                run = compare(*arguments, self.machine.runner("a"), self.machine.runner("b"))
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertIn(text, run.stderr)
                self.assertNotIn("Traceback", run.stderr)
                self.assertEqual(self.machine.entries("help") + self.machine.entries(), [])
        run = compare(self.machine.runner("a"))
        self.assertEqual((run.returncode, run.stdout), (2, ""))
        self.assertEqual(self.machine.entries("help"), [])

    def test_an_interrupt_kills_the_turn_and_leaves_no_file(self):
        for signum, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=signum.name):
                self.setUp()
                json_path = os.path.join(self.directory.name, "ratios.json")
                command = [sys.executable, os.path.join(SCRIPTS, "compare_builds.py"), "--json=" + json_path,
                           self.machine.runner("a"), self.machine.runner("b", behaviour="hang")]
                comparison = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                              cwd=FIXTURES)
                deadline = time.monotonic() + TIME_LIMIT
                while not self.machine.entries("hanging") and time.monotonic() < deadline:
                    time.sleep(0.05)
                comparison.send_signal(signum)
                stdout, stderr = comparison.communicate(timeout=TIME_LIMIT)
                self.assertEqual((comparison.returncode, stdout), (status, ""))
                self.assertEqual(stderr.splitlines(), ["compare_builds.py: interrupted by %s; the runner of the "
                                                       "turn was killed" % signum.name])
                for pid in self.machine.entries("hanging")[0]["pids"]:
                    self.assertTrue(gone(pid), pid)
                self.assertEqual(sorted(os.listdir(self.directory.name)), ["a", "b", "machine.log"])


class JsonDestinations(unittest.TestCase):
    """--json to what is not a plain new file: a device and a descriptor are
    written in place, a link stays a link, a file keeps its mode."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.machine = Machine(self.directory.name)
        self.path = os.path.join(self.directory.name, "ratios.json")

    def run_with(self, json_path, **options):
        run = compare("--rounds=2", "--filter=integer", "--json=" + json_path, self.machine.runner("a"),
                      self.machine.runner("b"), **options)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_a_device_or_a_fifo_stays_what_it_is(self):
        # Never the machine's own /dev/null: a fault would replace it for
        # every program on the machine.
        device = os.path.join(self.directory.name, "null")
        fifo = os.path.join(self.directory.name, "fifo")
        os.mkfifo(fifo)
        try:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            cases = ((device, stat.S_ISCHR), (fifo, stat.S_ISFIFO))
        except PermissionError:
            cases = ((fifo, stat.S_ISFIFO),)
        for path, kind in cases:
            with self.subTest(path=os.path.basename(path)):
                read = []
                if kind is stat.S_ISFIFO:
                    # A reader from the start, and a writer of the test's own
                    # that holds the end of file back until the run is over.
                    reading = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                    holding = os.open(path, os.O_WRONLY)
                    os.set_blocking(reading, True)
                    reader = threading.Thread(target=lambda: read.append(os.fdopen(reading).read()), daemon=True)
                    reader.start()
                self.run_with(path)
                if kind is stat.S_ISFIFO:
                    os.close(holding)
                    reader.join(TIME_LIMIT)
                self.assertTrue(kind(os.lstat(path).st_mode), oct(os.lstat(path).st_mode))
                if kind is stat.S_ISFIFO:
                    self.assertIn('"contenders"', read[0])

    def test_standard_output_appended_to_a_log_keeps_the_log(self):
        log = os.path.join(self.directory.name, "log.txt")
        with open(log, "w") as f:
            f.write("earlier\n")
        # A link of its own to the descriptor, as /dev/stdout is: a fault
        # replaces this link, not the machine's /dev/stdout.
        stdout = os.path.join(self.directory.name, "stdout")
        os.symlink("/proc/self/fd/1", stdout)
        with open(log, "a") as f:
            self.run_with(stdout, stdout=f)
        with open(log) as f:
            text = f.read()
        self.assertTrue(text.startswith("earlier\n"), text[:40])
        self.assertIn('"contenders"', text)

    def test_a_link_stays_a_link_to_a_whole_new_file_of_the_same_mode(self):
        target = os.path.join(self.directory.name, "target.json")
        with open(target, "w") as f:
            f.write("old")
        os.chmod(target, 0o640)
        os.symlink("target.json", self.path)
        self.run_with(self.path)
        self.assertEqual(os.readlink(self.path), "target.json")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(report(target)[1]["rounds"], 2)

    def test_a_dangling_link_makes_its_target(self):
        os.symlink("made.json", self.path)
        self.run_with(self.path)
        self.assertTrue(os.path.islink(self.path))
        self.assertEqual(report(os.path.join(self.directory.name, "made.json"))[1]["rounds"], 2)

    def test_a_new_file_gets_the_mode_open_gives_under_the_umask(self):
        self.run_with(self.path, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o640)
        self.assertEqual([f for f in os.listdir(self.directory.name) if f.endswith(".tmp")], [])

    def test_too_few_rounds_to_tell_never_fail_if_slower(self):
        run = compare("--rounds=3", "--filter=integer", "--fail-if-slower", "--json=" + self.path,
                      self.machine.runner("a"), self.machine.runner("b", speed=0.5))
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertIn("3 rounds are too few for a 95 % interval", run.stdout)
        row = report(self.path)[0]["B"]["integer_passes"]
        self.assertTrue(all(ratio < 0.6 for ratio in row["ratios"]), row)


class RealRunner(unittest.TestCase):
    def test_compares_the_built_runner_with_itself(self):
        if RATINGS is None:
            self.skipTest("no ratings runner given")
        run = compare("--rounds=3", "--repetitions=2", "--filter=integer_passes", RATINGS, RATINGS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(list(table(run.stdout)), ["integer_passes"])
        self.assertIn("3 rounds are too few for a 95 % interval", run.stdout)

    def test_names_timed_functions_that_the_built_runner_holds(self):
        if RATINGS is None or compare_builds.shutil.which("nm") is None:
            self.skipTest("no ratings runner given, or no nm")
        run = subprocess.run([RATINGS, "--processes=1", "--benchmark_format=json", "--benchmark_repetitions=2",
                              "--benchmark_min_time=1e-9"], capture_output=True, text=True, timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        context = json.loads(run.stdout)["context"]
        symbols = subprocess.run(["nm", "-C", RATINGS], capture_output=True, text=True, check=True).stdout
        defined = {line.split(" ", 2)[2] for line in symbols.splitlines() if line.count(" ") >= 2}
        for workload in WORKLOADS:
            with self.subTest(workload=workload):
                function = context["instructions_function " + workload]
                self.assertTrue(function in defined, "%s is no symbol of %s" % (function, RATINGS))
                self.assertRegex(context["passes_per_unit " + workload], r"^[1-9][0-9]*$")

    def test_counts_the_same_instructions_in_the_built_runner_twice(self):
        if RATINGS is None or compare_builds.shutil.which("valgrind") is None:
            self.skipTest("no ratings runner given, or no valgrind")
        run = compare("--instructions", "--filter=integer_passes|mix_kernel/double", RATINGS, RATINGS)
        # A -march=native build on an AVX-512 machine: refused, as it must be.
        if run.returncode == 2 and "valgrind cannot run it" in run.stderr:
            self.skipTest(run.stderr.strip())
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = table(run.stdout)
        self.assertEqual(list(rows), ["integer_passes", "mix_kernel/double"])
        for row in rows.values():
            self.assertTrue(row.endswith(" 1.0000  the same count"), row)


if __name__ == "__main__":
    unittest.main()
