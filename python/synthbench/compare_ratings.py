"""Compares the ratings of saved runs, workload by workload: one or several
`ratings` JSON files of a baseline (A) against one or several of a
contender (B).

Prints each workload's rating in the suite's units from both sides (a
single run's with its interval, several runs' median and spread), the ratio
of B to A (above 1: B is faster) and a verdict: faster, slower or no clear
difference.

A run's interval covers that run's own noise, not a change of the machine
between runs, which moved reruns outside it about half the time; so no
interval decides here. B differs from A when every run of B lies beyond
every run of A by more than a noise floor: the spreads between the runs of
each side (the fastest over the slowest) added, and at least 5% unless each
side has three runs or more (or one side ten), since runs of one build made
minutes apart on one machine differed by up to 4.6% (docs/comparing.md). `--tolerance PERCENT` sets that
least floor instead (default 5, or 0 when the runs measure their noise). The
smallest difference these runs let it tell is printed under the table.

A change of the machine moves every workload of a run alike, and most of
the noise between runs is such a change; so the rule is also applied to
each run's ratings set against each other. The largest group of more than
half the workloads whose ratios to each other did not move between the
sides by the rule, when no other group is as large, is the reference; a
workload outside it differs when its rating over the reference's geometric
mean, run by run, is beyond by the rule, with the same least floor. Its
verdict says "against the other workloads" and gives that figure's ratio.
This finds a change of one or two workloads that the machine's speed would
hide, never a change of every workload alike: the summary judges that. Runs
of the two sides made in turns (A1 B1 A2 B2 ...) put the machine's drift
into each side's spread instead of between the sides; for a smaller
difference use compare_builds.py, which interleaves.

Under the table, a summary over the workloads rated in every run: the
geometric mean of B's ratings over A's, judged by the same rule on each
run's geometric mean of them, with the range from B's slowest run over A's
fastest to B's fastest over A's slowest.

With one run a side, the runner's record of this machine's runs (see
machine_record; `--record FILE` names another, `--no-record` reads none)
gives the floor instead of the assumed 5% where it holds at least 10 runs
of each file's host, processor, build and setting: for each workload the
largest of their spreads over the last 20 of them, and not less than the
sides' own. The workloads set against each other keep the least floor,
or the largest spread over those runs of the figure they judge (two
workloads' ratio, or one's rating over the reference's geometric mean)
where larger.

Usage: compare_ratings.py [--tolerance PERCENT] [--record FILE | --no-record] [--fail-if-slower] [--markdown] A.json B.json
       compare_ratings.py [--tolerance PERCENT] [--fail-if-slower] [--markdown] A1.json A2.json ... -- B1.json B2.json ...
Exit status: 0 when compared (whatever the verdicts); 1 with --fail-if-slower
when B is slower than A by the rule for some workload; 2 for a file that is
not ratings JSON (or not a regular file), holds no workloads, shares none
with the other side or rates one in another unit, and for output that
cannot be written. A reader that quits ends it quietly, by SIGPIPE.
"""
import argparse
import fractions
import os
import re
import statistics
import sys
from typing import IO, Callable, List, Mapping, Optional, Sequence, Tuple

from . import cli, machine_record, ratings_file
from .verdicts import (Difference, Exact, against_each_other, across_runs, floor_text, geometric_mean, noise_floor,
                       overall_summary, runs_beyond, set_against_text, spread, Figure, SetAgainst)
from .text import figure, shown, write_table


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


# The least floor when the runs are too few to measure the noise between
# them: single runs of one build, made minutes apart, may lie about this far
# apart with nothing changed (docs/comparing.md has the measurements).
DEFAULT_TOLERANCE = 5.0


# Runs enough that their own spread stands for the machine's noise between
# runs: this many on each side, or ALONE_THAT_MEASURE on one. With two a
# side, runs of one build drawn alike would lie apart by more than their
# spreads in about 6% of workloads; with five against one, 3%.
SIDE_THAT_MEASURES = 3
ALONE_THAT_MEASURE = 10


