#!/usr/bin/env python3
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from script_test_support import (BAD_FILES, BROKEN_PIPE_STATUS, FIXTURES, HOSTILE_INPUTS, SCRIPTS, broken_pipe,
                                 closed_stdout_command, fixture, hostile_input, run_script)

# Seconds a case may take before it counts as a hang.
TIME_LIMIT = 30

# No record of runs but the tests' own: an empty state folder.
_STATE = tempfile.TemporaryDirectory()
os.environ["XDG_STATE_HOME"] = _STATE.name

ASSUMED = ("Differences below %s %% cannot be told apart with these runs, by an assumed floor, not a record of this "
           "machine's runs; use compare_builds.py.")
MEASURED = "Differences below %s %% cannot be told apart with these runs; use compare_builds.py."
ON_RECORD = "Differences below %s %% cannot be told apart on this machine (its last %d runs); use compare_builds.py."


def rated(path, rating, low, high, base="run_a.json", **context):
    """base with dense_solve/double rated rating [low, high] kflops, and
    context's fields set in its context."""
    with open(fixture(base)) as f:
        data = json.load(f)
    data["context"].update(context)
    for entry in data["benchmarks"]:
        figure = {"dense_solve/double_rating": rating, "dense_solve/double_rating_low": low,
                  "dense_solve/double_rating_high": high}.get(entry["name"])
        if figure is not None:
            entry["kflops"] = figure
    with open(path, "w") as f:
        json.dump(data, f)
    return path


def scaled(path, factor, base="run_a.json", renamed=None, workloads=None):
    """base with every workload's rate multiplied by factor, and by
    workloads' own factor for those it names, and its names changed as
    renamed maps them."""
    with open(fixture(base)) as f:
        data = json.load(f)
    for old, new in (renamed or {}).items():
        for entry in data["benchmarks"]:
            if entry["run_name"] == old:
                entry["name"] = new + entry["name"][len(old):]
                entry["run_name"] = new
        data["context"] = {(k.split(" ", 1)[0] + " " + new if k.endswith(" " + old) else k): v
                           for k, v in data["context"].items()}
    for entry in data["benchmarks"]:
        counter = data["context"]["rate_counter " + entry["run_name"]]
        entry[counter] *= factor * (workloads or {}).get(entry["run_name"], 1)
    with open(path, "w") as f:
        json.dump(data, f)
    return path


def summary(output):
    return [line for line in output.splitlines() if line.startswith("Summary: ")]


def under_the_table(output):
    return output.split("\n\n")[2].splitlines()


def rows(output):
    """The table's lines by workload."""
    table = output.split("\n\n")[1]
    return {line.split()[0]: line for line in table.splitlines()[1:]}


