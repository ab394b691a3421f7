"""The verdicts of a fleet run.

Nodes are compared only within a hardware class: the same processor,
number of CPUs, copies and runner version (and a Slurm feature when one is
given). Per workload, the class median M of the nodes' ratings and the
median absolute deviation MAD about it describe the class. A node's
workload is

  SLOW      when the whole interval of its rating lies below M, its ratio to
            M is below 1 - tolerance, and its robust z-score
            (rating - M) / (1.4826 MAD) is below -z; the MAD of a node's
            z-score is that of the other nodes about M, so that a slow node
            of a small class does not widen its own yardstick, and it is
            floored at a share of M, so that a fleet whose nodes agree
            closely does not turn their noise into verdicts;
  UNSTEADY  when its interval is much wider than the class's (relative to
            the rating, more than a factor times the class median width and
            more than a floor) or the runner found the run disturbed
            throughout;
  INVALID   when the runner found the workload's result wrong;
  MISSING   when the node has no result for it.

A node's verdict is its worst workload's; a node with no results at all is
MISSING with the reason that is known (Slurm's state and reason, the step's
exit status, a file that could not be read).

A class of fewer than MIN_CLASS nodes has no median of its own worth the
name (a node rated alone is its own median): it is judged against a
baseline, the expected rating of a references file or the class's median
in its recent healthy runs, with that baseline's spread as the MAD. A class
large enough is judged by its own median, and its median against the
baseline tells a fleet-wide regression.
"""
import bisect
import fractions
import statistics
from typing import Any, Dict, List, Optional, Tuple

from ..verdicts import FleetVerdict, below

OK, UNSTEADY, SLOW = FleetVerdict.OK, FleetVerdict.UNSTEADY, FleetVerdict.SLOW
INVALID, MISSING = FleetVerdict.INVALID, FleetVerdict.MISSING

# A node's class: processor, CPUs, runner version, copies (and a Slurm feature).
Klass = Tuple[Any, ...]
# {class: {workload: its statistics}}
Stats = Dict[Klass, Dict[str, "ClassStatistics"]]

# The scale that makes a MAD estimate the standard deviation of a normal
# distribution.
MAD_SCALE = 1.4826
# The fewest nodes whose own median judges them.
MIN_CLASS = 3


class Settings:
    def __init__(self, tolerance: fractions.Fraction = fractions.Fraction(5, 100), z: float = 3.0, mad_floor: float = 0.01,
                 width_factor: float = 3.0, width_floor: float = 0.02) -> None:
        self.tolerance = tolerance  # a share of M, exact as given
        self.z = z
        self.mad_floor = mad_floor  # a share of M
        self.width_factor = width_factor
        self.width_floor = width_floor  # a relative width


class Figure:
    """One node's rating of one workload, in the suite's units."""

    def __init__(self, rating: Optional[float] = None, low: Optional[float] = None, high: Optional[float] = None,
                 error: Optional[str] = None, disturbed_throughout: bool = False) -> None:
        self.rating = rating
        self.low = rating if low is None else low
        self.high = rating if high is None else high
        self.error = error
        self.disturbed_throughout = disturbed_throughout

    @property
    def width(self) -> float:
        if not self.rating or self.low is None or self.high is None:
            return 0.0
        return (self.high - self.low) / self.rating


class Node:
    """A node of the fleet: its class, and its figures by workload, or the
    reason it has none."""

    def __init__(self, name: str, klass: Optional[Klass] = None, figures: Optional[Dict[str, Figure]] = None,
                 missing: Optional[str] = None) -> None:
        self.name = name
        self.klass = klass
        self.figures = figures or {}
        self.missing = missing  # the reason there are no figures
        self.units: Dict[str, str] = {}  # the runner's unit label of each workload


class WorkloadVerdict:
    def __init__(self, verdict: FleetVerdict, ratio: Optional[float] = None, z: Optional[float] = None,
                 reason: str = "") -> None:
        self.verdict = verdict
        self.ratio = ratio
        self.z = z
        self.reason = reason


