#!/usr/bin/env python3
"""The plot and the HTML page of a fleet run, and the page as headless
Chromium shows it.

Needs a Python with matplotlib, and runs Debian's when the one it is
started with has none; $FLEET_CHROMIUM names the browser, and
without it the browser test is skipped."""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import matplotlib.image
except ImportError:
    # A python3 first on the PATH without matplotlib (a virtual
    # environment, say) hands over to Debian's.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3" and \
            subprocess.run(["/usr/bin/python3", "-c", "import matplotlib"], capture_output=True).returncode == 0:
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("skipped: no python3 with matplotlib (Debian: python3-matplotlib)")
    sys.exit(77)

import fleet_test_support as support
from fleet_test_support import document, make_run
from rules_test import D, HOMOGENEOUS, I, M, steady

from synthbench.fleet import page
from synthbench.verdicts import FleetVerdict

def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def pixels_of(png, colour):
    """How many pixels of the PNG have this colour, to within 3 levels."""
    image = matplotlib.image.imread(png)
    r, g, b = (image[:, :, i] * 255 for i in range(3))
    c = hex_colour(colour)
    return int(((abs(r - c[0]) <= 3) & (abs(g - c[1]) <= 3) & (abs(b - c[2]) <= 3)).sum())


class PageParts(html.parser.HTMLParser):
    """The tags of a page, the text of its pre element, and its tables by
    id: rows of (text, class) cells."""

    def __init__(self):
        super().__init__()
        self.tags, self.pre, self.in_pre = [], "", False
        self.tables, self.cells, self.table, self.cell = {}, [], None, None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.in_pre = self.in_pre or tag == "pre"
        attrs = dict(attrs)
        if tag == "table":
            self.table = self.tables.setdefault(attrs.get("id"), [])
        elif tag == "tr" and self.table is not None:
            self.table.append([])
        elif tag in ("td", "th"):
            self.cell = ["", attrs.get("class")]

    def handle_endtag(self, tag):
        self.in_pre = self.in_pre and tag != "pre"
        if tag in ("td", "th") and self.cell is not None:
            self.table[-1].append(tuple(self.cell))
            self.cells.append(self.cell[0])
            self.cell = None
        elif tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.in_pre:
            self.pre += data
        if self.cell is not None:
            self.cell[0] += data


