#!/usr/bin/env python3
"""The link checker on small trees: each case is a README and the problems
the checker must report of it, none where a link is good."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

PAGE = """# A page

## Build `cmake` options: kept, or refused!

## Cross-builds

## Twice

## Twice

```
[in a fence](missing.md)
## Fenced heading
```
"""

# (name, README text, problems expected)
CASES = [
    ("a page and its headings", "[p](docs/page.md) [h](docs/page.md#build-cmake-options-kept-or-refused)", []),
    ("a repeated heading", "[one](docs/page.md#twice) [two](docs/page.md#twice-1)", []),
    ("a hyphen kept", "[p](docs/page.md#cross-builds)", []),
    ("a link with a title", '[p](docs/nothing.md "the page")', ['README.md:1: docs/nothing.md: no such file']),
    ("a link over two lines", "[the\npage](docs/nothing.md)", ["README.md:1: docs/nothing.md: no such file"]),
    ("no such file", "text\n\n[p](docs/nothing.md)", ["README.md:3: docs/nothing.md: no such file"]),
    ("no such heading", "[p](docs/page.md#kept)", ["README.md:1: docs/page.md#kept: no heading #kept"]),
    ("a heading in a fence", "[p](docs/page.md#fenced-heading)",
     ["README.md:1: docs/page.md#fenced-heading: no heading #fenced-heading"]),
    ("a third repeat", "[p](docs/page.md#twice-2)", ["README.md:1: docs/page.md#twice-2: no heading #twice-2"]),
    ("an absolute link", "[x](https://example.org/)", ["README.md:1: https://example.org/: not a relative link"]),
    ("a file not installed", "[l](LICENSE)", ["README.md:1: LICENSE: not installed with the README"]),
    ("links in code", "`[p](docs/nothing.md)`\n```\n[p](docs/nothing.md)\n```", []),
    ("a fence with a stray backtick", "```\necho a`b\n[p](docs/nothing.md)\n```", []),
]


def tree(root, readme):
    os.makedirs(os.path.join(root, "docs"))
    for name, text in (("README.md", readme), ("docs/page.md", PAGE), ("LICENSE", "MIT\n")):
        with open(os.path.join(root, name), "w", encoding="utf-8") as file:
            file.write(text)


def run(*argv):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = check_links.main(["check_links.py", *argv])
    return status, out.getvalue().splitlines()[:-1]


class CheckLinks(unittest.TestCase):
    def test_each_case_reports_its_problems(self):
        for name, readme, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree(root, readme)
                status, problems = run(root)
                self.assertEqual(problems, expected)
                self.assertEqual(status, 1 if expected else 0)

    def test_an_installed_tree_needs_every_page(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as doc:
            tree(root, "[p](docs/page.md#twice)")
            tree(os.path.join(doc, "installed"), "[p](docs/page.md#twice)")
            installed = os.path.join(doc, "installed")
            self.assertEqual(run(root, installed), (0, []))
            os.remove(os.path.join(installed, "docs", "page.md"))
            status, problems = run(root, installed)
            self.assertEqual(status, 1)
            self.assertEqual(problems, ["README.md:1: docs/page.md#twice: no such file",
                                        f"{installed}: docs/page.md is not installed"])


if __name__ == "__main__":
    unittest.main()