class NodeVerdict:
    def __init__(self, node: Node, verdict: FleetVerdict, workloads: Dict[str, WorkloadVerdict], reason: str = "") -> None:
        self.node = node
        self.verdict = verdict
        self.workloads = workloads  # by name
        self.reason = reason

    def worst_ratio(self) -> Optional[float]:
        ratios = [w.ratio for w in self.workloads.values() if w.ratio is not None]
        return min(ratios) if ratios else None


class Baseline:
    """What a class is expected to rate in a workload: a median and the
    spread of a node about it, and where they come from."""

    def __init__(self, median: float, mad: float, source: str) -> None:
        self.median = median
        self.mad = mad
        self.source = source


# {class: {workload: its baseline}}
Baselines = Dict[Klass, Dict[str, Baseline]]


class ClassStatistics:
    def __init__(self, median: float, mad: float, floored_mad: float, median_width: float, count: int,
                 deviations: List[float], mad_floor: float, against: Optional[Baseline] = None,
                 own_median: Optional[float] = None) -> None:
        self.median = median
        self.mad = mad
        self.floored_mad = floored_mad
        self.median_width = median_width
        self.count = count
        self.deviations = deviations  # of every node's rating from the median, sorted
        self.mad_floor = mad_floor  # in the suite's units
        self.against = against  # the baseline that stands for the class's median, if any
        self.own_median = median if own_median is None else own_median

    def mad_of_others(self, rating: float) -> float:
        """The floored MAD about M of the class without one node of this
        rating: the MAD of four nodes is the mean of the two middle
        deviations, into which a slow node's own pushes a larger one."""
        if self.against is not None:
            return self.floored_mad
        deviations = self.deviations
        own = bisect.bisect_left(deviations, abs(rating - self.median))
        if len(deviations) < 2 or own == len(deviations) or deviations[own] != abs(rating - self.median):
            return max(statistics.median(deviations), self.mad_floor)

        def without_own(k: int) -> float:
            return deviations[k] if k < own else deviations[k + 1]
        half, odd = divmod(len(deviations) - 1, 2)
        mad = without_own(half) if odd else (without_own(half - 1) + without_own(half)) / 2
        return max(mad, self.mad_floor)


def class_statistics(figures: List[Figure], settings: Settings, baseline: Optional[Baseline] = None) -> ClassStatistics:
    # Only figures with a rating are a class's.
    ratings = [f.rating for f in figures if f.rating is not None]
    median = statistics.median(ratings)
    width = statistics.median(f.width for f in figures)
    if baseline is not None and len(ratings) < MIN_CLASS:
        floor = settings.mad_floor * baseline.median
        return ClassStatistics(baseline.median, baseline.mad, max(baseline.mad, floor), width, len(ratings),
                               [], floor, baseline, median)
    deviations = sorted(abs(r - median) for r in ratings)
    mad = statistics.median(deviations)
    floor = settings.mad_floor * median
    return ClassStatistics(median, mad, max(mad, floor), width, len(ratings), deviations, floor)


def judge_workload(figure: Optional[Figure], stats: Optional[ClassStatistics], settings: Settings) -> WorkloadVerdict:
    """The verdict of a figure that is one of those of the class's
    statistics."""
    if figure is None:
        return WorkloadVerdict(MISSING, reason="no result")
    if figure.error is not None:
        return WorkloadVerdict(INVALID, reason=figure.error)
    if figure.rating is None or stats is None:
        return WorkloadVerdict(MISSING, reason="no rating")
    ratio = figure.rating / stats.median
    z = (figure.rating - stats.median) / (MAD_SCALE * stats.mad_of_others(figure.rating))
    if figure.high is not None and figure.high < stats.median and below(figure.rating, stats.median, 1 - settings.tolerance) and z < -settings.z:
        return WorkloadVerdict(SLOW, ratio, z, "%.3f of %s" % (ratio, "the class median" if stats.against is None
                                                              else stats.against.source))
    if figure.width > max(settings.width_factor * stats.median_width, settings.width_floor):
        return WorkloadVerdict(UNSTEADY, ratio, z, "interval %.1f%% wide, the class's %.1f%%"
                               % (100 * figure.width, 100 * stats.median_width))
    if figure.disturbed_throughout:
        return WorkloadVerdict(UNSTEADY, ratio, z, "disturbed throughout the run")
    return WorkloadVerdict(OK, ratio, z)


