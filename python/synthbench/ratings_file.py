"""Reads the JSON that `ratings` writes (Google Benchmark's format) into one
record per workload, with its figures in the suite's own units.

The rating of a workload is its `rating` aggregate, with the interval of
`rating_low` and `rating_high`. A file from a runner that had no rating
aggregates yet gives the median instead, without an interval, and a file of
one repetition per workload (which has no aggregates) that repetition.

A `--copies` run rates each workload per copy (the summed rate of all
copies divided by their number, comparable with a single-copy run) and as
the aggregate of all copies (the machine's throughput). Its entries have no
repetitions; the slowest and the fastest copy and the single copy measured
alone in the same run stand in for them.
"""
import json
import math
import os
import stat

# The suite's units, each a rate: a higher figure is a faster machine.
RATE_UNITS = ("kflops", "passes_per_sec", "KFlints_per_sec")

UNIT_LABELS = {
    "kflops": "kflops",
    "passes_per_sec": "passes/sec",
    "KFlints_per_sec": "KFlints/sec",
}


class RatingsFileError(Exception):
    """A file that is not ratings JSON, or holds no workloads."""


# A ratings file of every workload with thousands of repetitions is a few
# megabytes; anything far larger is not one, and is not read into memory.
MAX_FILE_BYTES = 64 * 1024 * 1024


class Workload:
    def __init__(self, name):
        self.name = name
        self.unit = None
        self.points = []  # one figure per repetition
        self.rating = None
        self.low = None
        self.high = None
        self.source = None  # "rating", "median" or "repetition" (the only one)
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
        return context_copies(self.context)

    @property
    def processes(self):
        return context_processes(self.context)

    def label(self):
        """The machine and build that made the file, in one line."""
        text = "%s, %s" % (self.text("processor", self.text("host_name")), self.text("compiler"))
        if self.copies > 1:
            text += ", %d copies" % self.copies
        return text


def context_count(context, key):
    """A count of a run from its context, which holds it as a number or as
    text: 1 without, None if unreadable."""
    value = context.get(key, 1)
    if isinstance(value, str) and value.strip().isdigit():
        value = int(value)
    if isinstance(value, int) and not isinstance(value, bool) and 1 <= value <= 1 << 20:
        return value
    return None


def context_processes(context):
    """The worker processes of a run, from its context: 1 without (a run of
    one process, as every run was before), None if unreadable."""
    return context_count(context, "processes")


def context_copies(context):
    """The copies of a run, from its context: 1 without, None if unreadable."""
    return context_count(context, "copies")


def text_field(entry, key, problem):
    value = entry.get(key)
    if value is not None and not isinstance(value, str):
        raise problem("its %s is not a text" % key)
    return value


def workload_name(entry, problem=ValueError):
    # Manual timing appends "/manual_time" to every name; it says nothing
    # about the workload.
    name = text_field(entry, "run_name", problem) or text_field(entry, "name", problem) or ""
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


# Far above any machine's rate in the suite's units, and far enough below
# the float range that a plot's arithmetic on it cannot overflow.
MAX_RATE = 1e30


def rate(value, what, problem):
    """A figure in a rate's unit: a finite number above zero."""
    try:
        figure = float(value)
    except (TypeError, ValueError, OverflowError):
        raise problem("%s is not a number the float range holds" % what)
    if not (math.isfinite(figure) and figure > 0):
        raise problem("%s is %r, not a rate above zero" % (what, value))
    if figure > MAX_RATE:
        raise problem("%s is %r, beyond any rate (%g)" % (what, value, MAX_RATE))
    return figure


def within(figures, what, problem):
    """(rating, low, high), refused unless the rating lies in its interval."""
    rating, low, high = figures
    if low is not None and not low <= rating <= high:
        raise problem("%s %r is outside its interval [%r, %r]" % (what, rating, low, high))
    return figures


def interval(counters_low, counters_high, name, problem=ValueError):
    bounds = [c.get(name) for c in (counters_low, counters_high)]
    if None in bounds:
        return None, None
    bounds = [rate(b, "%s of the interval" % name, problem) for b in bounds]
    # The fast end of the time is the high end of a rate.
    return min(bounds), max(bounds)


