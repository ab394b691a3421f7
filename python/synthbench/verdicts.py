"""The verdicts of the package, each an Enum, and the one rule for a tie:
what the runner says of a run's disturbance, how two runs or two builds
compare, and how a fleet node stands in its class."""
import enum
import fractions
import itertools
import math
import statistics
from typing import TYPE_CHECKING, Callable, Dict, Mapping, Optional, Sequence, Tuple, Union

if TYPE_CHECKING:
    from .ratings_file import Workload


class RunVerdict(enum.Enum):
    """The runner's verdict on a workload's run, as its JSON context says
    it ("verdict <workload>"): the rule is the runner's, not restated here."""
    STEADY = "steady"
    PARTLY_DISTURBED = "partly disturbed"
    NOT_TO_BE_QUOTED = "not to be quoted"  # disturbed throughout

    @classmethod
    def of_text(cls, text: object) -> Optional["RunVerdict"]:
        """The verdict the runner wrote, or None for a text it never writes."""
        for verdict in cls:
            if verdict.value == text:
                return verdict
        return None


class Difference(enum.Enum):
    """How B compares with A, for two runs (compare_ratings) and for two
    builds in turns (compare_builds)."""
    FASTER = "faster"
    SLOWER = "slower"
    NO_DIFFERENCE = "no difference"


class FleetVerdict(enum.Enum):
    """A fleet node's standing in its class, from the best to the worst;
    the value is what the report prints and the history stores."""
    OK = "OK"
    UNSTEADY = "UNSTEADY"
    SLOW = "SLOW"
    INVALID = "INVALID"
    MISSING = "MISSING"

    @property
    def severity(self) -> int:
        return list(FleetVerdict).index(self)


Exact = Union[int, float, fractions.Fraction]


def below(value: Exact, reference: Exact, share: Exact) -> bool:
    """Whether value lies below share times reference, in exact arithmetic
    (the figures as stored, the share as given): a value exactly at the
    bound is a tie and not below it, whichever way the division of a ratio
    would round."""
    return fractions.Fraction(value) < fractions.Fraction(reference) * fractions.Fraction(share)


# A verdict and the text that gives its reason.
Judged = Tuple[Difference, str]

# A figure of one run, from its ratings by workload.
Figure = Callable[[Mapping[str, float]], Exact]


def unjudged(a: "Workload", b: "Workload") -> Optional[str]:
    """The reason no interval can judge a pair, or None."""
    if a.error is not None or b.error is not None:
        return "invalid in %s" % " and ".join(n for n, w in (("A", a), ("B", b)) if w.error is not None)
    if a.rating is None or b.rating is None:
        return "no rating"
    return None


def within_tolerance(a: Exact, b: Exact, tolerance: Exact) -> bool:
    """Whether two ratings differ by the tolerance (a percentage) or less."""
    fast, slow = max(a, b), min(a, b)
    return not below(slow, fast, fractions.Fraction(100) / (100 + fractions.Fraction(tolerance)))


def runs_apart(a: "Workload", b: "Workload", tolerance: Exact) -> Judged:
    """Two figures with intervals, as the fleet's class medians of two runs:
    they differ when their intervals are apart and the ratio is beyond the
    tolerance."""
    text = unjudged(a, b)
    if text is not None:
        return Difference.NO_DIFFERENCE, text
    if a.low is None or a.high is None or b.low is None or b.high is None:
        return Difference.NO_DIFFERENCE, "no interval to judge by"
    assert a.rating is not None and b.rating is not None
    if b.low <= a.high and a.low <= b.high:
        return Difference.NO_DIFFERENCE, "no clear difference: intervals overlap"
    if within_tolerance(a.rating, b.rating, tolerance):
        return Difference.NO_DIFFERENCE, "no clear difference: apart, within %g%%" % tolerance
    if b.low > a.high:
        return Difference.FASTER, "B faster: intervals apart"
    return Difference.SLOWER, "A faster: intervals apart"


def spread(ratings: Sequence[Exact]) -> fractions.Fraction:
    """How far apart runs of one side lie: the fastest over the slowest, less
    1, in per cent, exactly; 0 for a single run."""
    return (fractions.Fraction(max(ratings)) / fractions.Fraction(min(ratings)) - 1) * 100