def classes(nodes: List[Node]) -> Dict[Klass, List[Node]]:
    grouped: Dict[Klass, List[Node]] = {}
    for node in nodes:
        if node.missing is None and node.klass is not None:
            grouped.setdefault(node.klass, []).append(node)
    return grouped


def statistics_by_class(nodes: List[Node], settings: Settings, baselines: Optional[Baselines] = None) -> Stats:
    """{class: {workload: ClassStatistics}} over the valid figures; a class
    too small for its own median takes its baseline's, where there is one."""
    result: Stats = {}
    baselines = baselines or {}
    for klass, members in classes(nodes).items():
        names = []
        for node in members:
            names += [n for n in node.figures if n not in names]
        result[klass] = {}
        for name in names:
            valid = [n.figures[name] for n in members
                     if name in n.figures and n.figures[name].error is None and n.figures[name].rating]
            if valid:
                result[klass][name] = class_statistics(valid, settings, baselines.get(klass, {}).get(name))
    return result


def judge(nodes: List[Node], settings: Optional[Settings] = None, baselines: Optional[Baselines] = None
          ) -> Tuple[List[NodeVerdict], Stats]:
    """The verdict of every node, and the statistics of every class."""
    settings = settings or Settings()
    stats = statistics_by_class(nodes, settings, baselines)
    verdicts = []
    for node in nodes:
        if node.missing is not None or node.klass is None:
            verdicts.append(NodeVerdict(node, MISSING, {}, node.missing or "no class"))
            continue
        workloads = {}
        for name in stats[node.klass]:
            workloads[name] = judge_workload(node.figures.get(name), stats[node.klass][name], settings)
        for name, figure in node.figures.items():
            if name not in workloads:
                workloads[name] = judge_workload(figure, None, settings)
        worst = max(workloads.values(), key=lambda w: w.verdict.severity, default=None)
        if worst is None:
            verdicts.append(NodeVerdict(node, MISSING, {}, "no workload"))
        else:
            reason = "; ".join("%s: %s" % (n, w.reason) for n, w in workloads.items()
                               if w.verdict == worst.verdict and w.reason)
            small = [s for s in stats[node.klass].values() if s.count < MIN_CLASS]
            if small and worst.verdict == OK:
                against = {s.against.source for s in small if s.against is not None}
                reason = ("a class of %d, judged against %s" % (small[0].count, ", ".join(sorted(against)))
                          if against else "a class of %d judged by its own median: no history or references"
                          % small[0].count)
            verdicts.append(NodeVerdict(node, worst.verdict, workloads, reason))
    return verdicts, stats


class Regression:
    """A class whose median fell below its baseline by more than the
    tolerance: the whole class slower, which no node's verdict shows."""

    def __init__(self, klass: Klass, workload: str, ratio: float, baseline: Baseline) -> None:
        self.klass = klass
        self.workload = workload
        self.ratio = ratio
        self.baseline = baseline


def regressions(nodes: List[Node], baselines: Baselines, settings: Optional[Settings] = None) -> List[Regression]:
    """The classes of MIN_CLASS nodes or more whose own median lies below
    their baseline by more than the tolerance (a class too small is judged
    against the baseline node by node)."""
    settings = settings or Settings()
    found = []
    stats = statistics_by_class(nodes, settings)
    for klass, by_workload in sorted(stats.items(), key=lambda item: str(item[0])):
        for name, s in by_workload.items():
            baseline = baselines.get(klass, {}).get(name)
            if baseline is not None and s.count >= MIN_CLASS and below(s.median, baseline.median, 1 - settings.tolerance):
                found.append(Regression(klass, name, s.median / baseline.median, baseline))
    return found


def totals(verdicts: List[NodeVerdict]) -> Dict[str, int]:
    counts = {v.value: 0 for v in FleetVerdict}
    for v in verdicts:
        counts[v.verdict.value] += 1
    counts["rated"] = len(verdicts) - counts[MISSING.value]
    return counts
