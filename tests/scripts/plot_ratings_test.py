#!/usr/bin/env python3
import itertools
import json
import os
import shutil
import struct
import tempfile
import unittest

from script_test_support import (BAD_FILES, DENSE_SOLVE_OPERATIONS, HOSTILE_INPUTS, fixture, hostile_input,
                                 run_script)

import matplotlib
matplotlib.use("Agg")
import matplotlib.collections  # noqa: E402
import matplotlib.colors  # noqa: E402
import matplotlib.text  # noqa: E402

from synthbench import plot_ratings, ratings_file  # noqa: E402


# Seconds a run may take before it counts as a hang; matplotlib alone takes
# one or two on a loaded machine.
TIME_LIMIT = 120


def drawn_texts(figure):
    """The texts that drawing the figure draws, with their boxes in pixels.
    A tick label outside the axis limits exists but is not drawn."""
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
    return [(t.get_text(), t.get_window_extent(renderer)) for t in drawn if t.get_visible() and t.get_text().strip()]


def same_colour(a, b):
    return matplotlib.colors.to_rgba(a) == matplotlib.colors.to_rgba(b)


def markers(axes, marker):
    """(x, y, line) of every point drawn with this marker."""
    return [(line.get_xdata()[0], line.get_ydata()[0], line) for line in axes.get_lines()
            if line.get_marker() == marker and len(line.get_xdata()) == 1]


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
        files = ratings_file.read_all([fixture("run_a.json"), fixture("run_b.json")])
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
                figure = plot_ratings.build_figure(ratings_file.read_all([fixture(n) for n in names]))
                dense_solve = figure.axes[0]
                self.assertEqual(dense_solve.get_title(loc="left"), "dense_solve/double   " + title)
                self.assertIn(unit, dense_solve.get_xlabel())

    def test_no_text_overlaps_another_or_leaves_the_figure_however_deep_the_files(self):
        names = ("run_a.json", "run_b.json", "copies_4.json", "median_only.json")
        deep = os.path.join(self.directory.name, *["a directory deep down"] * 12)
        os.makedirs(deep)
        for name in names:
            shutil.copy(fixture(name), deep)
        for directory in (os.path.dirname(fixture(names[0])), deep):
            with self.subTest(directory=directory):
                figure = plot_ratings.build_figure(ratings_file.read_all([os.path.join(directory, n) for n in names]))
                boxes = drawn_texts(figure)
                self.assertTrue(any("4 copies" in text for text, _ in boxes))
                self.assertTrue(any("not in this file" in text for text, _ in boxes))
                self.assertTrue(any("run_b.json)" in text for text, _ in boxes))
                for (a, box_a), (b, box_b) in itertools.combinations(boxes, 2):
                    overlap_x = min(box_a.x1, box_b.x1) - max(box_a.x0, box_b.x0)
                    overlap_y = min(box_a.y1, box_b.y1) - max(box_a.y0, box_b.y0)
                    self.assertFalse(overlap_x > 0.5 and overlap_y > 0.5, "%r overlaps %r" % (a, b))
                width, height = figure.get_size_inches() * figure.dpi
                for text, box in boxes:
                    self.assertTrue(box.x0 >= 0 and box.y0 >= 0 and box.x1 <= width and box.y1 <= height, text)

    def test_draws_each_file_in_the_row_of_its_letter_and_colour(self):
        names = ("run_a.json", "run_b.json", "copies_4.json")
        files = ratings_file.read_all([fixture(n) for n in names])
        figure = plot_ratings.build_figure(files)
        dense_solve = figure.axes[0]
        rows = dict(zip(dense_solve.get_yticks(), dense_solve.get_yticklabels()))
        legend = figure.axes[-1].get_legend()
        handles = getattr(legend, "legend_handles", None) or legend.legendHandles  # before matplotlib 3.7
        diamonds = markers(dense_solve, "D")
        self.assertEqual(len(diamonds), len(files))
        for i, f in enumerate(files):
            with self.subTest(file=names[i]):
                letter = "ABC"[i]
                x, y, diamond = next(d for d in diamonds if d[0] == f.workloads["dense_solve/double"].rating)
                self.assertEqual(rows[y].get_text(), letter)
                self.assertTrue(same_colour(rows[y].get_color(), diamond.get_color()))
                self.assertTrue(same_colour(diamond.get_color(), plot_ratings.COLOURS[i]))
                label = legend.get_texts()[i].get_text()
                self.assertTrue(label.startswith(letter + ": ") and label.endswith("/%s)" % names[i]), label)
                self.assertTrue(same_colour(handles[i].get_color(), diamond.get_color()))

    def test_draws_one_copy_alone_as_a_ring_on_the_summed_and_on_the_per_copy_axis(self):
        for names in (("copies_4.json", "copies_8.json"), ("run_a.json", "copies_4.json")):
            with self.subTest(names=names):
                files = ratings_file.read_all([fixture(n) for n in names])
                dense_solve = plot_ratings.build_figure(files).axes[0]
                rings = sorted((x, y) for x, y, line in markers(dense_solve, "o")
                               if line.get_markerfacecolor() == "none")
                # The files' rows from the top; one copy alone did 100 us a unit in both copies files.
                expected = sorted((DENSE_SOLVE_OPERATIONS / 1000 / 100e-6, len(files) - 1 - i)
                                  for i, f in enumerate(files) if f.copies > 1)
                self.assertEqual(len(rings), len(expected), rings)
                for (x, y), (expected_x, expected_y) in zip(rings, expected):
                    self.assertAlmostEqual(x, expected_x, delta=1)
                    self.assertEqual(y, expected_y)

    def test_refuses_what_is_not_ratings_json(self):
        for name in BAD_FILES:
            with self.subTest(name=name):
                run = run_script("plot_ratings.py", "-o", self.png, "run_a.json", name)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(name, run.stderr)
                self.assertFalse(os.path.exists(self.png))

    def test_a_png_or_help_that_cannot_be_written_fails_in_one_line(self):
        for arguments, expected in (
                (("-o", os.path.join(self.directory.name, "no", "such.png"), "run_a.json"), "No such file"),
                (("-o", self.directory.name, "run_a.json"), "Is a directory"),
                (("-o", "/dev/full", "run_a.json"), "No space left on device"),
                (("--help",), "cannot write standard output: No space left on device")):
            with self.subTest(arguments=arguments):
                with open("/dev/full", "w") as full:
                    run = run_script("plot_ratings.py", *arguments, stdout=full, timeout=TIME_LIMIT)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(expected, run.stderr)

    def test_refuses_hostile_input_in_one_line_without_a_hang(self):
        for case in HOSTILE_INPUTS:
            with self.subTest(case=case[0]):
                path = hostile_input(case, self.directory.name)
                run = run_script("plot_ratings.py", "-o", self.png, "run_a.json", path, timeout=TIME_LIMIT)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(path, run.stderr)
                self.assertIn(case[2], run.stderr)
                self.assertFalse(os.path.exists(self.png))

    def test_a_thousand_workloads_draw_the_first_forty_and_say_so(self):
        with open(fixture("run_a.json")) as f:
            data = json.load(f)
        data["benchmarks"] = [dict(entry, run_name="w%04d" % k, name="w%04d" % k)
                              for k in range(1000) for entry in data["benchmarks"][:1]]
        data["context"].update({"%s w%04d" % (key, k): data["context"]["%s dense_solve/double" % key]
                                for k in range(1000) for key in ("unit", "rate_counter")})
        many = os.path.join(self.directory.name, "many.json")
        with open(many, "w") as f:
            json.dump(data, f)
        run = run_script("plot_ratings.py", "-o", self.png, many, timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr.splitlines(), ["plot_ratings.py: 1000 workloads: the first 40 are drawn; "
                                                   "choose others with --workload NAME"])
        self.assertEqual(png_size(self.png), (1000, 5118))  # forty panels of one file
        os.remove(self.png)
        run = run_script("plot_ratings.py", "-o", self.png, "--workload", "w0999", "--workload", "w0500", many,
                         timeout=TIME_LIMIT)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(png_size(self.png), (1000, 368))
        run = run_script("plot_ratings.py", "-o", self.png, "--workload", "w1000", many, timeout=TIME_LIMIT)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr, "plot_ratings.py: no workload w1000 in the files\n")

    def test_more_files_than_letters_are_refused(self):
        for count, status in ((26, 0), (27, 2)):
            with self.subTest(count=count):
                run = run_script("plot_ratings.py", "-o", self.png, "--workload", "integer_passes",
                                 *["run_a.json"] * count, timeout=TIME_LIMIT)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual("27 files: a plot tells at most 26 apart" in run.stderr, status == 2, run.stderr)

    def test_user_text_with_dollars_is_drawn_as_written(self):
        with open(fixture("run_a.json")) as f:
            data = json.load(f)
        data["context"]["processor"] = r"$\frac$ CPU $x^2$"
        dollars = os.path.join(self.directory.name, r"$\frac$.json")
        with open(dollars, "w") as f:
            json.dump(data, f)
        figure = plot_ratings.build_figure(ratings_file.read_all([dollars]), title=r"a $\frac{1}{0$ title")
        texts = [text for text, _ in drawn_texts(figure)]
        self.assertIn(r"a $\frac{1}{0$ title", texts)
        self.assertTrue(any(r"$\frac$ CPU $x^2$" in t and r"$\frac$.json" in t for t in texts), texts)
        run = run_script("plot_ratings.py", "-o", self.png, "--title", r"$\frac$", dollars, timeout=TIME_LIMIT)
        self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_a_file_of_one_repetition_per_workload_shows_it_as_the_rating(self):
        files = ratings_file.read_all([fixture("one_repetition.json"), fixture("run_a.json")])
        dense_solve = plot_ratings.build_figure(files).axes[0]
        self.assertTrue(dense_solve.get_title(loc="left").startswith("dense_solve/double   B/A 1.089"))
        # The only repetition, 110 us, as a circle in A's row (the top one).
        circles = [(x, y) for x, y, line in markers(dense_solve, "o") if line.get_markerfacecolor() != "none"]
        self.assertEqual(len(circles), 1, circles)
        self.assertAlmostEqual(circles[0][0], DENSE_SOLVE_OPERATIONS / 1000 / 110e-6, delta=1)
        self.assertEqual(circles[0][1], 1)


if __name__ == "__main__":
    unittest.main()