def noise_floor(a: Sequence[Exact], b: Sequence[Exact], least: Exact) -> fractions.Fraction:
    """The smallest difference two sides of runs can tell: the spreads
    between the runs of each side added, and at least least (a percentage:
    an assumed floor, or the spread of the machine's recorded runs).
    The larger spread alone would call runs of one build drawn alike apart
    in about 0.8% of workloads with three runs a side, the sum in 0.3%."""
    return max(fractions.Fraction(least), spread(a) + spread(b))


def across_runs(a: Sequence["Workload"], b: Sequence["Workload"], least: Exact) -> Judged:
    """Saved runs of two sides, one workload: B differs from A when every
    run of B lies beyond every run of A by more than the noise floor, so
    that no run's own interval decides and a side's between-run spread
    raises the bar."""
    for x, y in zip(a, b):
        text = unjudged(x, y)
        if text is not None:
            return Difference.NO_DIFFERENCE, text
    for w in list(a) + list(b):
        text = unjudged(w, w)
        if text is not None:
            return Difference.NO_DIFFERENCE, "%s in a run" % text
    how, floor = runs_beyond([w.rated for w in a], [w.rated for w in b], least)
    if how is Difference.NO_DIFFERENCE:
        return how, "no clear difference: within %s %%" % floor_text(floor)
    runs = "every run of B beyond every run of A" if len(a) > 1 or len(b) > 1 else "beyond"
    return how, "B %s: %s by more than %s %%" % (how.value, runs, floor_text(floor))


def runs_beyond(ra: Sequence[Exact], rb: Sequence[Exact], least: Exact) -> Tuple[Difference, fractions.Fraction]:
    """The rule of across_runs on the figures of each side's runs: the
    difference, and the noise floor it had to pass."""
    floor = noise_floor(ra, rb, least)
    if min(rb) > max(ra) and not within_tolerance(max(ra), min(rb), floor):
        return Difference.FASTER, floor
    if max(rb) < min(ra) and not within_tolerance(min(ra), max(rb), floor):
        return Difference.SLOWER, floor
    return Difference.NO_DIFFERENCE, floor


# Sets of workloads tried for the reference grow as 2 to this power.
MOST_SET_AGAINST = 12


# By workload, its difference, the floor it passed and B's median figure over A's.
SetAgainst = Dict[str, Tuple[Difference, fractions.Fraction, float]]


# A workload is set against the reference's geometric mean, which is
# computed in floating point: a difference this close to the floor (in per
# cent) is a tie, as it would be in exact arithmetic.
ROUNDING = fractions.Fraction(1, 10 ** 9)