def least_floor(a_runs: int, b_runs: int) -> Exact:
    """The floor's least, in per cent, when no tolerance is given: none when
    the runs measure the noise between them themselves."""
    if min(a_runs, b_runs) >= SIDE_THAT_MEASURES or max(a_runs, b_runs) >= ALONE_THAT_MEASURE:
        return 0
    return DEFAULT_TOLERANCE


def side_text(runs: Sequence[ratings_file.Workload]) -> str:
    if len(runs) == 1:
        return rating_text(runs[0])
    if any(w.error is not None or w.rating is None for w in runs):
        return "invalid" if any(w.error is not None for w in runs) else "-"
    ratings = [w.rated for w in runs]
    return "%s (%d runs, spread %s %%)" % (figure(statistics.median(ratings)), len(runs), floor_text(spread(ratings)))


def side_rating(runs: Sequence[ratings_file.Workload]) -> Optional[float]:
    if any(w.error is not None or w.rating is None for w in runs):
        return None
    return statistics.median(w.rated for w in runs)


def overall(a: Sequence[Sequence[ratings_file.Workload]], b: Sequence[Sequence[ratings_file.Workload]],
            least: Exact) -> str:
    """The summary over the workloads rated in every run: each run's
    geometric mean of them, judged by the rule of one workload; the
    interval runs from B's slowest over A's fastest to B's fastest over A's
    slowest run."""
    rated = [(x, y) for x, y in zip(a, b) if side_rating(x) is not None and side_rating(y) is not None]
    if not rated:
        return "no workload is rated in every run"
    means_a = [geometric_mean([x[run].rated for x, _ in rated]) for run in range(len(rated[0][0]))]
    means_b = [geometric_mean([y[run].rated for _, y in rated]) for run in range(len(rated[0][1]))]
    how, floor = runs_beyond(means_a, means_b, least)
    ratio = statistics.median(means_b) / statistics.median(means_a)
    return overall_summary("B", how, ratio, min(means_b) / max(means_a), max(means_b) / min(means_a), len(rated),
                           floor)


def set_against_each_other(shown: Mapping[str, Tuple[Sequence[ratings_file.Workload], Sequence[ratings_file.Workload]]],
                           least: Callable[[Figure], Exact]) -> Tuple[SetAgainst, Optional[fractions.Fraction]]:
    """against_each_other on the workloads rated in every run of both sides."""
    rated = [name for name, (a, b) in shown.items() if side_rating(a) is not None and side_rating(b) is not None]
    if not rated:
        return {}, None
    runs_a = [{name: shown[name][0][run].rated for name in rated} for run in range(len(shown[rated[0]][0]))]
    runs_b = [{name: shown[name][1][run].rated for name in rated} for run in range(len(shown[rated[0]][1]))]
    return against_each_other(runs_a, runs_b, least)


def measured_noise(files: Sequence[ratings_file.RatingsFile],
                   record: Sequence[machine_record.RecordedRun]) -> Optional[List[machine_record.MachineNoise]]:
    """Each file's machine noise from the record, or None unless every
    file's machine, build and setting has enough runs in it."""
    noises = [machine_record.noise_of(record, f) for f in files]
    return [n for n in noises if n is not None] if all(n is not None for n in noises) else None


