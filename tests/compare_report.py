#!/usr/bin/env python3
"""Compares a report with its golden copy, line by line.

A golden line that starts with '~' is a regular expression that the whole
report line must match (a clock- or address-dependent line); one that starts
with '?' is a regular expression for a line that may be absent. Every other
golden line must equal its report line byte for byte.

Usage: compare_report.py <golden> [<report>]   (the report defaults to stdin)
Prints "same bytes", or the first line that differs, and exits 0 or 1.
"""
import re
import sys


def split_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def first_difference(golden, report):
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


def main():
    with open(sys.argv[1], "rb") as f:
        golden = split_lines(f.read())
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as f:
            report = f.read()
    else:
        report = sys.stdin.buffer.read()
    difference = first_difference(golden, split_lines(report))
    print(difference or "same bytes")
    return 1 if difference else 0


if __name__ == "__main__":
    sys.exit(main())