class Page(unittest.TestCase):
    def gathered(self, nodes, left_out=None, suffix=""):
        run = make_run(nodes, left_out=left_out)
        if suffix:
            os.rename(run, run + suffix)
            run += suffix
        self.addCleanup(shutil.rmtree, run)
        done = subprocess.run([sys.executable, support.COMMAND, "gather", "--history", "", run],
                              capture_output=True, text=True)
        self.assertEqual(done.stderr, "")
        return run

    def test_plot_shades_the_band_and_marks_the_flagged(self):
        # flagged: the colour of the verdict the plot must show, or None.
        for name, nodes, flagged in (("homogeneous", HOMOGENEOUS, None),
                                     ("one slow", dict(HOMOGENEOUS, n3=steady(0.72)), page.COLOURS[FleetVerdict.SLOW]),
                                     ("one unsteady", dict(HOMOGENEOUS, n4=document(
                                         {"dense_solve/double": (1.0, 0.9, 1.02), "integer_passes": 1.0,
                                          "mix_kernel/double": 1.0})), page.COLOURS[FleetVerdict.UNSTEADY])):
            with self.subTest(name):
                run = self.gathered(nodes)
                png = os.path.join(run, "report.png")
                height = matplotlib.image.imread(png).shape[0]
                # One panel per workload: three of them.
                self.assertGreater(height, 3 * 150)
                self.assertGreater(pixels_of(png, page.BAND), 3 * 5000)
                for verdict, colour in page.COLOURS.items():
                    if verdict != FleetVerdict.OK:
                        self.assertEqual(pixels_of(png, colour) > 20, colour == flagged, verdict)

    def test_the_page_holds_everything(self):
        run = self.gathered(dict(HOMOGENEOUS, n3=steady(0.72)))
        with open(os.path.join(run, "report.html")) as f:
            text = f.read()
        self.assertIn("rated 5, slow 1, unsteady 0, invalid 0, missing 0", text)
        self.assertIn('src="data:image/png;base64,', text)
        self.assertNotIn("http", text.replace("http-equiv", ""))
        self.assertEqual(text.count("src="), 1)

    def test_names_and_slurm_text_are_shown_as_text(self):
        # The run's name, a node's name, its reason and Slurm's words reach
        # the page as the report prints them, never as markup.
        run = self.gathered(dict(HOMOGENEOUS, **{"<script>": steady(0.72), "<b>n9": '{"context": <i>'}),
                            left_out={"n&amp;7": ("down*", '<img src=x onerror="alert(1)">')}, suffix="<i>")
        with open(os.path.join(run, "report.html")) as f:
            parts = PageParts()
            parts.feed(f.read())
        with open(os.path.join(run, "report.txt")) as f:
            text = f.read()
        for shown in ("<script>", "<b>n9", "n&amp;7", '<img src=x onerror="alert(1)">'):
            self.assertIn(shown, text)
        self.assertEqual(parts.pre, text)
        # Only the page's own markup: one image, one script, no tag of a name.
        self.assertLessEqual(set(parts.tags), {"html", "head", "meta", "title", "style", "body", "h1", "h2", "p",
                                               "table", "thead", "tbody", "tr", "th", "td", "img", "input", "pre",
                                               "script"})
        self.assertEqual((parts.tags.count("img"), parts.tags.count("script")), (1, 1))
        for shown in ("<script>", "<b>n9", "n&amp;7"):
            self.assertIn(shown, parts.cells)

    def test_every_node_in_the_table_with_its_verdicts_in_words_and_colour(self):
        nodes = dict(HOMOGENEOUS, n3=steady(0.72), n2=steady(0.85), n6=steady(1.0, invalid=I),
                     n4=document({D: (1.0, 0.9, 1.02), I: 1.0, M: 1.0}), n7=None)
        run = self.gathered(nodes, left_out={"n8": ("down*", "not responding")})
        with open(os.path.join(run, "report.html")) as f:
            parts = PageParts()
            parts.feed(f.read())
        expected = {"n1": "OK", "n2": "SLOW", "n3": "SLOW", "n4": "UNSTEADY", "n5": "OK", "n6": "INVALID",
                    "n7": "MISSING", "n8": "MISSING"}
        table = parts.tables["nodes"]
        header = table[0]
        self.assertEqual([cells[0][0] for cells in table[1:]].count("n7"), 1)
        self.assertEqual({cells[0][0]: cells[1] for cells in table[1:]},
                         {n: (v, v) for n, v in expected.items()})
        # A workload's cell says its own verdict, as the plot colours it.
        by_node = {cells[0][0]: dict(zip(header, cells)) for cells in table[1:]}
        text, colour = by_node["n4"][(D, None)]
        self.assertEqual((text.split()[1], colour), ("UNSTEADY", "UNSTEADY"))
        self.assertEqual(by_node["n4"][(I, None)][1], "OK")
        # The flagged nodes, the worst first: no ratio, then the lowest.
        self.assertEqual([cells[0][0] for cells in parts.tables["flagged"][1:]], ["n7", "n8", "n6", "n3", "n2", "n4"])
        self.assertIn("not responding", by_node["n8"][("reason", None)][0])

    def test_thousands_of_nodes_get_exactly_the_planted_verdicts(self):
        for size in (1000, 5000):
            with self.subTest(nodes=size):
                run, planted = support.planted_fleet(size)
                self.addCleanup(shutil.rmtree, run)
                start = time.monotonic()
                done = support.fleet("gather", "--history", "", "--json", os.path.join(run, "v.json"), run)
                sys.stderr.write("gather of %d nodes: %.1f s\n" % (size, time.monotonic() - start))
                self.assertEqual((done.returncode, done.stderr), (1, ""))
                self.assertNotIn("warning", done.stdout)
                with open(os.path.join(run, "v.json")) as f:
                    self.assertEqual({n["node"]: n["verdict"] for n in json.load(f)["nodes"]}, planted)
                # The plot keeps its size whatever the fleet's.
                self.assertLessEqual(matplotlib.image.imread(os.path.join(run, "report.png")).shape[0], 1000)
                with open(os.path.join(run, "report.html")) as f:
                    parts = PageParts()
                    parts.feed(f.read())
                self.assertEqual(len(parts.tables["nodes"]) - 1, size)
                slow = sorted(n for n, v in planted.items() if v != "OK")
                self.assertEqual(sorted(cells[0][0] for cells in parts.tables["flagged"][1:]), slow)

    @unittest.skipIf(os.environ.get("FLEET_CHROMIUM") is None, "no chromium (Debian: chromium)")
    def test_in_headless_chromium(self):
        small = make_run(dict(HOMOGENEOUS, n3=steady(0.72)))
        large, _ = support.planted_fleet(1000)
        for what, run in (("six nodes", small), ("a thousand nodes", large)):
            with self.subTest(what):
                self.addCleanup(shutil.rmtree, run)
                done = support.fleet("gather", "--history", "", run)
                self.assertEqual(done.returncode, 1, done.stderr)
                shot = self.screenshot(run)
                kept = os.environ.get("FLEET_SCREENSHOTS")
                if kept:
                    os.makedirs(kept, exist_ok=True)
                    shutil.copyfile(shot, os.path.join(kept, what.replace(" ", "-") + ".png"))
                # The flagged nodes come first, so that at 1400 x 1000 the
                # slow node's row is above the fold, in its verdict's colour,
                # with the plot (its band and the slow node's mark).
                with open(os.path.join(run, "report.html"), encoding="utf-8") as f:
                    text = f.read()
                self.assertLess(text.index('<table id="flagged">'), text.index("<img "))
                self.assertGreater(pixels_of(shot, page.BAND), 3 * 3000)
                self.assertGreater(pixels_of(shot, page.FLAGGED), 20)
                self.assertGreater(pixels_of(shot, page.BACKGROUNDS[FleetVerdict.SLOW]), 500)

    def screenshot(self, run):
        profile = tempfile.mkdtemp(prefix="fleet-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        shot = os.path.join(run, "shot.png")
        command = [os.environ["FLEET_CHROMIUM"], "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile, "--window-size=1400,1000", "--screenshot=" + shot,
                   "file://" + os.path.join(run, "report.html")]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return shot


if __name__ == "__main__":
    unittest.main()
