"""Reads the JSON that `ratings` writes (Google Benchmark's format) into one
record per workload, with its figures in the suite's own units.

The rating of a workload is its `rating` aggregate, with the interval of
`rating_low` and `rating_high`. A file from a runner that had no rating
aggregates yet gives the median instead, without an interval.

A `--copies` run rates each workload per copy (the summed rate of all
copies divided by their number, comparable with a single-copy run) and as
the aggregate of all copies (the machine's throughput). Its entries have no
repetitions; the slowest and the fastest copy and the single copy measured
alone in the same run stand in for them.
"""
import json

# The suite's units, each a rate: a higher figure is a faster machine.
RATE_UNITS = ("kflops", "passes_per_sec", "KFlints_per_sec")

UNIT_LABELS = {
    "kflops": "kflops",
    "passes_per_sec": "passes/sec",
    "KFlints_per_sec": "KFlints/sec",
}


class RatingsFileError(Exception):
    """A file that is not ratings JSON, or holds no workloads."""


class Workload:
    def __init__(self, name):
        self.name = name
        self.unit = None
        self.points = []  # one figure per repetition
        self.rating = None
        self.low = None
        self.high = None
        self.source = None  # "rating" or "median"
        self.error = None
        # A --copies run only: the same figures summed over the copies, and
        # single copies' ratings (of the slowest, the fastest, one alone).
        self.aggregate = None  # (rating, low, high)
        self.copy_points = []
        self.single_copy = None
        self.efficiency = None

    @property
    def has_interval(self):
        return self.low is not None and self.high is not None

    def summed(self):
        """This workload as the aggregate of all copies, for a --copies run."""
        if self.aggregate is None:
            return self
        total = Workload(self.name)
        total.unit, total.source, total.error = self.unit, self.source, self.error
        total.rating, total.low, total.high = self.aggregate
        return total


class RatingsFile:
    def __init__(self, path, context, workloads):
        self.path = path
        self.context = context
        self.workloads = workloads  # by name, in the order of the file

    def text(self, key, default="?"):
        value = self.context.get(key)
        return str(value) if value not in (None, "") else default

    @property
    def copies(self):
        try:
            return int(self.context.get("copies", 1))
        except (TypeError, ValueError):
            return 1

    def label(self):
        """The machine and build that made the file, in one line."""
        text = "%s, %s" % (self.text("processor", self.text("host_name")), self.text("compiler"))
        if self.copies > 1:
            text += ", %d copies" % self.copies
        return text


def workload_name(entry):
    # Manual timing appends "/manual_time" to every name; it says nothing
    # about the workload.
    name = entry.get("run_name") or entry.get("name") or ""
    for suffix in ("/manual_time", "/real_time"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
    return name


def rate_unit(counters):
    for unit in RATE_UNITS:
        if isinstance(counters.get(unit), (int, float)):
            return unit
    return None


def entry_counters(entry):
    return {k: v for k, v in entry.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}


def interval(counters_low, counters_high, name):
    bounds = [c.get(name) for c in (counters_low, counters_high)]
    if None in bounds:
        return None, None
    # The fast end of the time is the high end of a rate.
    return min(bounds), max(bounds)


def read(path):
    try:
        with open(path, "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
    except OSError as e:
        raise RatingsFileError("%s: cannot be read: %s" % (path, e.strerror or e))
    except (UnicodeDecodeError, json.JSONDecodeError):
        raise RatingsFileError("%s: not ratings JSON (not a JSON document)" % path)
    if (not isinstance(data, dict) or not isinstance(data.get("context"), dict)
            or not isinstance(data.get("benchmarks"), list)):
        raise RatingsFileError("%s: not ratings JSON (no \"context\" and \"benchmarks\")" % path)

    workloads = {}
    aggregates = {}
    for entry in data["benchmarks"]:
        if not isinstance(entry, dict):
            raise RatingsFileError("%s: not ratings JSON (a benchmark entry is not an object)" % path)
        name = workload_name(entry)
        if entry.get("error_occurred"):
            workload = workloads.setdefault(name, Workload(name))
            workload.error = str(entry.get("error_message", "failed"))
            continue
        counters = entry_counters(entry)
        unit = rate_unit(counters)
        if unit is None:
            continue
        workload = workloads.setdefault(name, Workload(name))
        workload.unit = workload.unit or unit
        if entry.get("run_type") == "aggregate":
            aggregates[(name, entry.get("aggregate_name"))] = counters
        else:
            workload.points.append(counters[workload.unit])

    for name, workload in workloads.items():
        if workload.error is not None:
            continue
        rating = aggregates.get((name, "rating"))
        if rating is not None:
            low, high = aggregates.get((name, "rating_low"), {}), aggregates.get((name, "rating_high"), {})
            workload.source = "rating"
            workload.rating = rating[workload.unit]
            workload.low, workload.high = interval(low, high, workload.unit)
            summed = "aggregate_" + workload.unit
            if summed in rating:
                workload.aggregate = (rating[summed],) + interval(low, high, summed)
                workload.copy_points = [rating[k + "_copy_" + workload.unit] for k in ("slowest", "fastest")
                                        if k + "_copy_" + workload.unit in rating]
                workload.single_copy = rating.get("single_copy_" + workload.unit)
                workload.efficiency = rating.get("efficiency")
        elif (name, "median") in aggregates:
            workload.source = "median"
            workload.rating = aggregates[(name, "median")][workload.unit]
        elif len(workload.points) == 1:
            workload.source = "median"
            workload.rating = workload.points[0]
    if not workloads:
        raise RatingsFileError("%s: holds no workloads" % path)
    return RatingsFile(path, data["context"], workloads)


def read_all(paths):
    return [read(path) for path in paths]


def summed_view(files):
    """Whether to show the sums over all copies: only when every file is a
    --copies run, so that each figure is a whole machine's throughput.
    Otherwise a --copies run shows its per-copy figures, which compare
    with a single-copy run's."""
    return all(f.copies > 1 for f in files)


def shown(workload, summed):
    return workload.summed() if summed else workload
