#!/usr/bin/env python3
import unittest

from script_test_support import BAD_FILES, run_script


def rows(output):
    """The table's lines by workload."""
    table = output.split("\n\n", 1)[1]
    return {line.split()[0]: line for line in table.splitlines()[1:] if line and not line.startswith("In one")}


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
        self.assertEqual(run_script("compare_ratings.py", "--tolerance", "-1", "run_a.json", "run_b.json").returncode, 2)

    def test_a_file_without_ratings_gives_its_median_and_no_verdict(self):
        run = run_script("compare_ratings.py", "median_only.json", "run_a.json")
        self.assertEqual(run.returncode, 0, run.stderr)
        table = rows(run.stdout)
        self.assertEqual(sorted(table), ["dense_solve/double", "integer_passes"])
        # The median of 100, 101, 102, 110 and 130 us.
        self.assertIn(" 6732026 (median) ", table["dense_solve/double"])
        self.assertTrue(table["dense_solve/double"].endswith("no interval to judge by"))
        self.assertIn("In one file only: dense_solve/single, mix_kernel/double, mix_kernel/single", run.stdout)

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


if __name__ == "__main__":
    unittest.main()
