#!/usr/bin/env python3
import json
import os
import subprocess
import sys
import tempfile
import unittest

from script_test_support import (BAD_FILES, BROKEN_PIPE_STATUS, FIXTURES, HOSTILE_INPUTS, SCRIPTS, broken_pipe,
                                 closed_stdout_command, fixture, hostile_input, run_script)

# Seconds a case may take before it counts as a hang.
TIME_LIMIT = 30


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


def under_the_table(output):
    return output.split("\n\n")[2].splitlines()


def rows(output):
    """The table's lines by workload."""
    table = output.split("\n\n")[1]
    return {line.split()[0]: line for line in table.splitlines()[1:]}


class CompareRatings(unittest.TestCase):
    def test_judges_each_workload_by_its_intervals(self):
        run = run_script("compare_ratings.py", "run_a.json", "run_b.json")
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        cases = {
            # A's rating is its rating aggregate (the second fastest of
            # 100, 101, 102, 110, 130 us), not its median (102 us); the
            # interval of a rate runs from the slow bound of the time.
            "dense_solve/double": ("6798680 [6732026, 6866667]", "1.110", "B faster: intervals apart"),
            "dense_solve/single": ("4547461 [4488017, 4577778]", "0.993", "no clear difference: intervals overlap"),
            "integer_passes": ("32786885 [32258065, 33333333]", "0.938", "A faster: intervals apart"),
            "mix_kernel/double": ("14245014 [14204545, 14285714]", "-", "invalid in B"),
            # B's upper bound equals A's lower bound: touching is overlapping.
            "mix_kernel/single": ("12484395 [12453300, 12500000]", "0.995", "no clear difference: intervals overlap"),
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

    def test_apart_intervals_within_the_tolerance_are_no_difference(self):
        # dense_solve/double is 11.0% faster in B, integer_passes 6.6% (1 / 0.938) slower.
        cases = {
            None: ("B faster: intervals apart", "A faster: intervals apart"),  # 5% by default
            "8": ("B faster: intervals apart", "no clear difference: apart, within 8%"),
            "12": ("no clear difference: apart, within 12%", "no clear difference: apart, within 12%"),
            "0": ("B faster: intervals apart", "A faster: intervals apart"),
        }
        for tolerance, (dense_solve, integer) in cases.items():
            with self.subTest(tolerance=tolerance):
                arguments = ("--tolerance", tolerance) if tolerance else ()
                run = run_script("compare_ratings.py", *arguments, "run_a.json", "run_b.json")
                self.assertEqual(run.returncode, 0, run.stderr)
                table = rows(run.stdout)
                self.assertTrue(table["dense_solve/double"].endswith("  " + dense_solve), table["dense_solve/double"])
                self.assertTrue(table["integer_passes"].endswith("  " + integer), table["integer_passes"])
                # Overlapping intervals are no difference at any tolerance.
                self.assertTrue(table["dense_solve/single"].endswith("intervals overlap"))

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
        cases = ((("100000", "99000", "101000"), ("105000", "104000", "106000"), "5",
                  "no clear difference: apart, within 5%"),
                 (("100000", "99000", "101000"), ("105001", "104000", "106000"), "5", "B faster: intervals apart"),
                 (("100000", "99000", "101000"), ("110000", "109000", "111000"), "10",
                  "no clear difference: apart, within 10%"),
                 (("110000", "109000", "111000"), ("100000", "99000", "101000"), "10",
                  "no clear difference: apart, within 10%"),
                 (("110000", "109000", "111000"), ("100000", "99000", "101000"), "9.999", "A faster: intervals apart"))
        with tempfile.TemporaryDirectory() as directory:
            for a, b, tolerance, verdict in cases:
                with self.subTest(a=a, b=b, tolerance=tolerance):
                    first = rated(os.path.join(directory, "a.json"), *map(float, a))
                    second = rated(os.path.join(directory, "b.json"), *map(float, b))
                    run = run_script("compare_ratings.py", "--tolerance", tolerance, first, second,
                                     timeout=TIME_LIMIT)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    line = rows(run.stdout)["dense_solve/double"]
                    self.assertTrue(line.endswith("  " + verdict), line)

    def test_a_run_of_several_processes_is_judged_by_the_interval_that_holds_another_run(self):
        # Only dense_solve/double differs between the two files of a case:
        # the others are the same, and so not slower.
        new, old, one = ("processes_a.json", {}), ("run_a.json", {}), ("processes_a.json", {"processes": "1"})
        both = "Rule: B differs from A when B's rating is outside A's interval, which holds another run's rating, " \
               "and A's is outside B's"
        a_alone = "Rule: B differs from A when B's rating is outside A's interval, which holds another run's rating."
        apart = "Rule: A and B differ when their intervals are apart and B/A differs from 1 by more than 5%."
        noise = "ran one process: an interval of such a run covers only its own noise, not another run's, "
        b_noted = "Note: B " + noise + "so A's interval alone judges."
        a_noted, both_noted = ("Note: %s %shence the tolerance." % (who, noise) for who in ("A", "A and B"))
        cases = (
            # (case, A's file and figures, B's, --tolerance, verdict, B slower, the lines under the table)
            ("inside", new, (100e3, 98e3, 102e3), new, (101e3, 99e3, 103e3), None,
             "no clear difference: B inside A's interval", False, (both + ".",)),
            ("at the slow end of A's interval", new, (100e3, 98e3, 102e3), new, (98e3, 96e3, 99e3), None,
             "no clear difference: B inside A's interval", False, (both + ".",)),
            ("slower", new, (100e3, 98e3, 102e3), new, (95e3, 94e3, 96e3), None,
             "B slower: each outside the other's interval", True, (both + ".",)),
            ("faster", new, (100e3, 98e3, 102e3), new, (106e3, 105e3, 107e3), None,
             "B faster: each outside the other's interval", False, (both + ".",)),
            ("outside A's, but A inside B's", new, (100e3, 98e3, 102e3), new, (95e3, 90e3, 101e3), None,
             "no clear difference: A inside B's interval", False, (both + ".",)),
            ("A at the fast end of B's interval", new, (100e3, 98e3, 102e3), new, (95e3, 90e3, 100e3), None,
             "no clear difference: A inside B's interval", False, (both + ".",)),
            ("slower, within the tolerance", new, (100e3, 98e3, 102e3), new, (97e3, 96.5e3, 97.5e3), "4",
             "no clear difference: outside, within 4%", False,
             (both + ", and B/A differs from 1 by more than 4%.",)),
            ("slower, beyond the tolerance", new, (100e3, 98e3, 102e3), new, (97e3, 96.5e3, 97.5e3), "3",
             "B slower: each outside the other's interval", True,
             (both + ", and B/A differs from 1 by more than 3%.",)),
            ("slower, exactly at the tolerance", new, (105e3, 103e3, 107e3), new, (100e3, 99e3, 101e3), "5",
             "no clear difference: outside, within 5%", False,
             (both + ", and B/A differs from 1 by more than 5%.",)),
            ("runs of one process, apart beyond 5%", old, (100e3, 99e3, 101e3), old, (94e3, 93e3, 95e3), None,
             "A faster: intervals apart", True, (apart, both_noted)),
            ("runs of one process, apart within 5%", old, (100e3, 99e3, 101e3), old, (97e3, 96e3, 98e3), None,
             "no clear difference: apart, within 5%", False, (apart, both_noted)),
            ("runs of processes 1", one, (100e3, 99e3, 101e3), one, (97e3, 96e3, 98e3), None,
             "no clear difference: apart, within 5%", False, (apart, both_noted)),
            # B's interval of its own noise holds A's rating, and is passed over.
            ("B of one process", new, (100e3, 98e3, 102e3), old, (104e3, 99e3, 105e3), None,
             "B faster: outside A's interval", False, (a_alone, b_noted)),
            ("B of one process, slower", new, (100e3, 98e3, 102e3), old, (96e3, 95.9e3, 96.1e3), None,
             "B slower: outside A's interval", True, (a_alone, b_noted)),
            # A's rule decides: outside A's interval, but within 5%.
            ("A of one process", old, (100e3, 99e3, 101e3), new, (103e3, 102e3, 104e3), None,
             "no clear difference: apart, within 5%", False, (apart, a_noted)),
        )
        with tempfile.TemporaryDirectory() as directory:
            for case, (a_base, a_context), a, (b_base, b_context), b, tolerance, verdict, slower, under in cases:
                first = rated(os.path.join(directory, "a.json"), *a, base=a_base, **a_context)
                second = rated(os.path.join(directory, "b.json"), *b, base=b_base, **b_context)
                arguments = ("--tolerance", tolerance) if tolerance else ()
                for fail_if_slower in (False, True):
                    with self.subTest(case=case, fail_if_slower=fail_if_slower):
                        flag = ("--fail-if-slower",) if fail_if_slower else ()
                        run = run_script("compare_ratings.py", *arguments, *flag, first, second, timeout=TIME_LIMIT)
                        self.assertEqual((run.returncode, run.stderr), (1 if fail_if_slower and slower else 0, ""))
                        line = rows(run.stdout)["dense_solve/double"]
                        self.assertTrue(line.endswith("  " + verdict), line)
                        self.assertTrue(all(v.endswith("B inside A's interval") or v.endswith("intervals overlap")
                                            for w, v in rows(run.stdout).items() if w != "dense_solve/double"))
                        self.assertEqual(tuple(under_the_table(run.stdout)), under)

    def test_two_runs_of_several_processes_judge_alike_whichever_comes_first(self):
        verdicts = {
            # (A, B) = (processes_a.json, processes_b.json), and swapped.
            "dense_solve/double": ("no clear difference: B inside A's interval",) * 2,
            "dense_solve/single": ("B slower: each outside the other's interval",
                                   "B faster: each outside the other's interval"),
            "integer_passes": ("B faster: each outside the other's interval",
                               "B slower: each outside the other's interval"),
            # B's wide interval holds A's rating; swapped, A's holds B's.
            "mix_kernel/double": ("no clear difference: A inside B's interval",
                                  "no clear difference: B inside A's interval"),
            "mix_kernel/single": ("B slower: each outside the other's interval",
                                  "B faster: each outside the other's interval"),
        }
        for order, files in enumerate((("processes_a.json", "processes_b.json"),
                                       ("processes_b.json", "processes_a.json"))):
            with self.subTest(files=files):
                run = run_script("compare_ratings.py", "--fail-if-slower", *files, timeout=TIME_LIMIT)
                self.assertEqual((run.returncode, run.stderr), (1, ""))
                self.assertEqual(run.stdout.count(", 4 processes; kernel flags"), 2, run.stdout)
                table = rows(run.stdout)
                self.assertEqual(sorted(table), sorted(verdicts))
                for workload, expected in verdicts.items():
                    self.assertTrue(table[workload].endswith("  " + expected[order]), table[workload])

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
        self.assertTrue(table["dense_solve/double"].endswith("no interval to judge by"))
        self.assertIn("In one file only: dense_solve/single, mix_kernel/double, mix_kernel/single", run.stdout)

    def test_a_file_of_one_repetition_per_workload_gives_it_as_the_rating(self):
        run = run_script("compare_ratings.py", "one_repetition.json", "run_a.json", timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        self.assertEqual(len(table), 5)
        # The first repetition of each workload in run_a.json: 110 us, 3.0 ms.
        self.assertIn(" 6242424 (one repetition) ", table["dense_solve/double"])
        self.assertIn(" 33333333 (one repetition) ", table["integer_passes"])
        self.assertIn(" 1.089 ", table["dense_solve/double"])
        self.assertTrue(table["dense_solve/double"].endswith("no interval to judge by"))

    def test_copies_runs_compare_by_their_sums_and_with_a_single_copy_per_copy(self):
        cases = (
            # 26410256 and 47538462 kflops summed over 4 and over 8 copies.
            (("copies_4.json", "copies_8.json"), "26410256 [25911950, 26666667]", "1.800", "Both ran copies"),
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


if __name__ == "__main__":
    unittest.main()