class CompareRatings(unittest.TestCase):
    def test_judges_each_workload_by_the_noise_between_runs(self):
        run = run_script("compare_ratings.py", "run_a.json", "run_b.json")
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        cases = {
            # A's rating is its rating aggregate (the second fastest of
            # 100, 101, 102, 110, 130 us), not its median (102 us); the
            # interval of a rate runs from the slow bound of the time.
            "dense_solve/double": ("6798680 [6732026, 6866667]", "1.110", "B faster: beyond by more than 5 %"),
            "dense_solve/single": ("4547461 [4488017, 4577778]", "0.993", "no clear difference: within 5 %"),
            "integer_passes": ("32786885 [32258065, 33333333]", "0.938", "B slower: beyond by more than 5 %"),
            "mix_kernel/double": ("14245014 [14204545, 14285714]", "-", "invalid in B"),
            "mix_kernel/single": ("12484395 [12453300, 12500000]", "0.995", "no clear difference: within 5 %"),
        }
        self.assertEqual(sorted(table), sorted(cases))
        for workload, (a_rating, ratio, verdict) in cases.items():
            with self.subTest(workload=workload):
                line = table[workload]
                self.assertIn(" " + a_rating + " ", line)
                self.assertEqual(line.split()[-len(verdict.split()) - 1], ratio)
                self.assertTrue(line.endswith("  " + verdict), line)
        self.assertIn("invalid", table["mix_kernel/double"].split("14285714]")[1])
        self.assertIn("Example CPU 3000, g++ 12.2.0", run.stdout)
        self.assertIn("Example CPU 3000, clang++ 14.0.6", run.stdout)
        self.assertIn("A rating [95% interval within the run]", run.stdout)
        self.assertEqual(under_the_table(run.stdout)[1], ASSUMED % "5")

    def test_the_tolerance_sets_the_least_difference(self):
        # dense_solve/double is 11.0% faster in B, integer_passes 6.6% (1 / 0.938) slower.
        cases = {
            None: ("B faster: beyond by more than 5 %", "B slower: beyond by more than 5 %"),
            "8": ("B faster: beyond by more than 8 %", "no clear difference: within 8 %"),
            "12": ("no clear difference: within 12 %", "no clear difference: within 12 %"),
            # Tight intervals apart, as in dense_solve/single's 0.7%, are no verdict alone.
            "0": ("B faster: beyond by more than 0 %", "B slower: beyond by more than 0 %"),
        }
        for tolerance, (dense_solve, integer) in cases.items():
            with self.subTest(tolerance=tolerance):
                arguments = ("--tolerance", tolerance) if tolerance else ()
                run = run_script("compare_ratings.py", *arguments, "run_a.json", "run_b.json")
                self.assertEqual(run.returncode, 0, run.stderr)
                table = rows(run.stdout)
                self.assertTrue(table["dense_solve/double"].endswith("  " + dense_solve), table["dense_solve/double"])
                self.assertTrue(table["integer_passes"].endswith("  " + integer), table["integer_passes"])

    def test_refuses_a_tolerance_that_is_not_a_finite_percentage(self):
        for tolerance in ("-1", "nan", "NaN", "inf", "-inf", "five", ""):
            with self.subTest(tolerance=tolerance):
                run = run_script("compare_ratings.py", "--tolerance", tolerance, "run_a.json", "run_b.json",
                                 timeout=TIME_LIMIT)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertIn("--tolerance", run.stderr)

    def test_a_ratio_exactly_at_the_tolerance_is_within_it(self):
        # 105000 over 100000 is 1.05 exactly; in doubles, 1.05 - 1 exceeds 0.05.
        cases = ((100000, 105000, "5", "no clear difference: within 5 %"),
                 (100000, 105001, "5", "B faster: beyond by more than 5 %"),
                 (100000, 110000, "10", "no clear difference: within 10 %"),
                 (110000, 100000, "10", "no clear difference: within 10 %"),
                 (110000, 100000, "9.999", "B slower: beyond by more than 10 %"))
        with tempfile.TemporaryDirectory() as directory:
            for a, b, tolerance, verdict in cases:
                with self.subTest(a=a, b=b, tolerance=tolerance):
                    first = rated(os.path.join(directory, "a.json"), a, a - 1000, a + 1000)
                    second = rated(os.path.join(directory, "b.json"), b, b - 1000, b + 1000)
                    run = run_script("compare_ratings.py", "--tolerance", tolerance, first, second,
                                     timeout=TIME_LIMIT)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    line = rows(run.stdout)["dense_solve/double"]
                    self.assertTrue(line.endswith("  " + verdict), line)

    def test_several_runs_a_side_are_judged_on_the_spread_between_them(self):
        # dense_solve/double's ratings of each side's runs, in thousands of
        # kflops, each with a tight interval of its own (0.2%), which no
        # verdict rests on. Every other workload is the same in all files.
        cases = (
            # (case, A's runs, B's runs, --tolerance, verdict, B slower, the smallest difference told)
            ("one build: B's runs among A's", (100, 101, 99.5), (100.8, 99.9, 100.4), None,
             "no clear difference: within 2.4 %", False, "2.4"),
            ("a shift within the spreads", (100, 103, 101.5), (98, 99, 98.5), None,
             "no clear difference: within 4 %", False, "4"),
            # Two runs a side do not measure the noise: the least floor stays.
            ("a shift of two runs a side", (100, 100.5), (97, 97.2), None,
             "no clear difference: within 5 %", False, "5"),
            ("5% slower, runs 0.8% and 0.5% apart", (100, 100.6, 99.8), (95, 95.4, 94.9), None,
             "B slower: every run of B beyond every run of A by more than 1.3 %", True, "1.3"),
            ("5% faster", (95, 95.4, 94.9), (100, 100.6, 99.8), None,
             "B faster: every run of B beyond every run of A by more than 1.3 %", False, "1.3"),
            ("5% slower, and a tolerance above it", (100, 100.6, 99.8), (95, 95.4, 94.9), "6",
             "no clear difference: within 6 %", False, "6"),
            # Two runs of one build minutes apart, the machine 3% slower for
            # the second: tight intervals apart, but within the least floor.
            ("one run a side, 3% apart", (100,), (97,), None, "no clear difference: within 5 %", False, "5"),
            ("one run a side, 6% apart", (100,), (94,), None, "B slower: beyond by more than 5 %", True, "5"),
            # Ten runs measure the noise themselves: 0.5% spread.
            ("ten runs against one", (100, 100.2, 100.5, 100.1, 100.3, 100.4, 100.2, 100.1, 100.3, 100.0), (98,),
             None, "B slower: every run of B beyond every run of A by more than 0.5 %", True, "0.5"),
            ("five runs against one", (100, 100.2, 100.5, 100.1, 100.3), (98,), None,
             "no clear difference: within 5 %", False, "5"),
        )
        with tempfile.TemporaryDirectory() as directory:
            for case, a_runs, b_runs, tolerance, verdict, slower, told in cases:
                files = []
                for side, ratings in (("a", a_runs), ("b", b_runs)):
                    files.append([rated(os.path.join(directory, "%s%d.json" % (side, i)), r * 1e3, r * 999, r * 1001)
                                  for i, r in enumerate(ratings)])
                arguments = ("--tolerance", tolerance) if tolerance else ()
                for fail_if_slower in (False, True):
                    with self.subTest(case=case, fail_if_slower=fail_if_slower):
                        flag = ("--fail-if-slower",) if fail_if_slower else ()
                        sides = files[0] + files[1] if len(files[0]) == len(files[1]) == 1 else \
                            files[0] + ["--"] + files[1]
                        run = run_script("compare_ratings.py", *arguments, *flag, *sides, timeout=TIME_LIMIT)
                        self.assertEqual((run.returncode, run.stderr), (1 if fail_if_slower and slower else 0, ""))
                        table = rows(run.stdout)
                        self.assertTrue(table["dense_solve/double"].endswith("  " + verdict),
                                        table["dense_solve/double"])
                        self.assertTrue(all("  no clear difference: within " in v
                                            for w, v in table.items() if w != "dense_solve/double"), run.stdout)
                        assumed = tolerance is None and told == "5"
                        self.assertEqual(under_the_table(run.stdout)[1], (ASSUMED if assumed else MEASURED) % told)
                        if len(a_runs) > 1:
                            self.assertIn(" (%d runs, spread " % len(a_runs), table["dense_solve/double"])

    def test_the_summary_is_the_geometric_mean_over_the_workloads_judged_by_the_rule(self):
        # Each run is run_a.json with every workload's rate times a factor,
        # so each run's geometric mean is the factor times run_a's.
        cases = (
            ("8 % faster, runs 1.5 % and 0.9 % apart", (1.00, 1.01, 0.995), (1.08, 1.085, 1.075),
             # 1.08 / 1.00; the farther end 1.075 / 1.01 = 1.0644.
             "B is 8.0 % ± 1.6 % faster over the five workloads"),
            ("10 % slower, one run a side", (1.0,), (0.9,), "B is 10.0 % slower over the five workloads"),
            ("3 % apart, one run a side: within the least floor", (1.0,), (1.03,),
             "B: no clear difference over the five workloads (geometric mean of B/A 1.030, within 5 %)"),
            # The floor: spreads of 1.5 % (1.01 / 0.995) and 1.5 % (1.005 / 0.99) added.
            ("B's runs among A's", (1.00, 1.01, 0.995), (1.005, 0.99, 1.0),
             "B: no clear difference over the five workloads (geometric mean of B/A 1.000 [0.980, 1.010], "
             "within 3 %)"),
        )
        with tempfile.TemporaryDirectory() as directory:
            for case, a_runs, b_runs, text in cases:
                with self.subTest(case=case):
                    a = [scaled(os.path.join(directory, "a%d.json" % i), f) for i, f in enumerate(a_runs)]
                    b = [scaled(os.path.join(directory, "b%d.json" % i), f) for i, f in enumerate(b_runs)]
                    sides = a + b if len(a) == len(b) == 1 else a + ["--"] + b
                    run = run_script("compare_ratings.py", *sides, timeout=TIME_LIMIT)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                    self.assertEqual(summary(run.stdout), ["Summary: %s." % text])

    def test_a_workload_that_moved_against_the_others_is_found_through_the_machines_speed(self):
        # Each run is run_a.json with every rate times the machine's speed
        # in that run, and the workloads named times their own factor besides.
        ds, dd, md, ms, i = ("dense_solve/single", "dense_solve/double", "mix_kernel/double", "mix_kernel/single",
                             "integer_passes")
        machine_a, machine_b = (1.0, 1.04, 0.97), (1.02, 0.99, 1.03)
        jitter = ({ds: 1.001}, {ms: 0.999}, {})
        cases = (
            # (case, B's own factors, found, verdicts by workload, B slower)
            ("one build, the machine's speed moving by 7%", {}, {}, False),
            ("integer_passes 5% slower", {i: 0.95},
             {i: "B slower against the other workloads (0.950 of A's): every run beyond by more than 0.1 %"}, True),
            ("integer_passes 5% faster", {i: 1.05},
             {i: "B faster against the other workloads (1.050 of A's): every run beyond by more than 0.1 %"}, False),
            ("both dense solves 10% slower: two of five, not the reference", {dd: 0.9, ds: 0.9},
             {dd: "B slower against the other workloads (0.900 of A's): every run beyond by more than 0.067 %",
              ds: "B slower against the other workloads (0.900 of A's): every run beyond by more than 0.2 %"}, True),
            # Only the dense solves kept their ratio, two of five: no
            # majority tells what the machine did, and nothing is called apart.
            ("every workload moved but the dense solves together", {dd: 0.9, ds: 0.9, md: 1.05, ms: 1.08, i: 1.1},
             {}, False),
        )
        with tempfile.TemporaryDirectory() as directory:
            for case, own, found, slower in cases:
                with self.subTest(case=case):
                    a = [scaled(os.path.join(directory, "a%d.json" % n), f, workloads=jitter[n])
                         for n, f in enumerate(machine_a)]
                    b = [scaled(os.path.join(directory, "b%d.json" % n), f,
                                workloads=dict(own, **{w: own.get(w, 1) * j for w, j in jitter[2 - n].items()}))
                         for n, f in enumerate(machine_b)]
                    run = run_script("compare_ratings.py", "--fail-if-slower", *a, "--", *b, timeout=TIME_LIMIT)
                    self.assertEqual((run.returncode, run.stderr), (1 if slower else 0, ""))
                    table = rows(run.stdout)
                    for workload in (dd, ds, i, md, ms):
                        verdict = table[workload].split("  ")[-1]
                        if workload in found:
                            self.assertEqual(verdict, found[workload])
                        else:
                            self.assertRegex(verdict, r"^no clear difference: within \d+(\.\d)? %$")
                    told = under_the_table(run.stdout)[1]
                    self.assertIn(", nor one workload's against the others below 0.2 %", told)

    def test_one_run_a_side_set_against_each_other_keeps_the_least_floor(self):
        ds, dd, md, ms, i = ("dense_solve/single", "dense_solve/double", "mix_kernel/double", "mix_kernel/single",
                             "integer_passes")
        cases = (
            # (case, the machine's speed in B, B's own factors, verdicts other than within 5 %, status)
            ("integer 3% slower", 1.03, {i: 0.97}, {}, 0),
            ("integer 7% slower", 1.03, {i: 0.93},
             {i: "B slower against the other workloads (0.930 of A's): beyond by more than 5 %"}, 1),
            # The mix solves 4% apart, each within 5% of the dense solves:
            # two groups of three, and which mix kernel moved is not told.
            # integer_passes is faster by the rule on its ratings alone.
            ("two groups as large", 1.0, {md: 0.96, ms: 1.04, i: 1.2}, {i: "B faster: beyond by more than 5 %"}, 0),
        )
        with tempfile.TemporaryDirectory() as directory:
            for case, machine, own, verdicts, status in cases:
                with self.subTest(case=case):
                    a = scaled(os.path.join(directory, "a.json"), 1.0)
                    b = scaled(os.path.join(directory, "b.json"), machine, workloads=own)
                    run = run_script("compare_ratings.py", "--no-record", "--fail-if-slower", a, b,
                                     timeout=TIME_LIMIT)
                    self.assertEqual((run.returncode, run.stderr), (status, ""))
                    table = rows(run.stdout)
                    self.assertEqual({w: line.split("  ")[-1] for w, line in table.items()},
                                     {w: verdicts.get(w, "no clear difference: within 5 %") for w in (dd, ds, i, md, ms)})

    def test_rates_far_apart_are_set_against_each_other_without_overflow(self):
        # 1e-300 over 1e29 vanishes in floating point; their ratio is exact.
        with tempfile.TemporaryDirectory() as directory:
            a, b = (rated(os.path.join(directory, n), dense, dense, dense, base=scaled(
                os.path.join(directory, "base_" + n), 1e22)) for n, dense in (("a.json", 1e-300), ("b.json", 2e-300)))
            for sides in ((a, b), (a, a, a, "--", b, b, b)):
                with self.subTest(sides=len(sides)):
                    run = run_script("compare_ratings.py", "--fail-if-slower", *sides, timeout=TIME_LIMIT)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                    self.assertIn("B faster", rows(run.stdout)["dense_solve/double"])

    def test_the_summary_leaves_out_a_workload_not_rated_in_every_run(self):
        # mix_kernel/double is invalid in run_b.json; 1.110 * 0.993 * 0.938 * 0.995 ** (1/4).
        run = run_script("compare_ratings.py", "run_a.json", "run_b.json")
        self.assertEqual(summary(run.stdout), ["Summary: B: no clear difference over the four workloads "
                                               "(geometric mean of B/A 1.007, within 5 %)."])

    def test_markdown_is_the_table_with_its_pipes_escaped(self):
        names = {"integer_passes": "integer|passes", "mix_kernel/single": "mix\\kernel"}
        with tempfile.TemporaryDirectory() as directory:
            a = scaled(os.path.join(directory, "a.json"), 1.0, renamed=names)
            b = scaled(os.path.join(directory, "b.json"), 1.1, renamed=names)
            text = run_script("compare_ratings.py", a, b, timeout=TIME_LIMIT)
            run = run_script("compare_ratings.py", "--markdown", a, b, timeout=TIME_LIMIT)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        table = [line for line in run.stdout.splitlines() if line.startswith("|")]
        self.assertEqual(table[:2], ["| workload | unit | A rating [95% interval within the run] | "
                                     "B rating [95% interval within the run] | B/A | verdict |",
                                     "|---|---|---:|---:|---:|---|"])
        self.assertEqual(len(table), 7, run.stdout)
        for line in table:
            with self.subTest(line=line):
                # Six cells: seven pipes that are not escaped.
                self.assertEqual(len(re.findall(r"(?<!\\)(?:\\\\)*\|", line)), 7, line)
        self.assertIn("| integer\\|passes | passes/sec | 32786885 [32258065, 33333333] | "
                      "36065574 [35483871, 36666667] | 1.100 | B faster: beyond by more than 5 % |", table)
        self.assertTrue(any(line.startswith("| mix\\\\kernel | ") for line in table), table)
        self.assertIn("- A: " + a + "\n", run.stdout)
        # What is not the table says what the text does.
        self.assertEqual(summary(run.stdout), summary(text.stdout))
        self.assertEqual(run.stdout.split("\n\n")[2], text.stdout.split("\n\n")[2])

    def test_refuses_sides_that_are_not_two_files_or_two_lists(self):
        for arguments in (("run_a.json",), ("run_a.json", "run_b.json", "run_b.json"), ("run_a.json", "--"),
                          ("--", "run_a.json"), ("run_a.json", "--", "run_b.json", "--", "run_b.json")):
            with self.subTest(arguments=arguments):
                run = run_script("compare_ratings.py", *arguments, timeout=TIME_LIMIT)
                self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)

    def test_judges_alike_whichever_side_comes_first(self):
        mirror = {"B faster": "B slower", "B slower": "B faster", "no clear difference": "no clear difference"}
        runs = [run_script("compare_ratings.py", *files, timeout=TIME_LIMIT)
                for files in (("processes_a.json", "processes_b.json"), ("processes_b.json", "processes_a.json"))]
        self.assertEqual([(r.returncode, r.stderr) for r in runs], [(0, "")] * 2)
        there, back = (rows(r.stdout) for r in runs)
        self.assertEqual(sorted(there), sorted(back))
        for workload in there:
            with self.subTest(workload=workload):
                verdict = there[workload].split("  ")[-1].split(":")[0]
                self.assertEqual(back[workload].split("  ")[-1].split(":")[0], mirror[verdict])

    def test_refuses_a_number_of_processes_that_is_not_a_whole_number_of_1_or_more(self):
        with tempfile.TemporaryDirectory() as directory:
            for processes in ("0", "-3", "many", "1.5", 2.5, True, None, [4]):
                path = os.path.join(directory, "processes.json")
                with open(fixture("processes_a.json")) as f:
                    data = json.load(f)
                data["context"]["processes"] = processes
                with open(path, "w") as f:
                    json.dump(data, f)
                for arguments in (("processes_b.json", path), (path, "processes_b.json")):
                    with self.subTest(processes=processes, first=arguments[0]):
                        run = run_script("compare_ratings.py", *arguments, timeout=TIME_LIMIT)
                        self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)
                        self.assertEqual(run.stderr.splitlines(),
                                         ["compare_ratings.py: %s: not ratings JSON (processes is %s, not a whole "
                                          "number of 1 or more)" % (path, json.dumps(processes))])

    def test_a_file_without_ratings_gives_its_median_and_no_verdict(self):
        run = run_script("compare_ratings.py", "median_only.json", "run_a.json")
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        self.assertEqual(sorted(table), ["dense_solve/double", "integer_passes"])
        # The median of 100, 101, 102, 110 and 130 us.
        self.assertIn(" 6732026 (median) ", table["dense_solve/double"])
        self.assertTrue(table["dense_solve/double"].endswith("no clear difference: within 5 %"))
        self.assertIn("In some files only: dense_solve/single, mix_kernel/double, mix_kernel/single", run.stdout)

    def test_a_file_of_one_repetition_per_workload_gives_it_as_the_rating(self):
        run = run_script("compare_ratings.py", "one_repetition.json", "run_a.json", timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        self.assertEqual(len(table), 5)
        # The first repetition of each workload in run_a.json: 110 us, 3.0 ms.
        self.assertIn(" 6242424 (one repetition) ", table["dense_solve/double"])
        self.assertIn(" 33333333 (one repetition) ", table["integer_passes"])
        self.assertIn(" 1.089 ", table["dense_solve/double"])
        self.assertTrue(table["dense_solve/double"].endswith("B faster: beyond by more than 5 %"))

    def test_copies_runs_compare_by_their_sums_and_with_a_single_copy_per_copy(self):
        cases = (
            # 26410256 and 47538462 kflops summed over 4 and over 8 copies.
            (("copies_4.json", "copies_8.json"), "26410256 [25911950, 26666667]", "1.800", "Every run ran copies"),
            # Per copy 6602564 kflops against a single copy's 6798680.
            (("run_a.json", "copies_4.json"), "6602564 [6477987, 6666667]", "0.971", "are per copy"),
        )
        for files, rating, ratio, note in cases:
            with self.subTest(files=files):
                run = run_script("compare_ratings.py", *files)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(note, run.stdout)
                line = rows(run.stdout)["dense_solve/double"]
                self.assertIn(" " + rating + " ", line)
                self.assertIn(" " + ratio + " ", line)

    def test_refuses_what_is_not_ratings_json(self):
        for name in BAD_FILES:
            for arguments in (("run_a.json", name), (name, "run_a.json")):
                with self.subTest(arguments=arguments):
                    run = run_script("compare_ratings.py", *arguments)
                    self.assertEqual(run.returncode, 2)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                    self.assertIn(name, run.stderr)

    def test_refuses_hostile_input_in_one_line_without_a_hang(self):
        with tempfile.TemporaryDirectory() as directory:
            for case in HOSTILE_INPUTS:
                path = hostile_input(case, directory)
                for arguments in (("run_a.json", path), (path, "run_a.json")):
                    with self.subTest(case=case[0], first=arguments[0]):
                        run = run_script("compare_ratings.py", *arguments, timeout=TIME_LIMIT)
                        self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)
                        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                        self.assertIn(path, run.stderr)
                        self.assertIn(case[2], run.stderr)

    def test_output_that_cannot_be_written_is_one_line_and_a_reader_that_quits_ends_it_quietly(self):
        script = os.path.join(SCRIPTS, "compare_ratings.py")
        for arguments in (("run_a.json", "run_b.json"), ("--help",)):
            for output, expected in (("full", "No space left on device"), ("closed", "it is closed"),
                                     ("broken pipe", None)):
                with self.subTest(arguments=arguments, output=output):
                    if output == "closed":
                        run = subprocess.run(closed_stdout_command() + [sys.executable, script, *arguments],
                                             stderr=subprocess.PIPE, text=True, cwd=FIXTURES,
                                             timeout=TIME_LIMIT)
                    else:
                        target = open("/dev/full", "w") if output == "full" else os.fdopen(broken_pipe(), "w")
                        with target:
                            run = run_script("compare_ratings.py", *arguments, stdout=target, timeout=TIME_LIMIT)
                    if expected is None:
                        self.assertEqual((run.returncode, run.stderr), (BROKEN_PIPE_STATUS, ""))
                    else:
                        self.assertEqual(run.returncode, 2)
                        self.assertEqual(run.stderr.splitlines(),
                                         ["compare_ratings.py: cannot write standard output: " + expected])