def load(path):
    """The JSON document in the regular file at path."""
    try:
        # Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as e:
        raise RatingsFileError("%s: cannot be read: %s" % (path, e.strerror or e))
    try:
        status = os.fstat(descriptor)
        if not stat.S_ISREG(status.st_mode):
            raise RatingsFileError("%s: not a regular file" % path)
        if status.st_size > MAX_FILE_BYTES:
            raise RatingsFileError("%s: not ratings JSON (%d bytes, more than a ratings file's %d)"
                                   % (path, status.st_size, MAX_FILE_BYTES))
        chunks = []
        while sum(map(len, chunks)) <= MAX_FILE_BYTES:
            chunk = os.read(descriptor, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
        text = b"".join(chunks)
    except OSError as e:
        raise RatingsFileError("%s: cannot be read: %s" % (path, e.strerror or e))
    finally:
        os.close(descriptor)
    try:
        return json.loads(text.decode("utf-8"))
    except RecursionError:
        raise RatingsFileError("%s: not ratings JSON (nested too deeply)" % path)
    except ValueError as e:
        # Also a decoding error, and an integer longer than Python converts
        # (whose message gives advice for a program, not for its user).
        reason = str(e).splitlines()[0] if str(e) else "not a JSON document"
        if "integer string conversion" in reason:
            reason = "an integer of more digits than are read"
        raise RatingsFileError("%s: not ratings JSON (%s)" % (path, reason))


def entry_problem(path, index):
    """What raises the refusal of the file for its benchmark entry at index."""
    def problem(text):
        return RatingsFileError("%s: not ratings JSON (benchmark entry %d: %s)" % (path, index + 1, text))
    return problem


def read(path):
    data = load(path)
    if (not isinstance(data, dict) or not isinstance(data.get("context"), dict)
            or not isinstance(data.get("benchmarks"), list)):
        raise RatingsFileError("%s: not ratings JSON (no \"context\" and \"benchmarks\")" % path)
    if context_copies(data["context"]) is None:
        raise RatingsFileError("%s: not ratings JSON (copies is %s, not a whole number of 1 or more)"
                               % (path, json.dumps(data["context"].get("copies"))[:40]))

    workloads = {}
    aggregates = {}
    for index, entry in enumerate(data["benchmarks"]):
        problem = entry_problem(path, index)
        if not isinstance(entry, dict):
            raise problem("not an object")
        name = workload_name(entry, problem)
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
        if workload.unit not in counters:
            raise problem("%s mixes units, %s after %s" % (name, unit, workload.unit))
        if entry.get("run_type") == "aggregate":
            aggregate = text_field(entry, "aggregate_name", problem)
            aggregates[(name, aggregate)] = (counters, problem)
        else:
            workload.points.append(rate(counters[workload.unit], "%s of %s" % (workload.unit, name), problem))

    for name, workload in workloads.items():
        if workload.error is not None:
            continue
        rating, problem = aggregates.get((name, "rating"), (None, None))
        if rating is not None:
            low = aggregates.get((name, "rating_low"), ({}, None))[0]
            high = aggregates.get((name, "rating_high"), ({}, None))[0]
            workload.source = "rating"
            unit = workload.unit
            workload.rating, workload.low, workload.high = within(
                (rate(rating[unit], "the rating of %s" % name, problem),) + interval(low, high, unit, problem),
                "the rating of %s" % name, problem)
            summed = "aggregate_" + unit
            if summed in rating:
                workload.aggregate = within(
                    (rate(rating[summed], "the %s of %s" % (summed, name), problem),)
                    + interval(low, high, summed, problem), "the %s of %s" % (summed, name), problem)
                workload.copy_points = [rate(rating[k], "the %s of %s" % (k, name), problem)
                                        for k in ("slowest_copy_" + unit, "fastest_copy_" + unit) if k in rating]
                if "single_copy_" + unit in rating:
                    workload.single_copy = rate(rating["single_copy_" + unit], "the single copy of %s" % name,
                                                problem)
                if "efficiency" in rating:
                    workload.efficiency = rate(rating["efficiency"], "the efficiency of %s" % name, problem)
        elif (name, "median") in aggregates:
            median, problem = aggregates[(name, "median")]
            workload.source = "median"
            workload.rating = rate(median[workload.unit], "the median of %s" % name, problem)
        elif len(workload.points) == 1:
            workload.source = "repetition"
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


def check_units(files):
    """Refuses files that rate one workload in different units."""
    units = {}
    for f in files:
        for name, workload in f.workloads.items():
            if workload.unit is None:
                continue
            first = units.setdefault(name, (workload.unit, f.path))
            if first[0] != workload.unit:
                raise RatingsFileError("%s: %s is in %s, but in %s in %s"
                                       % (f.path, name, workload.unit, first[0], first[1]))
