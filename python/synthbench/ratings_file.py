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

The runner names in its context, for each workload it rated, the unit its
table prints ("unit <workload>"), the counter that holds the rate
("rate_counter <workload>") and its verdict on the run's disturbance
("verdict <workload>"), and for counting instructions the function that one
unit of work calls, as callgrind names it ("instructions_function
<workload>"), with the passes that unit holds ("passes_per_unit
<workload>"); nothing here restates them. A file from an older
runner, without the units, is refused in one line that says so, rather
than read with its workloads guessed or dropped.
"""
import json
import math
import os
import stat
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple

from .verdicts import RunVerdict


class RatingsFileError(Exception):
    """A file that is not ratings JSON, or holds no workloads."""


# A ratings file of every workload with thousands of repetitions is a few
# megabytes; anything far larger is not one, and is not read into memory.
MAX_FILE_BYTES = 64 * 1024 * 1024

# What raises the refusal of a file, given the reason.
Problem = Callable[[str], Exception]
# (rating, low, high); the interval may be absent.
Figures = Tuple[float, Optional[float], Optional[float]]


@dataclass
class Workload:
    """One workload of a file, in the runner's own unit: a rate, so that a
    higher figure is a faster machine."""
    name: str
    unit: Optional[str] = None  # the label the runner's table prints
    counter: Optional[str] = None  # the user counter that holds the rate
    points: List[float] = field(default_factory=list)  # one figure per repetition
    rating: Optional[float] = None
    low: Optional[float] = None
    high: Optional[float] = None
    source: Optional[str] = None  # "rating", "median" or "repetition" (the only one)
    error: Optional[str] = None
    run_verdict: Optional[RunVerdict] = None
    # A --copies run only: the same figures summed over the copies, and
    # single copies' ratings (of the slowest, the fastest, one alone).
    aggregate: Optional[Figures] = None
    copy_points: List[float] = field(default_factory=list)
    single_copy: Optional[float] = None
    efficiency: Optional[float] = None
    # The function one unit of work calls, as callgrind names it, and the
    # passes of that unit; None from a runner older than both.
    timed_function: Optional[str] = None
    passes_per_unit: Optional[int] = None

    @property
    def has_interval(self) -> bool:
        return self.low is not None and self.high is not None

    @property
    def rated(self) -> float:
        """The rating of a workload that has one."""
        if self.rating is None:
            raise ValueError("%s has no rating" % self.name)
        return self.rating

    def summed(self) -> "Workload":
        """This workload as the aggregate of all copies, for a --copies run."""
        if self.aggregate is None:
            return self
        rating, low, high = self.aggregate
        return Workload(self.name, self.unit, self.counter, rating=rating, low=low, high=high, source=self.source,
                        error=self.error, run_verdict=self.run_verdict)


@dataclass
class RatingsFile:
    path: str
    context: Dict[str, Any]
    workloads: Dict[str, Workload]  # by name, in the order of the file

    def text(self, key: str, default: str = "?") -> str:
        value = self.context.get(key)
        return str(value) if value not in (None, "") else default

    @property
    def copies(self) -> int:
        # read() refuses a file whose count is unreadable.
        return context_copies(self.context) or 1

    @property
    def processes(self) -> int:
        count = context_processes(self.context)
        if count is None:
            raise RatingsFileError("%s: not ratings JSON (processes is %s, not a whole number of 1 or more)"
                                   % (self.path, json.dumps(self.context.get("processes"))[:40]))
        return count

    def label(self) -> str:
        """The machine and build that made the file, in one line."""
        text = "%s, %s" % (self.text("processor", self.text("host_name")), self.text("compiler"))
        if self.copies > 1:
            text += ", %d copies" % self.copies
        return text


def context_count(context: Dict[str, Any], key: str) -> Optional[int]:
    """A count of a run from its context, which holds it as a number or as
    text: 1 without, None if unreadable."""
    value = context.get(key, 1)
    if isinstance(value, str) and value.strip().isdigit():
        value = int(value)
    if isinstance(value, int) and not isinstance(value, bool) and 1 <= value <= 1 << 20:
        return value
    return None


def context_processes(context: Dict[str, Any]) -> Optional[int]:
    """The worker processes of a run, from its context: 1 without (a run of
    one process, as every run was before), None if unreadable."""
    return context_count(context, "processes")


def context_copies(context: Dict[str, Any]) -> Optional[int]:
    """The copies of a run, from its context: 1 without, None if unreadable."""
    return context_count(context, "copies")


def text_field(entry: Dict[str, Any], key: str, problem: Problem) -> Optional[str]:
    value = entry.get(key)
    if value is not None and not isinstance(value, str):
        raise problem("its %s is not a text" % key)
    return value


def workload_name(entry: Dict[str, Any], problem: Problem = ValueError) -> str:
    # Manual timing appends "/manual_time" to every name; it says nothing
    # about the workload.
    name = text_field(entry, "run_name", problem) or text_field(entry, "name", problem) or ""
    for suffix in ("/manual_time", "/real_time"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
    return name


def entry_counters(entry: Dict[str, Any]) -> Dict[str, float]:
    return {k: v for k, v in entry.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}


# Far above any machine's rate in the suite's units, and far enough below
# the float range that a plot's arithmetic on it cannot overflow.
MAX_RATE = 1e30


def rate(value: Any, what: str, problem: Problem) -> float:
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


def within(figures: Figures, what: str, problem: Problem) -> Figures:
    """(rating, low, high), refused unless the rating lies in its interval."""
    rating, low, high = figures
    if low is not None and high is not None and not low <= rating <= high:
        raise problem("%s %r is outside its interval [%r, %r]" % (what, rating, low, high))
    return figures


def interval(counters_low: Dict[str, float], counters_high: Dict[str, float], name: str,
             problem: Problem = ValueError) -> Tuple[Optional[float], Optional[float]]:
    bounds = [c.get(name) for c in (counters_low, counters_high)]
    if None in bounds:
        return None, None
    rates = [rate(b, "%s of the interval" % name, problem) for b in bounds]
    # The fast end of the time is the high end of a rate.
    return min(rates), max(rates)


def load(path: str) -> Any:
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
        chunks: List[bytes] = []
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


def entry_problem(path: str, index: int) -> Problem:
    """What raises the refusal of the file for its benchmark entry at index."""
    def problem(text: str) -> Exception:
        return RatingsFileError("%s: not ratings JSON (benchmark entry %d: %s)" % (path, index + 1, text))
    return problem


def runner_keys(path: str, context: Dict[str, Any], name: str) -> Optional[Tuple[str, str]]:
    """(unit label, rate counter) of a workload, from the keys the runner
    writes into its context for each workload it rated; None for a name the
    runner never rated (a file of another program)."""
    unit, counter = context.get("unit " + name), context.get("rate_counter " + name)
    if unit is None and counter is None:
        if any(key.split(" ", 1)[0] in ("unit", "rate_counter", "verdict") for key in context):
            # Another workload has them: this file is the runner's, from
            # before it named each workload's unit.
            raise RatingsFileError("%s: written by an older runner: its context names no unit of %s; "
                                   "rate again with this version's runner" % (path, name))
        return None
    if not (isinstance(unit, str) and unit and isinstance(counter, str) and counter):
        raise RatingsFileError("%s: not ratings JSON (the unit and rate counter of %s are %s and %s, not texts)"
                               % (path, name, json.dumps(unit)[:40], json.dumps(counter)[:40]))
    return unit, counter


def instruction_keys(path: str, context: Dict[str, Any], name: str) -> Tuple[Optional[str], Optional[int]]:
    """(timed function, passes per unit) of a workload, from its context;
    (None, None) from a runner that did not name them."""
    function, passes = context.get("instructions_function " + name), context.get("passes_per_unit " + name)
    if function is None and passes is None:
        return None, None
    count = context_count(context, "passes_per_unit " + name)
    if not (isinstance(function, str) and function and passes is not None and count is not None):
        raise RatingsFileError("%s: not ratings JSON (the timed function and passes per unit of %s are %s and %s, "
                               "not a name and a whole number of 1 or more)"
                               % (path, name, json.dumps(function)[:60], json.dumps(passes)[:40]))
    return function, count


def run_verdict(path: str, context: Dict[str, Any], name: str) -> Optional[RunVerdict]:
    text = context.get("verdict " + name)
    if text is None:
        return None
    verdict = RunVerdict.of_text(text)
    if verdict is None:
        raise RatingsFileError("%s: not ratings JSON (the verdict of %s is %s, not one the runner writes)"
                               % (path, name, json.dumps(text)[:40]))
    return verdict


def read(path: str) -> RatingsFile:
    data = load(path)
    if (not isinstance(data, dict) or not isinstance(data.get("context"), dict)
            or not isinstance(data.get("benchmarks"), list)):
        raise RatingsFileError("%s: not ratings JSON (no \"context\" and \"benchmarks\")" % path)
    context: Dict[str, Any] = data["context"]
    if context_copies(context) is None:
        raise RatingsFileError("%s: not ratings JSON (copies is %s, not a whole number of 1 or more)"
                               % (path, json.dumps(context.get("copies"))[:40]))

    rate_counters = {value for key, value in context.items() if key.startswith("rate_counter ")}
    workloads: Dict[str, Workload] = {}
    aggregates: Dict[Tuple[str, Optional[str]], Tuple[Dict[str, float], Problem]] = {}
    for index, entry in enumerate(data["benchmarks"]):
        problem = entry_problem(path, index)
        if not isinstance(entry, dict):
            raise problem("not an object")
        name = workload_name(entry, problem)
        if entry.get("error_occurred"):
            workload = workloads.setdefault(name, Workload(name))
            workload.error = str(entry.get("error_message", "failed"))
            continue
        keys = runner_keys(path, context, name)
        if keys is None:
            continue
        workload = workloads.setdefault(name, Workload(name))
        workload.unit, workload.counter = keys
        workload.timed_function, workload.passes_per_unit = instruction_keys(path, context, name)
        counters = entry_counters(entry)
        if workload.counter not in counters:
            # An aggregate of another kind (the disturbed share, say) holds
            # no rate; one that holds another workload's is refused.
            other = sorted(c for c in rate_counters if c in counters)
            if other:
                raise problem("%s mixes units, %s after %s" % (name, other[0], workload.counter))
            continue
        if entry.get("run_type") == "aggregate":
            aggregate = text_field(entry, "aggregate_name", problem)
            aggregates[(name, aggregate)] = (counters, problem)
        else:
            workload.points.append(rate(counters[workload.counter], "%s of %s" % (workload.counter, name), problem))

    for name, workload in workloads.items():
        workload.run_verdict = run_verdict(path, context, name)
        if workload.error is not None:
            continue
        assert workload.counter is not None
        rated(workload, aggregates)
    if not workloads and data["benchmarks"]:
        raise RatingsFileError("%s: holds no workload with a unit (a file of an older runner names none; rate again "
                               "with this version's runner)" % path)
    if not workloads:
        raise RatingsFileError("%s: holds no workloads" % path)
    return RatingsFile(path, context, workloads)


def rated(workload: Workload, aggregates: Dict[Tuple[str, Optional[str]], Tuple[Dict[str, float], Problem]]) -> None:
    """Sets the workload's rating from its aggregates: the rating with its
    interval, else the median, else the only repetition."""
    name, counter = workload.name, workload.counter or ""
    found = aggregates.get((name, "rating"))
    if found is not None:
        rating, problem = found
        low = aggregates.get((name, "rating_low"), ({}, problem))[0]
        high = aggregates.get((name, "rating_high"), ({}, problem))[0]
        workload.source = "rating"
        workload.rating, workload.low, workload.high = within(
            (rate(rating[counter], "the rating of %s" % name, problem),) + interval(low, high, counter, problem),
            "the rating of %s" % name, problem)
        summed = "aggregate_" + counter
        if summed in rating:
            workload.aggregate = within(
                (rate(rating[summed], "the %s of %s" % (summed, name), problem),)
                + interval(low, high, summed, problem), "the %s of %s" % (summed, name), problem)
            workload.copy_points = [rate(rating[k], "the %s of %s" % (k, name), problem)
                                    for k in ("slowest_copy_" + counter, "fastest_copy_" + counter) if k in rating]
            if "single_copy_" + counter in rating:
                workload.single_copy = rate(rating["single_copy_" + counter], "the single copy of %s" % name,
                                            problem)
            if "efficiency" in rating:
                workload.efficiency = rate(rating["efficiency"], "the efficiency of %s" % name, problem)
    elif (name, "median") in aggregates:
        median, problem = aggregates[(name, "median")]
        workload.source = "median"
        workload.rating = rate(median[counter], "the median of %s" % name, problem)
    elif len(workload.points) == 1:
        workload.source = "repetition"
        workload.rating = workload.points[0]


def read_all(paths: Iterable[str]) -> List[RatingsFile]:
    return [read(path) for path in paths]


def summed_view(files: Sequence[RatingsFile]) -> bool:
    """Whether to show the sums over all copies: only when every file is a
    --copies run, so that each figure is a whole machine's throughput.
    Otherwise a --copies run shows its per-copy figures, which compare
    with a single-copy run's."""
    return all(f.copies > 1 for f in files)


def shown(workload: Workload, summed: bool) -> Workload:
    return workload.summed() if summed else workload


def check_units(files: Sequence[RatingsFile]) -> None:
    """Refuses files that rate one workload in different units."""
    units: Dict[str, Tuple[str, str]] = {}
    for f in files:
        for name, workload in f.workloads.items():
            if workload.unit is None:
                continue
            first = units.setdefault(name, (workload.unit, f.path))
            if first[0] != workload.unit:
                raise RatingsFileError("%s: %s is in %s, but in %s in %s"
                                       % (f.path, name, workload.unit, first[0], first[1]))