# Ten runs, the fewest that give a spread, their dense_solve/double 4 % apart.
SPREAD_4 = [1e6, 1.01e6, 1.02e6, 1.03e6, 1.04e6] + [1.02e6] * 5

# A default run's settings, as the runner writes them in its context.
SETTINGS = {"processes": "13", "repetitions_per_process": "5", "min_time": "0.02"}


def recorded(dense_ratings, **changes):
    """Runs of run_a.json's machine, build and settings as the runner
    records them: dense_solve/double rated as given, every other workload
    alike in every run."""
    with open(fixture("run_a.json")) as f:
        context = json.load(f)["context"]
    runs = []
    for i, rating in enumerate(dense_ratings):
        run = {"time": "2027-01-02T10:%02d:00Z" % i, "host": context["host_name"], "processor": context["processor"],
               "compiler": context["compiler"], "kernel_flags": context["kernel_flags"], "version": "0.1",
               "processes": 13, "repetitions": 5, "min_time": 0.02,
               "ratings": {"dense_solve/double": rating, "dense_solve/single": 4.5e6, "integer_passes": 3.2e7,
                           "mix_kernel/double": 1.4e7, "mix_kernel/single": 1.2e7}}
        run.update(changes)
        runs.append(json.dumps(run) + "\n")
    return "".join(runs)


