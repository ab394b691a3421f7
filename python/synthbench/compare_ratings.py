"""Compares the ratings of two `ratings` JSON files, workload by workload.

Prints each workload's rating in the suite's units with its 95% interval
from both files, the ratio of the second (B) to the first (A) (above 1: B
is faster) and a verdict: faster, slower or no clear difference, by the
rule that a line under the table names.

A run of several worker processes (context `processes` above 1) builds its
interval to hold the rating of another run of the same build on the same
machine. When A is such a run, B differs from A when B's rating lies
outside A's interval and, when B is such a run too, A's rating lies outside
B's. The second test makes the verdict the same whichever file comes first,
and keeps false alarms down: each interval misses another run's rating one
time in twenty, so five workloads judged by A's interval alone would show a
difference between two runs of one build in about one comparison of five.
It costs a difference that B's interval, when wider, hides. The interval of
a run of one process covers only that run's own noise and says nothing of
another run, so B's is not used then.

When A is a run of one process (a runner before processes, or `processes`
1), the old rule stays: the two differ only when their intervals are apart
and the ratio differs from 1 by more than a tolerance, 5% by default, since
two runs of one build, made one after the other, still differ by a few per
cent. `--tolerance PERCENT` asks of either rule that the ratio differ from 1
by more than PERCENT (default 0 for A of several processes, 5 for one).

Usage: compare_ratings.py [--tolerance PERCENT] [--fail-if-slower] BASELINE.json CONTENDER.json
Exit status: 0 when compared (whatever the verdicts); 1 with --fail-if-slower
when B is slower than A by the rule for some workload; 2 for a file that is
not ratings JSON (or not a regular file), holds no workloads, shares none
with the other or rates one in another unit, and for output that cannot be
written. A reader that quits ends it quietly, by SIGPIPE.
"""
import argparse
import json
import re
import sys
from typing import IO, List, Optional, Sequence

from . import cli, ratings_file
from .verdicts import Difference, Exact, run_predicted, runs_apart
from .text import figure


def rating_text(workload: ratings_file.Workload) -> str:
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


def rule_lines(first: ratings_file.RatingsFile, second: ratings_file.RatingsFile, tolerance: Exact) -> List[str]:
    """The rule used, in one line, and notes on the intervals of runs of one
    process."""
    beyond = ", and B/A differs from 1 by more than %g%%" % tolerance if tolerance else ""
    if first.processes > 1:
        lines = ["Rule: B differs from A when B's rating is outside A's interval, which holds another run's rating"
                 + (", and A's is outside B's" if second.processes > 1 else "") + beyond + "."]
        if second.processes == 1:
            lines.append("Note: B ran one process: an interval of such a run covers only its own noise, "
                         "not another run's, so A's interval alone judges.")
        return lines
    return ["Rule: A and B differ when their intervals are apart and B/A differs from 1 by more than %g%%."
            % tolerance,
            "Note: %s ran one process: an interval of such a run covers only its own noise, not another run's, "
            "hence the tolerance." % ("A and B" if second.processes == 1 else "A")]


def compare(first: ratings_file.RatingsFile, second: ratings_file.RatingsFile, out: IO[str],
            tolerance: Optional[Exact] = None) -> bool:
    """Writes the comparison to out; returns whether B is slower than A by
    the rule for some workload. A tolerance of None is the rule's default."""
    # A file whose count of processes is unreadable is refused before any output.
    _ = first.processes, second.processes
    common = [name for name in first.workloads if name in second.workloads]
    if not common:
        raise ratings_file.RatingsFileError("%s and %s share no workload" % (first.path, second.path))
    ratings_file.check_units([first, second])
    predicted = first.processes > 1
    if tolerance is None:
        tolerance = 0 if predicted else DEFAULT_TOLERANCE
    for letter, f in (("A", first), ("B", second)):
        processes = ", %d processes" % f.processes if f.processes > 1 else ""
        out.write("%s: %s\n   %s%s; kernel flags: %s\n"
                  % (letter, f.path, f.label(), processes, f.text("kernel_flags")))
    summed = ratings_file.summed_view([first, second])
    if summed:
        out.write("Both ran copies: the ratings are the sums over all copies, the machine's throughput.\n")
    elif first.copies > 1 or second.copies > 1:
        out.write("The ratings of a run with copies are per copy, as a single-copy run's.\n")
    rows = [("workload", "unit", "A rating [95% interval]", "B rating [95% interval]", "B/A", "verdict")]
    slower = False
    for name in common:
        a = ratings_file.shown(first.workloads[name], summed)
        b = ratings_file.shown(second.workloads[name], summed)
        unit = a.unit or b.unit or ""
        ratio = "-"
        if a.error is None and b.error is None and a.rating and b.rating is not None:
            ratio = "%.3f" % (b.rating / a.rating)
        if predicted:
            how, text = run_predicted(a, b, tolerance, second.processes > 1)
        else:
            how, text = runs_apart(a, b, tolerance)
        slower = slower or how is Difference.SLOWER
        rows.append((name, unit, rating_text(a), rating_text(b), ratio, text))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]) - 1)]
    out.write("\n")
    for row in rows:
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [row[i].rjust(widths[i]) for i in range(2, len(widths))]
        out.write("  ".join(cells + [row[-1]]).rstrip() + "\n")
    out.write("\n" + "".join(line + "\n" for line in rule_lines(first, second, tolerance)))
    only = sorted(set(first.workloads) ^ set(second.workloads))
    if only:
        out.write("\nIn one file only: %s\n" % ", ".join(only))
    return slower


def main(argv: Sequence[str]) -> int:
    parser = cli.ArgumentParser(description=__doc__.split("\n\n")[0],
                                         epilog=re.sub(r"\nUsage: .*\n", "\n", __doc__.split("\n\n", 1)[1]))
    parser.formatter_class = argparse.RawDescriptionHelpFormatter
    parser.add_argument("baseline", help="the first ratings JSON file (A)")
    parser.add_argument("contender", help="the second ratings JSON file (B)")
    parser.add_argument("--tolerance", type=cli.percentage, default=None, metavar="PERCENT",
                        help="a difference up to this, inclusive, is no difference (default: 0 when A ran several "
                        "processes, %g when it ran one)" % DEFAULT_TOLERANCE)
    parser.add_argument("--fail-if-slower", action="store_true",
                        help="exit with status 1 when B is slower than A by the rule for some workload")
    args = parser.parse_args(argv)
    first, second = ratings_file.read_all([args.baseline, args.contender])
    slower = compare(first, second, sys.stdout, args.tolerance)
    return 1 if args.fail_if_slower and slower else 0


def entry() -> None:
    sys.exit(cli.run_command("compare_ratings.py", main, sys.argv[1:]))