def compare(firsts: Sequence[ratings_file.RatingsFile], seconds: Sequence[ratings_file.RatingsFile], out: IO[str],
            tolerance: Optional[Exact] = None, markdown: bool = False,
            record: Optional[Sequence[machine_record.RecordedRun]] = None) -> bool:
    """Writes the comparison of the runs of side A with those of side B to
    out, its table in Markdown if asked; returns whether B is slower than A
    by the rule for some workload. A tolerance of None is the rule's
    default; then a record of the machine's runs, where it holds enough like
    the files, gives the floor that would be assumed."""
    files = list(firsts) + list(seconds)
    # A file whose count of processes is unreadable is refused before any output.
    _ = [f.processes for f in files]
    common = [name for name in firsts[0].workloads if all(name in f.workloads for f in files)]
    if not common:
        raise ratings_file.RatingsFileError("%s share no workload" % " and ".join(f.path for f in files))
    ratings_file.check_units(files)
    least: Exact = tolerance if tolerance is not None else least_floor(len(firsts), len(seconds))
    assumed = tolerance is None and least > 0
    noises = measured_noise(files, record) if assumed and record is not None else None
    for letter, side in (("A", firsts), ("B", seconds)):
        for f in side:
            processes = ", %d processes" % f.processes if f.processes > 1 else ""
            item = "- " if markdown else ""
            out.write("%s%s: %s\n%s%s%s; kernel flags: %s\n"
                      % (item, letter, f.path, "  " if markdown else "   ", f.label(), processes, f.text("kernel_flags")))
    summed = ratings_file.summed_view(files)
    if summed:
        out.write("Every run ran copies: the ratings are the sums over all copies, the machine's throughput.\n")
    elif any(f.copies > 1 for f in files):
        out.write("The ratings of a run with copies are per copy, as a single-copy run's.\n")
    heading = "rating [95% interval within the run]"
    rows = [("workload", "unit", "A " + heading if len(firsts) == 1 else "A rating",
             "B " + heading if len(seconds) == 1 else "B rating", "B/A", "verdict")]

    def workload_floor(name: str) -> Exact:
        # The machine's measured spread stands for the assumed floor.
        if noises is None:
            return least
        return max(n.spreads.get(name, fractions.Fraction(least)) for n in noises)

    def figure_floor(figure: Figure) -> Exact:
        # The machine's recorded spread of the figure may raise the least
        # floor, never lower it: the range of 20 runs' ratios, far narrower
        # than their ratings', let pairs of one build's runs be called apart
        # (docs/comparing.md).
        spreads = [n.spread_of(figure) for n in noises] if noises is not None else []
        return max([fractions.Fraction(least)] + [spread for spread in spreads if spread is not None])

    slower = False
    floor = fractions.Fraction(least if noises is None else 0)
    pairs = []
    shown = {name: ([ratings_file.shown(f.workloads[name], summed) for f in firsts],
                    [ratings_file.shown(f.workloads[name], summed) for f in seconds]) for name in common}
    set_against, told_against = set_against_each_other(shown, figure_floor)
    for name in common:
        a, b = shown[name]
        unit = a[0].unit or b[0].unit or ""
        ratio = "-"
        ra, rb = side_rating(a), side_rating(b)
        workload_least = workload_floor(name)
        if ra and rb is not None:
            ratio = "%.3f" % (rb / ra)
            floor = max(floor, noise_floor([w.rated for w in a], [w.rated for w in b], workload_least))
        how, text = across_runs(a, b, workload_least)
        if how is Difference.NO_DIFFERENCE and name in set_against:
            how, against_floor, against_ratio = set_against[name]
            text = set_against_text(how, against_floor, against_ratio, max(len(a), len(b)))
        slower = slower or how is Difference.SLOWER
        rows.append((name, unit, side_text(a), side_text(b), ratio, text))
        pairs.append((a, b))
    out.write("\n")
    write_table(out, rows, markdown=markdown)
    if noises is not None:
        least_text = ", and by more than this machine's spread between its runs"
    else:
        least_text = ", and by more than %g%%" % least if least else ""
    out.write("\nRule: B differs from A when every run of B is beyond every run of A by more than the spreads "
              "between each side's runs added%s: in a workload's rating, or in its rating over the geometric mean "
              "of the workloads that did not move against each other, run by run, which cancels the machine's "
              "speed%s.\n" % (least_text, " (there by more than %g%%, or this machine's spread of that figure where "
                                         "larger)" % least if noises is not None else ""))
    against = ""
    if told_against is not None and told_against < floor and floor_text(told_against) != floor_text(floor):
        against = ", nor one workload's against the others below %s %%" % floor_text(told_against)
    if noises is not None:
        out.write("Differences below %s %% cannot be told apart on this machine (its last %d runs)%s; "
                  "use compare_builds.py.\n" % (floor_text(floor), min(n.runs for n in noises), against))
    elif assumed:
        out.write("Differences below %s %% cannot be told apart with these runs, by an assumed floor, not a record "
                  "of this machine's runs%s; use compare_builds.py.\n" % (floor_text(floor), against))
    else:
        out.write("Differences below %s %% cannot be told apart with these runs%s; use compare_builds.py.\n"
                  % (floor_text(floor), against))
    out.write("Summary: %s.\n" % overall([a for a, _ in pairs], [b for _, b in pairs], least))
    only = sorted(set().union(*(f.workloads for f in files)) - set(common))
    if only:
        out.write("\nIn some files only: %s\n" % ", ".join(only))
    return slower