class MachineRecord(unittest.TestCase):
    """One run a side, judged by the spread of the machine's recorded runs
    like them instead of the assumed 5 %."""

    def compare(self, a, b, record, *arguments, env=None):
        """dense_solve/double's verdict and the line of what cannot be told."""
        with tempfile.TemporaryDirectory() as directory:
            first = rated(os.path.join(directory, "a.json"), a, a * 0.999, a * 1.001, **SETTINGS)
            second = rated(os.path.join(directory, "b.json"), b, b * 0.999, b * 1.001, **SETTINGS)
            path = os.path.join(directory, "runs.jsonl")
            with open(path, "w") as f:
                f.write(record)
            run = run_script("compare_ratings.py", *[path if x == "RECORD" else x for x in arguments], first,
                             second, timeout=TIME_LIMIT, env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        return rows(run.stdout)["dense_solve/double"].split("  ")[-1], under_the_table(run.stdout)[1], run.stderr

    def test_the_spread_of_the_machines_runs_sets_the_floor(self):
        four = recorded(SPREAD_4)
        eight = recorded([1e6, 1.08e6, 1.02e6, 1.03e6, 1.04e6, 1.01e6] + [1.02e6] * 4)
        cases = (
            # (case, the record, A, B, verdict, the floor line)
            ("a shift inside the spread of 4 %", four, 1e6, 1.03e6, "no clear difference: within 4 %",
             ON_RECORD % ("4", 10)),
            ("outside it, though inside the assumed 5 %", four, 1e6, 1.045e6, "B faster: beyond by more than 4 %",
             ON_RECORD % ("4", 10)),
            ("and a last line not yet whole", four + '{"time": "2027', 1e6, 1.045e6,
             "B faster: beyond by more than 4 %", ON_RECORD % ("4", 10)),
            ("exactly at it", four, 1e6, 1.04e6, "no clear difference: within 4 %", ON_RECORD % ("4", 10)),
            ("slower, outside it", four, 1e6, 0.95e6, "B slower: beyond by more than 4 %", ON_RECORD % ("4", 10)),
            ("inside a spread of 8 %, though beyond 5 %", eight, 1e6, 1.07e6, "no clear difference: within 8 %",
             ON_RECORD % ("8", 10)),
            ("the last 20 runs only", recorded([2e6] + [1e6] * 19 + [1.01e6]), 1e6, 1.03e6,
             "B faster: beyond by more than 1 %", ON_RECORD % ("1", 20)),
            ("nine runs are too few", recorded(SPREAD_4[:9]), 1e6, 1.045e6,
             "no clear difference: within 5 %", ASSUMED % "5"),
            ("another machine's runs", recorded(SPREAD_4, host="elsewhere"), 1e6,
             1.045e6, "no clear difference: within 5 %", ASSUMED % "5"),
            ("another processor's", recorded([1e6] * 10, processor="Other CPU"), 1e6, 1.045e6,
             "no clear difference: within 5 %", ASSUMED % "5"),
            ("another build's", recorded([1e6] * 10, kernel_flags="-O1"), 1e6, 1.045e6,
             "no clear difference: within 5 %", ASSUMED % "5"),
            ("another setting's", recorded([1e6] * 10, processes=1), 1e6, 1.045e6,
             "no clear difference: within 5 %", ASSUMED % "5"),
            ("runs of one process a repetition long", recorded([1e6] * 10, min_time=0.001), 1e6, 1.045e6,
             "no clear difference: within 5 %", ASSUMED % "5"),
        )
        for case, record, a, b, verdict, floor in cases:
            with self.subTest(case):
                self.assertEqual(self.compare(a, b, record, "--record", "RECORD")[:2], (verdict, floor))

    def test_the_ratios_of_the_machines_runs_raise_the_floor_against_each_other(self):
        # The machine's speed moved every workload of its runs alike by 13.7%;
        # dense_solve/double's ratio to the others moved by 0.6%, or by 10%.
        machine = (1.0, 1.08, 0.95, 1.03, 0.99, 1.05, 0.97, 1.01, 1.0, 1.02)

        def record(jitter):
            runs = recorded([1e6 * f * j for f, j in zip(machine, jitter)])
            return "".join(json.dumps(dict(run, ratings={w: r * f if w != "dense_solve/double" else r
                                                         for w, r in run["ratings"].items()})) + "\n"
                           for run, f in zip(map(json.loads, runs.splitlines()), machine))

        steady, varying = record((1.0, 1.004, 0.998) + (1.0,) * 7), record((1.0, 1.06, 0.96) + (1.0,) * 7)
        cases = (
            # A ratio spread of 0.6% does not lower the least floor of 5 %.
            ("ratios steady: 7% slower against the others", steady, 0.93,
             "B slower against the other workloads (0.930 of A's): beyond by more than 5 %"),
            ("ratios steady: 3% slower", steady, 0.97, "no clear difference: within 14.4 %"),
            ("ratios varying by 10%: 7% slower within them", varying, 0.93, "no clear difference: within 25.5 %"),
        )
        for case, runs, b, verdict in cases:
            with self.subTest(case):
                self.assertEqual(self.compare(1e6, b * 1e6, runs, "--record", "RECORD")[0], verdict)

    def test_the_sides_own_spread_when_larger(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "runs.jsonl")
            with open(path, "w") as f:
                f.write(recorded(SPREAD_4))
            a = [rated(os.path.join(directory, "a%d.json" % i), r, r * 0.999, r * 1.001, **SETTINGS)
                 for i, r in enumerate((1e6, 1.06e6))]
            # 5 % beyond A's fastest: beyond the record's 4 %, within A's own 6 %.
            b = rated(os.path.join(directory, "b.json"), 1.113e6, 1.113e6 * 0.999, 1.113e6 * 1.001, **SETTINGS)
            run = run_script("compare_ratings.py", "--record", path, *a, "--", b, timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(rows(run.stdout)["dense_solve/double"].split("  ")[-1],
                         "no clear difference: within 6 %")

    def test_the_default_record_and_the_ways_around_it(self):
        four = recorded(SPREAD_4)
        with tempfile.TemporaryDirectory() as state:
            os.makedirs(os.path.join(state, "synthbench"))
            with open(os.path.join(state, "synthbench", "runs.jsonl"), "w") as f:
                f.write(four)
            env = dict(os.environ, XDG_STATE_HOME=state)
            cases = (
                ((), ("B faster: beyond by more than 4 %", ON_RECORD % ("4", 10), "")),
                (("--no-record",), ("no clear difference: within 5 %", ASSUMED % "5", "")),
                (("--tolerance", "2"), ("B faster: beyond by more than 2 %", MEASURED % "2", "")),
                # Another machine's record, named, instead of this one's.
                (("--record", "RECORD"), ("no clear difference: within 5 %", ASSUMED % "5", "")),
            )
            for arguments, expected in cases:
                with self.subTest(arguments=arguments):
                    self.assertEqual(self.compare(1e6, 1.045e6, recorded([1e6] * 10, host="elsewhere"), *arguments,
                                                  env=env), expected)
            with open(os.path.join(state, "synthbench", "runs.jsonl"), "a") as f:
                f.write("garbage\n")
            verdict, floor, err = self.compare(1e6, 1.045e6, four, env=env)
            self.assertEqual((verdict, floor), ("no clear difference: within 5 %", ASSUMED % "5"))
            self.assertRegex(err, r"^compare_ratings.py: .*runs.jsonl: not a record of runs \(line 11: .*\); "
                             r"judged by the assumed floor\n$")

    def test_refuses_a_named_record_that_is_not_one(self):
        with tempfile.TemporaryDirectory() as directory:
            garbage = os.path.join(directory, "garbage.jsonl")
            with open(garbage, "w") as f:
                f.write(recorded([1e6] * 10) + "{}\n")
            fifo = os.path.join(directory, "fifo")
            os.mkfifo(fifo)
            for record in (garbage, directory, fifo, os.path.join(directory, "missing")):
                with self.subTest(record=record):
                    run = run_script("compare_ratings.py", "--record", record, "run_a.json", "run_b.json",
                                     timeout=TIME_LIMIT)
                    self.assertEqual((run.returncode, run.stdout), (2, ""))
                    self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                    self.assertIn(record, run.stderr)
            run = run_script("compare_ratings.py", "--record", garbage, "--no-record", "run_a.json", "run_b.json")
            self.assertEqual(run.returncode, 2)


if __name__ == "__main__":
    unittest.main()