def against_each_other(a: Sequence[Mapping[str, float]], b: Sequence[Mapping[str, float]],
                       least: Callable[[Figure], Exact]) -> Tuple[SetAgainst, Optional[fractions.Fraction]]:
    """The workloads that differ once each run's ratings are set against
    each other, which cancels the machine's speed in that run: the largest
    group of workloads whose ratios to each other did not change from A's
    runs to B's (by runs_beyond), when it is more than half of them and the
    only group so large, is the reference, and a workload outside it differs
    when its rating over the reference's geometric mean, run by run, does.
    a and b hold each run's ratings of the workloads rated in every run;
    least gives the least floor of a figure of a run's ratings. Returns the
    workloads that differ so, and the largest floor of two workloads'
    ratios: a workload that moved less than that against the others may not
    be told (None for fewer than three workloads)."""
    names = [name for name in a[0] if all(name in run for run in list(a) + list(b))]
    if not 3 <= len(names) <= MOST_SET_AGAINST:
        return {}, None

    def beyond(figure_of: Figure) -> Tuple[Difference, fractions.Fraction]:
        floor = fractions.Fraction(least(figure_of)) + ROUNDING
        how, floor = runs_beyond([figure_of(run) for run in a], [figure_of(run) for run in b], floor)
        return how, floor - ROUNDING

    # Quotients in exact arithmetic: one of two rates far apart would
    # overflow or vanish in floating point.
    def quotient(u: str, v: str) -> Figure:
        return lambda run: fractions.Fraction(run[u]) / fractions.Fraction(run[v])

    pairs = {(u, v): beyond(quotient(u, v)) for u, v in itertools.combinations(names, 2)}
    told = max(floor for _, floor in pairs.values())
    moved = {pair for pair, (how, _) in pairs.items() if how is not Difference.NO_DIFFERENCE}
    for size in range(len(names), len(names) // 2, -1):
        groups = [group for group in itertools.combinations(names, size)
                  if not any(pair in moved for pair in itertools.combinations(group, 2))]
        if groups:
            break
    else:
        return {}, told
    if len(groups) > 1:
        # Two groups as large: which of them moved is not told by the runs.
        return {}, told
    reference = groups[0]
    found: SetAgainst = {}
    for name in names:
        if name in reference:
            continue

        def figure(run: Mapping[str, float], name: str = name) -> fractions.Fraction:
            return fractions.Fraction(run[name]) / fractions.Fraction(geometric_mean([run[o] for o in reference]))

        how, floor = beyond(figure)
        if how is not Difference.NO_DIFFERENCE:
            ratio = statistics.median(figure(run) for run in b) / statistics.median(figure(run) for run in a)
            found[name] = (how, floor, float(ratio))
    return found, told


def set_against_text(how: Difference, floor: fractions.Fraction, ratio: float, runs: int) -> str:
    """The verdict of a workload told apart by against_each_other."""
    every = "every run " if runs > 1 else ""
    return "B %s against the other workloads (%.3f of A's): %sbeyond by more than %s %%" % (
        how.value, ratio, every, floor_text(floor))


def floor_text(floor: fractions.Fraction) -> str:
    return "%.2g" % float(floor) if floor < 10 else "%.3g" % float(floor)


# The least coverage of an interval that may call two builds apart.
COVERAGE = 0.95


def builds_apart(ratio: float, low: float, high: float, coverage: float = COVERAGE) -> Judged:
    """Two builds rated in turns: the contender differs when the interval
    of the median of the rounds' ratios lies wholly above or below 1."""
    # An interval of fewer rounds than 95% needs says too little to call
    # even identical builds apart.
    if coverage < COVERAGE:
        return Difference.NO_DIFFERENCE, "too few rounds to tell"
    if low > 1:
        return Difference.FASTER, "faster by %.1f %%" % ((ratio - 1) * 100)
    if high < 1:
        return Difference.SLOWER, "slower by %.1f %%" % ((1 - ratio) * 100)
    return Difference.NO_DIFFERENCE, "no clear difference"


def geometric_mean(values: Sequence[float]) -> float:
    return math.exp(statistics.fmean(math.log(v) for v in values))


def workloads_summary(letter: str, parts: Sequence[Tuple[str, str]], count: int, elsewhere: str) -> str:
    """"B is 29.4 % slower in dense_solve/double, no clear difference
    elsewhere": parts are (difference, workload) of those that differ,
    among count."""
    said = ", ".join("%s in %s" % part for part in parts)
    if not parts:
        return "%s: %s in every workload" % (letter, elsewhere)
    if len(parts) == count:
        return "%s is %s" % (letter, said)
    return "%s is %s, %s elsewhere" % (letter, said, elsewhere)


NUMBER_WORDS = ("no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten")


def workloads_text(count: int) -> str:
    """"the five workloads", "the one workload", "the 12 workloads"."""
    number = NUMBER_WORDS[count] if count < len(NUMBER_WORDS) else "%d" % count
    return "the %s workload%s" % (number, "" if count == 1 else "s")


def overall_summary(letter: str, how: Difference, ratio: float, low: float, high: float, count: int,
                    floor: fractions.Fraction) -> str:
    """One sentence on the geometric mean over count workloads of B's
    ratings over A's, ratio, with the interval [low, high] and the noise
    floor (per cent) that the difference how was judged on: "B is 3.2 % ±
    0.8 % faster over the five workloads", the ± the interval's farther end
    (none when it is a point), or "B: no clear difference over the five
    workloads" with the figures."""
    over = workloads_text(count)
    if how is Difference.NO_DIFFERENCE:
        interval = " [%.3f, %.3f]" % (low, high) if "%.3f" % low != "%.3f" % high else ""
        return "%s: no clear difference over %s (geometric mean of %s/A %.3f%s, within %s %%)" % (
            letter, over, letter, ratio, interval, floor_text(floor))
    change = (ratio - 1 if how is Difference.FASTER else 1 - ratio) * 100
    margin = max(ratio - low, high - ratio) * 100
    plus_minus = " ± %.1f %%" % margin if round(margin, 1) > 0 else ""
    return "%s is %.1f %%%s %s over %s" % (letter, change, plus_minus, how.value, over)