def recorded_runs(path: Optional[str]) -> Optional[List[machine_record.RecordedRun]]:
    """The runs of the record named, refused as a file is; or of the
    runner's own, where a file that is not a record is passed over with a
    line that says so."""
    if path is not None:
        if not os.path.lexists(path):
            raise machine_record.RecordError("%s: no such record of runs" % path)
        return machine_record.read(path)
    default = machine_record.default_path(os.environ)
    if default is None:
        return None
    try:
        return machine_record.read(default)
    except machine_record.RecordError as e:
        sys.stderr.write("compare_ratings.py: %s; judged by the assumed floor\n" % shown(e))
        return None


def sides(files: Sequence[str]) -> Tuple[List[str], List[str]]:
    """The files of A and of B: two files, or the sides either side of --."""
    if "--" in files:
        i = list(files).index("--")
        return list(files[:i]), list(files[i + 1:])
    return list(files[:1]), list(files[1:])


def main(argv: Sequence[str]) -> int:
    parser = cli.ArgumentParser(description=__doc__.split("\n\n")[0],
                                epilog=re.sub(r"\nUsage: .*\n.*\n", "\n", __doc__.split("\n\n", 1)[1]))
    parser.formatter_class = argparse.RawDescriptionHelpFormatter
    parser.add_argument("files", nargs="+", metavar="FILE",
                        help="A.json B.json, or A's files, --, and B's files (ratings JSON)")
    parser.add_argument("--tolerance", type=cli.percentage, default=None, metavar="PERCENT",
                        help="the least difference, inclusive, that is still no difference (default: %g with one run "
                        "a side, 0 with several: then the runs' own spread)" % DEFAULT_TOLERANCE)
    parser.add_argument("--record", metavar="FILE", default=None,
                        help="the record of runs to take the machine's noise from (default: the runner's own, "
                        "$XDG_STATE_HOME/synthbench/runs.jsonl)")
    parser.add_argument("--no-record", action="store_true",
                        help="read no record of runs: a single run a side is judged by the assumed floor")
    parser.add_argument("--fail-if-slower", action="store_true",
                        help="exit with status 1 when B is slower than A by the rule for some workload")
    parser.add_argument("--markdown", action="store_true",
                        help="write the table in Markdown, the files as a list, to paste into an issue or a page")
    # "--" separates the sides, so it is kept for sides() rather than eaten.
    marked = ["\0--" if x == "--" else x for x in argv]
    args = parser.parse_args(marked)
    first, second = sides(["--" if x == "\0--" else x for x in args.files])
    if not first or not second or ("--" not in argv and len(args.files) != 2):
        parser.error("give two files, or A's files, --, and B's files")
    if args.record is not None and args.no_record:
        parser.error("give --record or --no-record, not both")
    read = ratings_file.read_all(first + second)
    record = None
    if args.tolerance is None and least_floor(len(first), len(second)) > 0 and not args.no_record:
        record = recorded_runs(args.record)
    slower = compare(read[:len(first)], read[len(first):], sys.stdout, args.tolerance, args.markdown, record)
    return 1 if args.fail_if_slower and slower else 0


def entry() -> None:
    sys.exit(cli.run_command("compare_ratings.py", main, sys.argv[1:]))
