#!/usr/bin/env python3
"""The plot and the HTML page of a fleet run, and the page as headless
Chromium shows it.

Needs a Python with matplotlib, and runs Debian's when the one it is
started with has none; $FLEET_CHROMIUM names the browser, and
without it the browser test is skipped."""
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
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
from rules_test import HOMOGENEOUS, steady

from synthbench.fleet import page

def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def pixels_of(png, colour):
    """How many pixels of the PNG have this colour, to within 3 levels."""
    image = matplotlib.image.imread(png)
    r, g, b = (image[:, :, i] * 255 for i in range(3))
    c = hex_colour(colour)
    return int(((abs(r - c[0]) <= 3) & (abs(g - c[1]) <= 3) & (abs(b - c[2]) <= 3)).sum())


class PageParts(html.parser.HTMLParser):
    """The tags of a page, and the text of its pre element."""

    def __init__(self):
        super().__init__()
        self.tags, self.pre, self.in_pre = [], "", False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.in_pre = self.in_pre or tag == "pre"

    def handle_endtag(self, tag):
        self.in_pre = self.in_pre and tag != "pre"

    def handle_data(self, data):
        if self.in_pre:
            self.pre += data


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
        for name, nodes, flagged in (("homogeneous", HOMOGENEOUS, False),
                                     ("one slow", dict(HOMOGENEOUS, n3=steady(0.72)), True),
                                     ("one unsteady", dict(HOMOGENEOUS, n4=document(
                                         {"dense_solve/double": (1.0, 0.9, 1.02), "integer_passes": 1.0,
                                          "mix_kernel/double": 1.0})), True)):
            with self.subTest(name):
                run = self.gathered(nodes)
                png = os.path.join(run, "report.png")
                height = matplotlib.image.imread(png).shape[0]
                # One panel per workload: three of them.
                self.assertGreater(height, 3 * 150)
                self.assertGreater(pixels_of(png, page.BAND), 3 * 5000)
                self.assertEqual(pixels_of(png, page.FLAGGED) > 20, flagged)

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
        self.assertEqual(parts.tags, ["html", "head", "meta", "title", "style", "body", "h1", "pre", "img"])

    @unittest.skipIf(os.environ.get("FLEET_CHROMIUM") is None, "no chromium (Debian: chromium)")
    def test_in_headless_chromium(self):
        run = self.gathered(dict(HOMOGENEOUS, n3=steady(0.72)))
        profile = tempfile.mkdtemp(prefix="fleet-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        shot = os.path.join(run, "shot.png")
        command = [os.environ["FLEET_CHROMIUM"], "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile, "--window-size=1000,1400", "--screenshot=" + shot,
                   "file://" + os.path.join(run, "report.html")]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        # The page shows the plot: its band and the slow node's mark.
        self.assertGreater(pixels_of(shot, page.BAND), 3 * 3000)
        self.assertGreater(pixels_of(shot, page.FLAGGED), 20)


if __name__ == "__main__":
    unittest.main()
