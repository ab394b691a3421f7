#!/usr/bin/env python3
"""The coverage tool counts the pairs that the figures in the docs rest on."""
import io
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage  # noqa: E402


def run(probe, rating, low, high):
    aggregates = [{"name": "w_" + kind, "run_name": "w", "run_type": "aggregate", "aggregate_name": kind,
                   "real_time": value} for kind, value in (("rating", rating), ("rating_low", low), ("rating_high", high))]
    return {"during": [probe, probe * 1.5, probe * 0.5], "probe_before": probe, "probe_after": probe, "wall": 10.0,
            "status": 0, "json": json.dumps({"benchmarks": aggregates}), "stderr": ""}


class Coverage(unittest.TestCase):
    # Runs 0 and 1 agree in the loop's speed to 0.5%; run 2 is 10% away.
    RUNS = [run(1.0, 100.0, 95.0, 105.0), run(1.005, 104.0, 103.0, 110.0), run(1.1, 150.0, 140.0, 160.0)]

    def test_pairs_across_a_change_of_the_loop_are_left_out(self):
        pairs, kept = coverage.kept_pairs(self.RUNS, 0.01, "during")
        self.assertEqual(len(pairs), 6)
        self.assertEqual(kept, [(0, 1), (1, 0)])
        self.assertEqual(coverage.kept_pairs(self.RUNS, 0.2, "around")[1], pairs)

    def test_the_second_run_of_a_pair_is_tested_against_the_first_ones_interval(self):
        out = io.StringIO()
        coverage.analyse(self.RUNS, 0.01, "during", out)
        row = [line for line in out.getvalue().splitlines() if line.startswith("| w |")][0]
        # 104 lies in run 0's interval, 100 not in run 1's; run 2 holds no other and no other holds it.
        self.assertEqual(row, "| w | 50.0% | 4.0% | 1 of 2 | 1 of 6 | 10.0% |")


if __name__ == "__main__":
    unittest.main()
