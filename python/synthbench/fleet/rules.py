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
"""
import bisect
import fractions
import statistics

from ..verdicts import FleetVerdict, below

OK, UNSTEADY, SLOW = FleetVerdict.OK, FleetVerdict.UNSTEADY, FleetVerdict.SLOW
INVALID, MISSING = FleetVerdict.INVALID, FleetVerdict.MISSING

# The scale that makes a MAD estimate the standard deviation of a normal
# distribution.
MAD_SCALE = 1.4826


class Settings:
    def __init__(self, tolerance=fractions.Fraction(5, 100), z=3.0, mad_floor=0.01, width_factor=3.0, width_floor=0.02):
        self.tolerance = tolerance  # a share of M, exact as given
        self.z = z
        self.mad_floor = mad_floor  # a share of M
        self.width_factor = width_factor
        self.width_floor = width_floor  # a relative width


class Figure:
    """One node's rating of one workload, in the suite's units."""

    def __init__(self, rating=None, low=None, high=None, error=None, disturbed_throughout=False):
        self.rating = rating
        self.low = rating if low is None else low
        self.high = rating if high is None else high
        self.error = error
        self.disturbed_throughout = disturbed_throughout

    @property
    def width(self):
        return (self.high - self.low) / self.rating if self.rating else 0.0


class Node:
    """A node of the fleet: its class, and its figures by workload, or the
    reason it has none."""

    def __init__(self, name, klass=None, figures=None, missing=None):
        self.name = name
        self.klass = klass
        self.figures = figures or {}
        self.missing = missing  # the reason there are no figures


class WorkloadVerdict:
    def __init__(self, verdict, ratio=None, z=None, reason=""):
        self.verdict = verdict
        self.ratio = ratio
        self.z = z
        self.reason = reason


class NodeVerdict:
    def __init__(self, node, verdict, workloads, reason=""):
        self.node = node
        self.verdict = verdict
        self.workloads = workloads  # by name
        self.reason = reason

    def worst_ratio(self):
        ratios = [w.ratio for w in self.workloads.values() if w.ratio is not None]
        return min(ratios) if ratios else None


class ClassStatistics:
    def __init__(self, median, mad, floored_mad, median_width, count, deviations, mad_floor):
        self.median = median
        self.mad = mad
        self.floored_mad = floored_mad
        self.median_width = median_width
        self.count = count
        self.deviations = deviations  # of every node's rating from the median, sorted
        self.mad_floor = mad_floor  # in the suite's units

    def mad_of_others(self, rating):
        """The floored MAD about M of the class without one node of this
        rating: the MAD of four nodes is the mean of the two middle
        deviations, into which a slow node's own pushes a larger one."""
        deviations = self.deviations
        own = bisect.bisect_left(deviations, abs(rating - self.median))
        if len(deviations) < 2 or own == len(deviations) or deviations[own] != abs(rating - self.median):
            return max(statistics.median(deviations), self.mad_floor)

        def without_own(k):
            return deviations[k] if k < own else deviations[k + 1]
        half, odd = divmod(len(deviations) - 1, 2)
        mad = without_own(half) if odd else (without_own(half - 1) + without_own(half)) / 2
        return max(mad, self.mad_floor)


def class_statistics(figures, settings):
    ratings = [f.rating for f in figures]
    median = statistics.median(ratings)
    deviations = sorted(abs(r - median) for r in ratings)
    mad = statistics.median(deviations)
    floor = settings.mad_floor * median
    return ClassStatistics(median, mad, max(mad, floor), statistics.median(f.width for f in figures), len(ratings),
                           deviations, floor)


def judge_workload(figure, stats, settings):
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
    if figure.high < stats.median and below(figure.rating, stats.median, 1 - settings.tolerance) and z < -settings.z:
        return WorkloadVerdict(SLOW, ratio, z, "%.3f of the class median" % ratio)
    if figure.width > max(settings.width_factor * stats.median_width, settings.width_floor):
        return WorkloadVerdict(UNSTEADY, ratio, z, "interval %.1f%% wide, the class's %.1f%%"
                               % (100 * figure.width, 100 * stats.median_width))
    if figure.disturbed_throughout:
        return WorkloadVerdict(UNSTEADY, ratio, z, "disturbed throughout the run")
    return WorkloadVerdict(OK, ratio, z)


def classes(nodes):
    grouped = {}
    for node in nodes:
        if node.missing is None:
            grouped.setdefault(node.klass, []).append(node)
    return grouped


def statistics_by_class(nodes, settings):
    """{class: {workload: ClassStatistics}} over the valid figures."""
    result = {}
    for klass, members in classes(nodes).items():
        names = []
        for node in members:
            names += [n for n in node.figures if n not in names]
        result[klass] = {}
        for name in names:
            valid = [n.figures[name] for n in members
                     if name in n.figures and n.figures[name].error is None and n.figures[name].rating]
            if valid:
                result[klass][name] = class_statistics(valid, settings)
    return result


def judge(nodes, settings=None):
    """The verdict of every node, and the statistics of every class."""
    settings = settings or Settings()
    stats = statistics_by_class(nodes, settings)
    verdicts = []
    for node in nodes:
        if node.missing is not None:
            verdicts.append(NodeVerdict(node, MISSING, {}, node.missing))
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
            verdicts.append(NodeVerdict(node, worst.verdict, workloads, reason))
    return verdicts, stats


def totals(verdicts):
    counts = {v.value: 0 for v in FleetVerdict}
    for v in verdicts:
        counts[v.verdict.value] += 1
    counts["rated"] = len(verdicts) - counts[MISSING.value]
    return counts
