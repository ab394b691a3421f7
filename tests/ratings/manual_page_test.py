#!/usr/bin/env python3
"""The runner's manual page: man reads it without a warning, it has the
sections a reader looks for, and its OPTIONS have one entry for each option
that --help lists, and none besides.

Usage: manual_page_test.py <runner> <page>; exits 77 without man."""
import os
import re
import shutil
import subprocess
import sys
import unittest
from typing import List, Set

RATINGS, PAGE = sys.argv.pop(1), sys.argv.pop(1)
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
            "SEE ALSO"]
OPTION = re.compile(r"(?:^|[\s,\[])(--?[a-z][a-z_]*)")
# Names of one option that share an entry.
ALIASES = {frozenset({"-h", "--help"})}


def rendered() -> subprocess.CompletedProcess:
    environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    return subprocess.run(["man", "--warnings", "-l", PAGE], stdin=subprocess.DEVNULL, capture_output=True,
                          env=environment, timeout=60)


def section(text: str, name: str) -> List[str]:
    lines = text.split("\n")
    start = lines.index(name) + 1
    end = next((k for k in range(start, len(lines)) if re.match(r"^[A-Z]", lines[k])), len(lines))
    return lines[start:end]


def names(line: str) -> Set[str]:
    return set(OPTION.findall(line))


class ManualPage(unittest.TestCase):
    def test_man_reads_it_without_a_warning(self) -> None:
        shown = rendered()
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, b"")
        for line in shown.stdout.decode().split("\n"):
            self.assertLessEqual(len(line), 80, line)

    def test_the_sections_are_there_in_order(self) -> None:
        with open(PAGE) as page:
            headings = [line[4:].strip().strip('"') for line in page if line.startswith(".SH ")]
        self.assertEqual(headings, SECTIONS)
        see_also = " ".join(section(rendered().stdout.decode(), "SEE ALSO"))
        for page_name in ("synthbench-fleet(1)", "solvmat-d486(1)", "korv_1(1)", "flint_d387(1)"):
            self.assertIn(page_name, see_also)

    def test_each_option_of_the_help_has_one_entry_and_only_those(self) -> None:
        # An entry's tag is indented 7 columns, its text more.
        entries = [line[7:] for line in section(rendered().stdout.decode(), "OPTIONS")
                   if re.match(r"^ {7}-", line)]
        documented: List[str] = []
        for tag in entries:
            found = names(tag)
            self.assertTrue(len(found) == 1 or frozenset(found) in ALIASES, "one option an entry: " + tag)
            documented += sorted(found)
        self.assertEqual(len(documented), len(set(documented)), "an option with two entries: %s" % documented)
        help_text = subprocess.run([RATINGS, "--help"], capture_output=True, check=True, timeout=60).stdout.decode()
        listed: Set[str] = set()
        for line in help_text.split("\n"):
            if line.startswith("  -"):
                listed |= names(line)
        self.assertEqual(set(documented), listed)


if __name__ == "__main__":
    if shutil.which("man") is None:
        print("skipped: man (Debian: man-db) is not installed")
        sys.exit(77)
    unittest.main()
