#!/usr/bin/env python3
"""Compares the ratings of two `ratings` JSON files, workload by workload.

Prints each workload's rating in the suite's units with its 95% interval
from both files, the ratio of the second to the first (above 1: the second
is faster) and a verdict. One is faster only when the two intervals are
apart and the ratio differs from 1 by more than the tolerance: an interval
covers the noise within one run, and two runs of one build, made one after
the other, still differ by a few per cent.

Usage: compare_ratings.py [--tolerance PERCENT] BASELINE.json CONTENDER.json
Exit status: 0 when compared (whatever the verdicts), 2 for a file that is
not ratings JSON (or not a regular file), holds no workloads, shares none
with the other or rates one in another unit, and for output that cannot be
written. A reader that quits ends it quietly, by SIGPIPE.
"""
import argparse
import decimal
import fractions
import sys

import ratings_json


def figure(value):
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.4g" % value


def rating_text(workload):
    if workload.error is not None:
        return "invalid"
    if workload.rating is None:
        return "-"
    text = figure(workload.rating)
    if workload.has_interval:
        text += " [%s, %s]" % (figure(workload.low), figure(workload.high))
    elif workload.source == "median":
        text += " (median)"
    elif workload.source == "repetition":
        text += " (one repetition)"
    return text


# Five default runs of one build, one after the other on a shared 15-core
# machine, differed by up to 4.6%, mostly with their intervals apart.
DEFAULT_TOLERANCE = 5.0


def percentage(text):
    """A tolerance as given, exactly: "5" is 5/100, not the nearest double."""
    try:
        number = decimal.Decimal(text.strip())
    except decimal.InvalidOperation:
        number = None
    # An exponent far out would take for ever to make exact.
    if number is None or not number.is_finite() or not (number.is_zero() or -40 < number.adjusted() < 40):
        raise argparse.ArgumentTypeError("not a finite percentage: %r" % text)
    value = fractions.Fraction(number)
    if value < 0:
        raise argparse.ArgumentTypeError("must be a percentage of 0 or more, not %s" % text)
    return value


def verdict(a, b, tolerance):
    if a.error is not None or b.error is not None:
        return "invalid in %s" % " and ".join(n for n, w in (("A", a), ("B", b)) if w.error is not None)
    if a.rating is None or b.rating is None:
        return "no rating"
    if not (a.has_interval and b.has_interval):
        return "no interval to judge by"
    if b.low <= a.high and a.low <= b.high:
        return "no clear difference: intervals overlap"
    faster = "B" if b.low > a.high else "A"
    # In exact arithmetic: a ratio exactly at the tolerance is within it.
    fast, slow = (fractions.Fraction(r) for r in (max(a.rating, b.rating), min(a.rating, b.rating)))
    if fast * 100 <= slow * (100 + fractions.Fraction(tolerance)):
        return "no clear difference: apart, within %g%%" % tolerance
    return "%s faster: intervals apart" % faster


def compare(first, second, out, tolerance=DEFAULT_TOLERANCE):
    common = [name for name in first.workloads if name in second.workloads]
    if not common:
        raise ratings_json.RatingsFileError("%s and %s share no workload" % (first.path, second.path))
    ratings_json.check_units([first, second])
    for letter, f in (("A", first), ("B", second)):
        out.write("%s: %s\n   %s; kernel flags: %s\n" % (letter, f.path, f.label(), f.text("kernel_flags")))
    summed = ratings_json.summed_view([first, second])
    if summed:
        out.write("Both ran copies: the ratings are the sums over all copies, the machine's throughput.\n")
    elif first.copies > 1 or second.copies > 1:
        out.write("The ratings of a run with copies are per copy, as a single-copy run's.\n")
    rows = [("workload", "unit", "A rating [95% interval]", "B rating [95% interval]", "B/A", "verdict")]
    for name in common:
        a = ratings_json.shown(first.workloads[name], summed)
        b = ratings_json.shown(second.workloads[name], summed)
        unit = ratings_json.UNIT_LABELS.get(a.unit or b.unit, a.unit or b.unit or "")
        ratio = "-"
        if a.error is None and b.error is None and a.rating and b.rating is not None:
            ratio = "%.3f" % (b.rating / a.rating)
        rows.append((name, unit, rating_text(a), rating_text(b), ratio, verdict(a, b, tolerance)))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]) - 1)]
    out.write("\n")
    for row in rows:
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [row[i].rjust(widths[i]) for i in range(2, len(widths))]
        out.write("  ".join(cells + [row[-1]]).rstrip() + "\n")
    only = sorted(set(first.workloads) ^ set(second.workloads))
    if only:
        out.write("\nIn one file only: %s\n" % ", ".join(only))


def main(argv):
    parser = ratings_json.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("baseline", help="the first ratings JSON file (A)")
    parser.add_argument("contender", help="the second ratings JSON file (B)")
    parser.add_argument("--tolerance", type=percentage, default=percentage(str(DEFAULT_TOLERANCE)),
                        metavar="PERCENT", help="a difference of apart intervals up to this, inclusive, is no "
                        "difference (default: %g)" % DEFAULT_TOLERANCE)
    args = parser.parse_args(argv)
    first, second = ratings_json.read_all([args.baseline, args.contender])
    compare(first, second, sys.stdout, args.tolerance)
    return 0


if __name__ == "__main__":
    sys.exit(ratings_json.run_command("compare_ratings.py", main, sys.argv[1:]))
