"""Reads the runner's record of this machine's runs: one JSON line for each
run of the whole suite that rated every workload, in
$XDG_STATE_HOME/synthbench/runs.jsonl (or ~/.local/state/synthbench/), which
the runner appends to after each such run unless SYNTHBENCH_RECORD=off.

From the record, the noise between runs of one machine, build and setting:
over its last comparable runs, each workload's fastest rating over its
slowest, less 1, as the runner's footer says it ("This machine's runs have
varied by N % over the last M runs"). A comparison of one saved run a side
takes that as its floor instead of an assumed one; the spread of the
ratios of the runs' workloads to each other may raise the floor of its
workloads set against each other.
"""
import fractions
import json
import math
import os
import stat
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence

from .ratings_file import RatingsFile, RatingsFileError, context_count
from .verdicts import Exact

# The fewest earlier comparable runs a spread is taken from, and the most
# (the latest) it is taken over: the runner's own bounds.
LEAST_RUNS = 10
MOST_RUNS = 20

# The runner keeps 1000 lines; a file far larger is not its record.
MAX_RECORD_BYTES = 16 * 1024 * 1024


class RecordError(RatingsFileError):
    """A file that is not a record of runs: refused as a ratings file is."""


@dataclass(frozen=True)
class RecordedRun:
    time: str
    host: str
    processor: str
    compiler: str
    kernel_flags: str
    processes: int
    repetitions: int
    min_time: float
    ratings: Dict[str, float]


@dataclass(frozen=True)
class MachineNoise:
    """The spread of each workload over the last runs of one machine, build
    and setting, in per cent, exactly as the ratings were stored, and those
    runs' ratings."""
    runs: int
    spreads: Dict[str, fractions.Fraction]
    ratings: List[Dict[str, float]]

    def spread_of(self, figure: Callable[[Mapping[str, float]], Exact]) -> Optional[fractions.Fraction]:
        """The spread of a figure of each run's ratings, as of a workload's
        rating against others, over the runs that rated what it needs;
        None when fewer than LEAST_RUNS did."""
        figures = []
        for ratings in self.ratings:
            try:
                figures.append(fractions.Fraction(figure(ratings)))
            except KeyError:
                continue
        if len(figures) < LEAST_RUNS:
            return None
        return (max(figures) / min(figures) - 1) * 100


def default_path(environ: Mapping[str, str]) -> Optional[str]:
    """Where the runner keeps the record for this environment, or None."""
    state = environ.get("XDG_STATE_HOME", "")
    if state.startswith("/"):
        return os.path.join(state, "synthbench", "runs.jsonl")
    home = environ.get("HOME", "")
    if home.startswith("/"):
        return os.path.join(home, ".local", "state", "synthbench", "runs.jsonl")
    return None


def _text(entry: Dict[str, Any], key: str) -> str:
    value = entry.get(key)
    if not isinstance(value, str):
        raise ValueError("%s is not text" % key)
    return value


def _count(entry: Dict[str, Any], key: str) -> int:
    value = entry.get(key)
    if not isinstance(value, int) or isinstance(value, bool) or value < 1:
        raise ValueError("%s is not a whole number of 1 or more" % key)
    return value


def _run(line: str) -> RecordedRun:
    entry = json.loads(line)
    if not isinstance(entry, dict):
        raise ValueError("not an object")
    ratings = entry.get("ratings")
    if not isinstance(ratings, dict) or not ratings:
        raise ValueError("no ratings")
    for name, rating in ratings.items():
        if (not isinstance(rating, (int, float)) or isinstance(rating, bool) or not math.isfinite(rating)
                or rating <= 0):
            raise ValueError("the rating of %s is not a rate" % name)
    min_time = entry.get("min_time")
    if not isinstance(min_time, (int, float)) or isinstance(min_time, bool) or not min_time >= 0:
        raise ValueError("min_time is not a number of seconds")
    return RecordedRun(_text(entry, "time"), _text(entry, "host"), _text(entry, "processor"),
                       _text(entry, "compiler"), _text(entry, "kernel_flags"), _count(entry, "processes"),
                       _count(entry, "repetitions"), float(min_time),
                       {str(k): float(v) for k, v in ratings.items()})


def read(path: str) -> List[RecordedRun]:
    """The runs of a record, oldest first; a missing record holds none."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except FileNotFoundError:
        return []
    except OSError as e:
        raise RecordError("%s: %s" % (path, e.strerror)) from e
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise RecordError("%s: not a record of runs (not a regular file)" % path)
        data = b""
        while len(data) <= MAX_RECORD_BYTES:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            data += chunk
    except OSError as e:
        raise RecordError("%s: %s" % (path, e.strerror)) from e
    finally:
        os.close(fd)
    if len(data) > MAX_RECORD_BYTES:
        raise RecordError("%s: not a record of runs (larger than %d bytes)" % (path, MAX_RECORD_BYTES))
    runs = []
    # The last piece is empty, or the line of a run appending now, not yet whole.
    for number, line in enumerate(data.split(b"\n")[:-1], 1):
        try:
            runs.append(_run(line.decode("utf-8")))
        except (ValueError, UnicodeDecodeError) as e:
            raise RecordError("%s: not a record of runs (line %d: %s)" % (path, number, e)) from e
    return runs


def _context_seconds(context: Dict[str, Any], key: str) -> Optional[float]:
    try:
        value = float(context.get(key, ""))
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


def comparable(run: RecordedRun, file: RatingsFile) -> bool:
    """Whether a recorded run is of the machine, build and setting of a
    saved run (host and processor, compiler and kernel flags, processes,
    repetitions, and the time of a repetition where the file says it)."""
    context = file.context
    min_time = _context_seconds(context, "min_time")
    return (run.host == context.get("host_name") and run.processor == context.get("processor")
            and run.compiler == context.get("compiler") and run.kernel_flags == context.get("kernel_flags")
            and context_count(context, "copies") == 1
            and run.processes == context_count(context, "processes")
            and run.repetitions == context_count(context, "repetitions_per_process")
            and (min_time is None or run.min_time == min_time))


def noise_of(runs: Sequence[RecordedRun], file: RatingsFile) -> Optional[MachineNoise]:
    """The spread over the last runs like file's, or None with too few."""
    chosen = [run for run in runs if comparable(run, file)][-MOST_RUNS:]
    if len(chosen) < LEAST_RUNS:
        return None
    spreads = {}
    for name in file.workloads:
        ratings = [fractions.Fraction(run.ratings[name]) for run in chosen if name in run.ratings]
        if len(ratings) >= LEAST_RUNS:
            spreads[name] = (max(ratings) / min(ratings) - 1) * 100
    return MachineNoise(len(chosen), spreads, [run.ratings for run in chosen])
