#!/usr/bin/env python3
import itertools
import os
import struct
import tempfile
import unittest

from script_test_support import BAD_FILES, DENSE_SOLVE_OPERATIONS, fixture, run_script

import matplotlib
matplotlib.use("Agg")
import matplotlib.collections  # noqa: E402
import matplotlib.text  # noqa: E402

import plot_ratings  # noqa: E402
import ratings_json  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", header[16:24])


class PlotRatings(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.png = os.path.join(self.directory.name, "ratings.png")

    def tearDown(self):
        self.directory.cleanup()

    def test_writes_a_png_whose_height_follows_the_workloads_and_files(self):
        for files, size in ((("run_a.json", "run_b.json"), (1000, 946)),  # five workloads, two files
                            (("median_only.json",), (1000, 368))):  # two workloads, one file
            with self.subTest(files=files):
                run = run_script("plot_ratings.py", "-o", self.png, *files)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(png_size(self.png), size)
                os.remove(self.png)

    def test_draws_each_files_interval_in_the_suites_units(self):
        files = ratings_json.read_all([fixture("run_a.json"), fixture("run_b.json")])
        figure = plot_ratings.build_figure(files)
        dense_solve = figure.axes[0]
        self.assertTrue(dense_solve.get_title(loc="left").startswith("dense_solve/double   B/A 1.110"))
        bars = sorted(tuple(sorted(s[:, 0])) for c in dense_solve.collections
                      if isinstance(c, matplotlib.collections.LineCollection) for s in c.get_segments())
        kflops = [DENSE_SOLVE_OPERATIONS / (1000 * t * 1e-6) for t in (92, 90, 102, 100)]
        expected = [(kflops[2], kflops[3]), (kflops[0], kflops[1])]
        self.assertEqual(len(bars), 2, bars)
        for bar, (low, high) in zip(bars, expected):
            self.assertAlmostEqual(bar[0], low, delta=1)
            self.assertAlmostEqual(bar[1], high, delta=1)

    def test_copies_runs_show_their_sums_and_beside_a_single_copy_per_copy(self):
        for names, title, unit in ((("copies_4.json", "copies_8.json"), "B/A 1.800", "summed over all copies"),
                                   (("run_a.json", "copies_4.json"), "B/A 0.971", "per copy")):
            with self.subTest(names=names):
                figure = plot_ratings.build_figure(ratings_json.read_all([fixture(n) for n in names]))
                dense_solve = figure.axes[0]
                self.assertEqual(dense_solve.get_title(loc="left"), "dense_solve/double   " + title)
                self.assertIn(unit, dense_solve.get_xlabel())

    def test_no_text_overlaps_another(self):
        names = ("run_a.json", "run_b.json", "copies_4.json", "median_only.json")
        figure = plot_ratings.build_figure(ratings_json.read_all([fixture(n) for n in names]))
        # Only the texts drawn count: a tick label outside the axis limits
        # exists but is not drawn.
        drawn = []
        draw = matplotlib.text.Text.draw

        def record(text, renderer):
            drawn.append(text)
            return draw(text, renderer)

        matplotlib.text.Text.draw = record
        try:
            figure.canvas.draw()
        finally:
            matplotlib.text.Text.draw = draw
        renderer = figure.canvas.get_renderer()
        texts = [t for t in drawn if t.get_visible() and t.get_text().strip()]
        self.assertTrue(any("4 copies" in t.get_text() for t in texts))
        self.assertTrue(any("not in this file" in t.get_text() for t in texts))
        boxes = [(t.get_text(), t.get_window_extent(renderer)) for t in texts]
        for (a, box_a), (b, box_b) in itertools.combinations(boxes, 2):
            overlap_x = min(box_a.x1, box_b.x1) - max(box_a.x0, box_b.x0)
            overlap_y = min(box_a.y1, box_b.y1) - max(box_a.y0, box_b.y0)
            self.assertFalse(overlap_x > 0.5 and overlap_y > 0.5, "%r overlaps %r" % (a, b))
        width, height = figure.get_size_inches() * figure.dpi
        for text, box in boxes:
            self.assertTrue(box.x0 >= 0 and box.y0 >= 0 and box.x1 <= width and box.y1 <= height, text)

    def test_refuses_what_is_not_ratings_json(self):
        for name in BAD_FILES:
            with self.subTest(name=name):
                run = run_script("plot_ratings.py", "-o", self.png, "run_a.json", name)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(name, run.stderr)
                self.assertFalse(os.path.exists(self.png))

    def test_a_png_that_cannot_be_written_fails(self):
        run = run_script("plot_ratings.py", "-o", os.path.join(self.directory.name, "no", "such.png"), "run_a.json")
        self.assertEqual(run.returncode, 2)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)


if __name__ == "__main__":
    unittest.main()
