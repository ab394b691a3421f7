"""Compares a report of one of the nine programs with its golden copy, line
by line, and prints "same bytes" or the first line that differs; exits 0 when
they match and 1 when they do not.

A golden line that starts with '~' is a regular expression that the whole
report line must match (a clock- or address-dependent line); one that starts
with '?' is a regular expression for a line that may be absent. Every other
golden line must equal its report line byte for byte.
"""
import argparse
import re
import sys
from typing import List, Optional, Sequence


def split_lines(data: bytes) -> List[bytes]:
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def first_difference(golden: List[bytes], report: List[bytes]) -> Optional[str]:
    """The first difference of report from golden (lists of lines), or None."""
    r = 0
    for g in golden:
        kind, pattern = g[:1], g[1:]
        line = report[r] if r < len(report) else None
        if kind == b"?":
            if line is not None and re.fullmatch(pattern, line):
                r += 1
            continue
        if line is None:
            return "line %d missing: %r" % (r + 1, g.decode("latin-1"))
        same = re.fullmatch(pattern, line) if kind == b"~" else line == g
        if not same:
            return "line %d: %r" % (r + 1, line.decode("latin-1"))
        r += 1
    if r < len(report):
        return "line %d extra: %r" % (r + 1, report[r].decode("latin-1"))
    return None


def difference_from_golden(golden_path: str, report: bytes) -> Optional[str]:
    """The first difference of the report (bytes) from the golden copy in a
    file, or None; a report that does not end its last line differs."""
    with open(golden_path, "rb") as f:
        golden = split_lines(f.read())
    if report and not report.endswith(b"\n"):
        return "the report does not end in a line feed"
    return first_difference(golden, split_lines(report))


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog="Example: solvmat-d486 | compare_report.py "
                                            "/usr/share/doc/synthbench/golden/solvmat-d486.txt")
    parser.add_argument("golden", help="the golden copy (share/doc/synthbench/golden/<program>.txt)")
    parser.add_argument("report", nargs="?", help="the report to check (default: standard input)")
    args = parser.parse_args(argv)
    try:
        if args.report:
            with open(args.report, "rb") as f:
                report = f.read()
        else:
            report = sys.stdin.buffer.read()
        difference = difference_from_golden(args.golden, report)
    except OSError as error:
        parser.exit(2, "compare_report.py: %s\n" % error)
    print(difference or "same bytes")
    return 1 if difference else 0


def entry() -> None:
    sys.exit(main())
