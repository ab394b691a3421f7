"""Compares two or more builds of the `ratings` runner on this machine, in
turns, workload by workload.

A shared machine drifts: its speed can change by a fifth within minutes, so
two builds rated one after the other differ for no reason of their own.
Here each build is run in short turns, alternately, every turn a process
of its own pinned to the same CPU: round 1 runs A B, round 2 B A, round 3
A B... (with more builds, the order forward and reversed), so that a steady
change of the machine falls on every build alike and cancels in pairs. Per
round, each contender's rating over the baseline's is one ratio; the
comparison gives the median ratio of the rounds with the distribution-free
interval of the sign test, which holds the true median ratio with at least
95% (97.6% for the 39 default rounds). A contender is faster or slower when
that interval lies wholly above or below 1; with fewer rounds than 95%
needs, nothing is called apart.

A turn runs RUNNER --benchmark_format=json --benchmark_repetitions=R
--benchmark_min_time=0.02 [--benchmark_filter=REGEX] [--processes=1] and
takes each workload's rating aggregate (its median, from a runner that has
none). --processes=1 is given to a runner whose --help mentions it; an older
build lacks it.

Exit status: 0 when compared (whatever the verdicts); 1 when a build rated
a workload invalid (it computed a wrong result; the comparison stops
there), or with --fail-if-slower when a contender's interval lies wholly
below 1 less the tolerance for some workload (with fewer rounds than 95%
needs, no interval is wholly below, and the status is 0 whatever the
ratios); 2 for a refused command line, a runner that is missing or not
executable, exits with another status than 0, prints what is not ratings
JSON, rates another set of workloads than the baseline's first turn or in
another unit, or prints nothing on standard output for --timeout seconds
(it is killed, even if it talks on standard error), and for a --json file
or output that cannot be written; 130 on
Ctrl-C (and 128 + the signal on a termination or hang-up), which kills the
runner of the turn. Each failure is one line on standard error naming the
runner.

--tolerance=P is the smallest difference that matters, in per cent: a
contender counts as slower for --fail-if-slower and in the summary line
only when its whole interval lies below 1 - P/100 (default 2 %, from
identical builds compared on this kind of machine).

--instructions counts instructions instead of timing: each build runs each
workload once under valgrind --tool=callgrind (two units of work,
--benchmark_min_time=1e-9), and the comparison is of the instructions of
one workload pass, from the calls of the workload's timed function, which
no noise can move: identical builds give exactly 1. The runner names that
function and the passes of one unit in its JSON (instructions_function
and passes_per_unit); an older runner that does not is refused. It counts
instructions, not time: a build can run more instructions in less time.
--rounds and --repetitions do not apply. Status 2 too when valgrind is
absent or cannot run a build (code it does not decode, such as AVX-512),
with valgrind's reason; with --fail-if-slower, 1 when a contender runs
more instructions than the tolerance allows.
"""
import argparse
import json
import math
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from typing import IO, Any, Callable, Dict, List, Optional, Sequence, Set, Tuple

from . import cli, files, ratings_file
from .waiting import ENDING_SIGNALS, Ended, end_on_signal
from .text import figure, write_table as write_rows
from .verdicts import COVERAGE, Difference, builds_apart, geometric_mean, workloads_summary

PROGRAM = "compare_builds.py"
# Enough rounds that identical builds come out within about 1% of each
# other, in about a minute for two builds (docs/comparing.md has the
# measurements).
DEFAULT_ROUNDS = 39
DEFAULT_REPETITIONS = 5
# The runner's own default; short turns are what lets the builds alternate
# faster than the machine drifts.
MIN_TIME = "0.02"
DEFAULT_TIMEOUT = 120.0
# A change of the baseline's ratings from its first rounds to its last that
# is worth a word: two turns of one build differ by a few per cent anyway.
NOTABLE_DRIFT = 0.05
# A turn's JSON is tens of kilobytes; more than ratings_json reads is no
# runner's output.
MAX_OUTPUT_BYTES = ratings_file.MAX_FILE_BYTES
# Per cent; above what identical builds were ever called apart by
# (docs/comparing.md), so that noise fails no build.
DEFAULT_TOLERANCE = 2.0
INSTRUCTION_REPETITIONS = 2
UNDECODED = ("unhandled instruction bytes", "Unrecognised instruction")


# One turn's workloads by name; per contender, the rows of its comparison.
Turn = Dict[str, ratings_file.Workload]
Results = List[Tuple["Build", List[Dict[str, Any]]]]


class Failure(Exception):
    """Ends the comparison: one line on standard error and this status."""

    def __init__(self, text: str, status: int = 2) -> None:
        super().__init__(text)
        self.status = status


def letter(index: int) -> str:
    return chr(ord("A") + index)


def turn_orders(build_count: int, rounds: int) -> List[List[int]]:
    """The order of the builds (indices) in each round: forward, then
    reversed, so that a linear drift of the machine cancels in pairs."""
    forward = list(range(build_count))
    return [forward if r % 2 == 0 else forward[::-1] for r in range(rounds)]


def sign_test_rank(count: int) -> Tuple[int, float]:
    """(j, coverage): the order statistics j and count + 1 - j (from 1) of
    count values bound an interval that holds their median with the
    coverage, from the binomial(count, 1/2) distribution, for the largest j
    whose coverage is at least 95%; with too few values for that, j is 1
    (the lowest to the highest) and the coverage less than 95%."""
    def coverage(j: int) -> float:
        outside = sum(math.comb(count, i) for i in range(j))
        return float(1 - 2 * outside / 2 ** count)
    j = 1
    while j + 1 <= (count + 1) // 2 and coverage(j + 1) >= COVERAGE:
        j += 1
    return j, coverage(j)


def median_interval(values: Sequence[float]) -> Tuple[float, float, float, float]:
    """(median, low, high, coverage) of values by the sign test."""
    ordered = sorted(values)
    j, coverage = sign_test_rank(len(ordered))
    return statistics.median(ordered), ordered[j - 1], ordered[len(ordered) - j], coverage


def runner_path(text: str) -> str:
    """The runner's path: as given when it names a directory, else found on
    the PATH as a shell would."""
    if os.sep in text:
        path = text
    else:
        path = shutil.which(text) or text
    if not os.path.exists(path):
        raise Failure("%s: no such file" % text)
    if os.path.isdir(path):
        raise Failure("%s: is a directory" % text)
    if not os.access(path, os.X_OK):
        raise Failure("%s: is not executable" % text)
    return path


def last_line(data: bytes) -> str:
    lines = [line.strip() for line in data.decode("utf-8", "replace").splitlines() if line.strip()]
    return lines[-1][:200] if lines else ""


def status_text(status: int) -> str:
    if status < 0:
        try:
            return "was ended by %s" % signal.Signals(-status).name
        except ValueError:
            return "was ended by signal %d" % -status
    return "exited with status %d" % status


class Child:
    """The runner's process of the turn, while it runs: in a process group
    of its own, so that it and any worker it starts are killed together."""
    running: Optional["subprocess.Popen[bytes]"] = None

    @classmethod
    def kill(cls) -> None:
        child, cls.running = cls.running, None
        if child is None:
            return
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass
        child.wait()


def run_child(name: str, command: List[str], cpu: Optional[int], timeout: float) -> Tuple[int, bytes, bytes]:
    """(status, standard output, standard error) of command, pinned to cpu
    (None: as this process is). Killed, with Failure, when it prints
    nothing for timeout seconds."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)

    def start() -> None:
        os.setpgid(0, 0)
        if cpu is not None:
            os.sched_setaffinity(0, {cpu})
        signal.pthread_sigmask(signal.SIG_SETMASK, held)

    # An ending signal waits until the child is recorded, so that it is
    # always killed.
    try:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, preexec_fn=start)
        Child.running = child
    except OSError as e:
        raise Failure("%s: cannot be run: %s" % (name, e.strerror or e))
    except subprocess.SubprocessError:
        raise Failure("%s: cannot be started%s" % (name, " on CPU %d" % cpu if cpu is not None else ""))
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)

    assert child.stdout is not None and child.stderr is not None
    standard_output, standard_error = child.stdout.fileno(), child.stderr.fileno()
    output: Dict[int, List[bytes]] = {standard_output: [], standard_error: []}
    size = 0
    open_streams = set(output)
    heard = time.monotonic()
    try:
        while open_streams:
            ready, _, _ = select.select(list(open_streams), [], [], max(0.0, heard + timeout - time.monotonic()))
            if not ready:
                if time.monotonic() - heard >= timeout:
                    Child.kill()
                    raise Failure("%s: printed nothing on standard output for %g s, and was killed" % (name, timeout))
                continue
            for stream in ready:
                data = os.read(stream, 1 << 16)
                if not data:
                    open_streams.discard(stream)
                    continue
                # Only the ratings count as progress: a runner that only
                # talks on standard error is no nearer its end.
                if stream == standard_output:
                    heard = time.monotonic()
                output[stream].append(data)
                size += len(data)
                if size > MAX_OUTPUT_BYTES:
                    Child.kill()
                    raise Failure("%s: printed more than %d bytes, no ratings JSON, and was killed"
                                  % (name, MAX_OUTPUT_BYTES))
        status = child.wait()
        Child.running = None
    finally:
        child.stdout.close()
        child.stderr.close()
    return status, b"".join(output[standard_output]), b"".join(output[standard_error])


class Build:
    def __init__(self, index: int, text: str, path: str) -> None:
        self.letter = letter(index)
        self.text = text  # as the user named it
        self.path = path
        self.takes_processes = False
        self.turns: List[Turn] = []  # one per round, in round order

    def command(self, repetitions: int, workload_filter: Optional[str], min_time: str = MIN_TIME) -> List[str]:
        command = [self.path, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
                   "--benchmark_min_time=" + min_time]
        if workload_filter is not None:
            command.append("--benchmark_filter=" + workload_filter)
        if self.takes_processes:
            command.append("--processes=1")
        return command


def check_help(build: "Build", timeout: float) -> None:
    """Whether the runner takes --processes, from its --help."""
    status, output, errors = run_child(build.text, [build.path, "--help"], None, timeout)
    if status != 0:
        raise Failure("%s: --help %s%s" % (build.text, status_text(status),
                                           ": " + last_line(errors) if last_line(errors) else ""))
    build.takes_processes = re.search(rb"--processes\b", output) is not None


def read_turn(build: "Build", status: int, output: bytes, errors: bytes, scratch: str) -> Turn:
    """The turn's workloads, by name, from the runner's JSON."""
    path = os.path.join(scratch, "turn.json")
    with open(path, "wb") as f:
        f.write(output)
    try:
        workloads = ratings_file.read(path).workloads if output.strip() else None
    except ratings_file.RatingsFileError as e:
        text = str(e)
        if text.startswith(path + ": "):
            text = text[len(path) + 2:]
        workloads = None
        if status == 0:
            raise Failure("%s: printed what is %s" % (build.text, text if text.startswith("not ") else
                                                       "not ratings JSON (%s)" % text))
    invalid = [w for w in (workloads or {}).values() if w.error is not None]
    if invalid:
        raise Failure("%s: %s is invalid: %s" % (build.text, invalid[0].name, invalid[0].error), status=1)
    if status != 0:
        said = last_line(errors)
        raise Failure("%s: %s%s" % (build.text, status_text(status), ": " + said if said else ""))
    if workloads is None:
        raise Failure("%s: printed nothing on standard output, no ratings JSON" % build.text)
    for workload in workloads.values():
        if workload.rating is None:
            raise Failure("%s: gives no rating for %s" % (build.text, workload.name))
    return workloads


def check_workloads(build: "Build", workloads: Turn, expected: Turn, baseline: "Build") -> None:
    names = list(workloads)
    if set(names) != set(expected):
        missing = [n for n in expected if n not in workloads]
        extra = [n for n in names if n not in expected]
        parts = []
        if missing:
            parts.append("not %s, which %s rates" % (", ".join(missing), baseline.text))
        if extra:
            parts.append("%s, which %s does not" % (", ".join(extra), baseline.text))
        raise Failure("%s: rates %s" % (build.text, "; ".join(parts)))
    for name, workload in workloads.items():
        if workload.unit != expected[name].unit:
            raise Failure("%s: rates %s in %s, %s in %s" % (build.text, name, workload.unit, baseline.text,
                                                              expected[name].unit))


class Progress:
    """One line on standard error, rewritten in place, when it is a terminal."""

    def __init__(self) -> None:
        try:
            self.shown = sys.stderr is not None and sys.stderr.isatty()
        except (OSError, ValueError):
            self.shown = False

    def say(self, text: str) -> None:
        if self.shown:
            sys.stderr.write("\r\033[K" + text)
            sys.stderr.flush()

    def clear(self) -> None:
        self.say("")


def rate_turns(builds: List["Build"], args: argparse.Namespace, scratch: str) -> List[str]:
    orders = turn_orders(len(builds), args.rounds)
    expected: Optional[Turn] = None
    progress = Progress()
    for number, order in enumerate(orders, 1):
        for index in order:
            build = builds[index]
            progress.say("round %d of %d: %s" % (number, args.rounds, build.letter))
            status, output, errors = run_child(build.text, build.command(args.repetitions, args.filter), args.cpu,
                                               args.timeout)
            workloads = read_turn(build, status, output, errors, scratch)
            if expected is None:
                expected = workloads
            check_workloads(build, workloads, expected, builds[0])
            build.turns.append(workloads)
    progress.clear()
    assert expected is not None
    return list(expected)


def compare(builds: List["Build"], names: List[str], tolerance: float) -> Results:
    """Per contender, per workload: the figures of the comparison. A row
    apart whose interval is not wholly beyond the tolerance says so, since
    the summary and --fail-if-slower do not count it."""
    baseline = builds[0]
    results = []
    for build in builds[1:]:
        rows = []
        for name in names:
            base_rates = [turn[name].rated for turn in baseline.turns]
            rates = [turn[name].rated for turn in build.turns]
            ratios = [c / b for c, b in zip(rates, base_rates)]
            ratio, low, high, coverage = median_interval(ratios)
            how, text = builds_apart(ratio, low, high, coverage)
            row = {"workload": name, "unit": baseline.turns[0][name].counter,
                   "baseline_rating": statistics.median(base_rates), "rating": statistics.median(rates),
                   "ratio": ratio, "low": low, "high": high, "coverage": coverage,
                   "verdict": text, "difference": how.value, "ratios": ratios}
            if how is not Difference.NO_DIFFERENCE and beyond_tolerance(row, tolerance) is Difference.NO_DIFFERENCE:
                row["verdict"] = "%s, not clearly beyond the %g %% tolerance" % (text, tolerance)
            rows.append(row)
        results.append((build, rows))
    return results


def beyond_tolerance(row: Dict[str, Any], tolerance: float) -> Difference:
    """The row's difference when only one beyond the tolerance (per cent)
    matters: its whole interval past it, and an interval of 95 % at
    least."""
    share = tolerance / 100
    if row["coverage"] < COVERAGE:
        return Difference.NO_DIFFERENCE
    if row["high"] < 1 - share:
        return Difference.SLOWER
    if row["low"] > 1 + share:
        return Difference.FASTER
    return Difference.NO_DIFFERENCE


def overall(rows: List[Dict[str, Any]]) -> Tuple[float, float, float, float]:
    """The geometric mean over the workloads of each round's ratios: its
    median over the rounds with the sign test's interval."""
    per_round = [geometric_mean(ratios) for ratios in zip(*(row["ratios"] for row in rows))]
    return median_interval(per_round)


def time_summary(build: "Build", rows: List[Dict[str, Any]], tolerance: float) -> str:
    parts = []
    for row in rows:
        how = beyond_tolerance(row, tolerance)
        if how is Difference.SLOWER:
            parts.append(("%.1f %% slower" % ((1 - row["ratio"]) * 100), row["workload"]))
        elif how is Difference.FASTER:
            parts.append(("%.1f %% faster" % ((row["ratio"] - 1) * 100), row["workload"]))
    mean, low, high, coverage = overall(rows)
    return "%s; geometric mean of %s/A %.3f [%.3f, %.3f]" % (
        workloads_summary(build.letter, parts, len(rows), "no clear difference beyond %g %%" % tolerance),
        build.letter, mean, low,
        high)


def drift_rounds(rounds: int) -> int:
    """How many of the first and of the last rounds tell the drift: one
    turn alone can be an outlier."""
    return max(1, rounds // 3)


def drift(baseline: "Build", names: List[str]) -> float:
    """The baseline's change from its first rounds to its last, the median
    over the workloads."""
    count = drift_rounds(len(baseline.turns))

    def rating(turns: List[Turn], name: str) -> float:
        return statistics.median(turn[name].rated for turn in turns)
    return statistics.median(rating(baseline.turns[-count:], n) / rating(baseline.turns[:count], n) for n in names) - 1


def estimators(build: "Build") -> Set[Optional[str]]:
    sources = {w.source for turn in build.turns for w in turn.values()}
    return sources - {"rating"}


def write_table(out: IO[str], builds: List["Build"], results: Results, names: List[str],
                args: argparse.Namespace) -> None:
    baseline = builds[0]
    out.write("Comparing %d builds on CPU %d in %d rounds, each turn a process of %d repetitions per workload:\n"
              % (len(builds), args.cpu, args.rounds, args.repetitions))
    for build in builds:
        out.write("  %s%s  %s%s\n" % (build.letter, " (baseline)" if build is baseline else " " * 11, build.text,
                                      "  (given --processes=1)" if build.takes_processes else ""))
    orders = [" ".join(letter(i) for i in order) for order in turn_orders(len(builds), min(args.rounds, 2))]
    out.write("The turns alternate %s, so that a steady change of the machine falls on every build alike.\n"
              % (", ".join(orders) + ", ..." if args.rounds > 2 else ", ".join(orders)))
    change = drift(baseline, names)
    count = drift_rounds(args.rounds)
    seen = ("%s's median rating of its first %d rounds and of its last %d" % (baseline.letter, count, count)
            if count > 1 else "%s's rating in its first round and in its last" % baseline.letter)
    if abs(change) >= NOTABLE_DRIFT:
        out.write("The machine's speed %s by about %.0f %% during the comparison (%s); the ratios cancel it.\n"
                  % ("rose" if change > 0 else "fell", abs(change) * 100, seen))
    else:
        out.write("The machine's speed held within %.0f %% during the comparison (%s: %+.1f %%).\n"
                  % (NOTABLE_DRIFT * 100, seen, change * 100))
    coverage = results[0][1][0]["coverage"]
    if coverage < COVERAGE:
        out.write("Note: %d rounds are too few for a 95 %% interval: each is the lowest to the highest ratio, "
                  "which holds the median with %.1f %%; %d rounds or more give 95 %%.\n"
                  % (args.rounds, coverage * 100, min(n for n in range(1, 64) if sign_test_rank(n)[1] >= COVERAGE)))
    for build in builds:
        if estimators(build):
            out.write("Note: %s's runner has no rating aggregate: its medians are compared.\n" % build.letter)
    for build, rows in results:
        a, b = baseline.letter, build.letter
        out.write("\n%s against %s: ratings are the medians of the rounds; %s/%s is the median of the rounds' "
                  "ratios (above 1: %s is faster), with its %.1f %% interval\n" % (b, a, b, a, b, coverage * 100))
        table = [("workload", "unit", a + " rating", b + " rating", "%s/%s [interval]" % (b, a), "verdict")]
        for row in rows:
            table.append((row["workload"], baseline.turns[0][row["workload"]].unit or "",
                          figure(row["baseline_rating"]), figure(row["rating"]),
                          "%.3f [%.3f, %.3f]" % (row["ratio"], row["low"], row["high"]), row["verdict"]))
        write_rows(out, table, markdown=args.markdown)
        out.write("Summary: %s\n" % time_summary(build, rows, args.tolerance))


def report_data(builds: List["Build"], results: Results, names: List[str], args: argparse.Namespace) -> Dict[str, Any]:
    return {
        "baseline": builds[0].text,
        "cpu": args.cpu,
        "rounds": args.rounds,
        "repetitions": args.repetitions,
        "filter": args.filter,
        "drift": drift(builds[0], names),
        "builds": [{"letter": b.letter, "runner": b.text, "processes_option": b.takes_processes,
                    "ratings": [{n: turn[n].rating for n in names} for turn in b.turns]} for b in builds],
        "orders": [[letter(i) for i in order] for order in turn_orders(len(builds), args.rounds)],
        "tolerance": args.tolerance,
        "contenders": [{"letter": build.letter, "runner": build.text, "workloads": rows,
                        "geometric_mean": dict(zip(("ratio", "low", "high", "coverage"), overall(rows))),
                        "summary": time_summary(build, rows, args.tolerance)} for build, rows in results],
    }


def timed_function(build: "Build", workload: ratings_file.Workload) -> Tuple[str, int]:
    """The function the runner calls once a unit of work (through a pointer,
    so that it is never inlined) and the passes of a unit, as the runner
    names them."""
    if workload.timed_function is None or workload.passes_per_unit is None:
        raise Failure("%s: an older runner: its JSON names no timed function of %s (instructions_function and "
                      "passes_per_unit), so its instructions cannot be counted; compare it by time instead"
                      % (build.text, workload.name))
    return workload.timed_function, workload.passes_per_unit


def callgrind_calls(path: str, function: str) -> Tuple[int, int]:
    """(calls, instructions): the calls of the function and their inclusive
    instructions, from a profile that callgrind wrote with
    --compress-strings=no --dump-instr=no."""
    calls = instructions = 0
    callee: Optional[str] = None
    cost_next = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if cost_next:
                instructions += int(line.split()[1])
                cost_next = False
            elif line.startswith("cfn="):
                callee = line[4:].rstrip("\n")
            elif line.startswith("calls=") and callee == function:
                calls += int(line[6:].split()[0])
                cost_next = True
    return calls, instructions


def valgrind_path(text: str) -> str:
    path = shutil.which(text)
    if path is None:
        raise Failure("%s: not found, and --instructions counts under valgrind; install valgrind or name it with "
                      "--valgrind" % text)
    return path


def count_instructions(build: "Build", name: str, valgrind: str, args: argparse.Namespace, scratch: str) -> float:
    """The instructions of one pass of the workload in the build, exactly:
    its timed function's inclusive count over its calls."""
    for old in os.listdir(scratch):
        os.remove(os.path.join(scratch, old))
    command = [valgrind, "--tool=callgrind", "--trace-children=yes", "--dump-instr=no", "--compress-strings=no",
               "--compress-pos=no", "--callgrind-out-file=" + os.path.join(scratch, "callgrind.%p"),
               "--log-file=" + os.path.join(scratch, "valgrind.%p")]
    command += build.command(INSTRUCTION_REPETITIONS, "^%s$" % re.escape(name), "1e-9")
    status, output, errors = run_child(build.text, command, args.cpu, args.timeout)
    profiles = sorted(f for f in os.listdir(scratch) if f.startswith("callgrind."))
    messages = []
    for log in sorted(f for f in os.listdir(scratch) if f.startswith("valgrind.")):
        with open(os.path.join(scratch, log), encoding="utf-8", errors="replace") as f:
            messages += [line.split("==", 2)[-1].strip() for line in f]
    if status != 0:
        undecoded = [line for line in messages if any(u in line for u in UNDECODED)]
        if undecoded:
            raise Failure("%s: valgrind cannot run it (%s): it has code valgrind does not decode, such as AVX-512; "
                          "compare it by time instead" % (build.text, undecoded[0][:200]))
        if not profiles:
            said = [line for line in messages if line] or [last_line(errors)]
            raise Failure("%s: valgrind %s%s" % (build.text, status_text(status), ": " + said[-1][:200]
                                                  if said[-1] else ""))
    workloads = read_turn(build, status, output, errors, scratch)
    if list(workloads) != [name]:
        raise Failure("%s: rated %s when asked for %s alone" % (build.text, ", ".join(workloads) or "nothing", name))
    function, passes = timed_function(build, workloads[name])
    calls = instructions = 0
    for profile in profiles:
        n, i = callgrind_calls(os.path.join(scratch, profile), function)
        calls += n
        instructions += i
    if calls == 0:
        raise Failure("%s: callgrind saw no call of %s, the timed function its runner names for %s"
                      % (build.text, function, name))
    return instructions / calls / passes


def count_all(builds: List["Build"], args: argparse.Namespace, scratch: str) -> Tuple[List[str], List[List[float]]]:
    """The workloads and, per build, the instructions of one pass of each."""
    valgrind = valgrind_path(args.valgrind)
    expected: Optional[Turn] = None
    for build in builds:
        status, output, errors = run_child(build.text, build.command(INSTRUCTION_REPETITIONS, args.filter, "1e-9"),
                                           None, args.timeout)
        workloads = read_turn(build, status, output, errors, scratch)
        for workload in workloads.values():
            timed_function(build, workload)
        if expected is None:
            expected = workloads
        check_workloads(build, workloads, expected, builds[0])
    assert expected is not None
    names = list(expected)
    counts = [[count_instructions(build, name, valgrind, args, scratch) for name in names] for build in builds]
    return names, counts


def instruction_verdict(ratio: float, tolerance: float) -> Tuple[Difference, str]:
    if ratio == 1:
        return Difference.NO_DIFFERENCE, "the same count"
    change = "%.1f %% %s instructions" % (abs(ratio - 1) * 100, "more" if ratio > 1 else "fewer")
    if abs(ratio - 1) * 100 <= tolerance:
        return Difference.NO_DIFFERENCE, "%s, within %g %%" % (change, tolerance)
    return (Difference.SLOWER if ratio > 1 else Difference.FASTER), change


def instruction_rows(builds: List["Build"], names: List[str], counts: List[List[float]],
                     tolerance: float) -> Results:
    results = []
    for build, own in zip(builds[1:], counts[1:]):
        rows: List[Dict[str, Any]] = []
        for name, base, count in zip(names, counts[0], own):
            how, text = instruction_verdict(count / base, tolerance)
            rows.append({"workload": name, "baseline_instructions": base, "instructions": count,
                         "ratio": count / base, "verdict": text, "difference": how.value})
        results.append((build, rows))
    return results


def instruction_summary(build: "Build", rows: List[Dict[str, Any]], tolerance: float) -> str:
    parts = [(row["verdict"], row["workload"]) for row in rows if row["difference"] != Difference.NO_DIFFERENCE.value]
    return "%s; geometric mean of %s/A %.4f" % (
        workloads_summary(build.letter, parts, len(rows),
                          "the same count or within %g %%" % tolerance).replace(" is ", " runs ", 1),
        build.letter, geometric_mean([row["ratio"] for row in rows]))


def write_instructions(out: IO[str], builds: List["Build"], results: Results, tolerance: float,
                       markdown: bool = False) -> None:
    out.write("Counting instructions under valgrind --tool=callgrind, not time: %d builds, each workload's timed "
              "function over %d units of work. A build can run more instructions in less time, or fewer in more.\n"
              % (len(builds), INSTRUCTION_REPETITIONS))
    for build in builds:
        out.write("  %s%s  %s\n" % (build.letter, " (baseline)" if build is builds[0] else " " * 11, build.text))
    for build, rows in results:
        a, b = builds[0].letter, build.letter
        out.write("\n%s against %s: instructions of one workload pass (a call of the timed function over the passes "
                  "per unit the runner names); %s/%s above 1: %s runs more\n" % (b, a, b, a, b))
        table = [("workload", a + " instructions", b + " instructions", "%s/%s" % (b, a), "verdict")]
        for row in rows:
            table.append((row["workload"], instruction_figure(row["baseline_instructions"]),
                          instruction_figure(row["instructions"]), "%.4f" % row["ratio"], row["verdict"]))
        write_rows(out, table, left=1, markdown=markdown)
        out.write("Summary: %s\n" % instruction_summary(build, rows, tolerance))


def instruction_figure(count: float) -> str:
    return "{:,.0f}".format(count) if count >= 1000 else "%.1f" % count


def json_report(path: str) -> files.AtomicFile:
    """The --json file, made at once, so that a directory that cannot take
    it is found before the comparison."""
    if os.path.isdir(path):
        raise Failure("--json=%s: is a directory" % path)
    try:
        return files.AtomicFile(path)
    except OSError as e:
        raise Failure("--json=%s: cannot be created: %s" % (path, e.strerror or e))


def whole_number(least: int, what: str, most: int = 1 << 20) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%s: not a whole number: %r" % (what, text))
        if not least <= value <= most:
            raise argparse.ArgumentTypeError("%s must be from %d to %d, not %s" % (what, least, most, text[:40]))
        return value
    return parse


def seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and 0 < value <= 86400):
        raise argparse.ArgumentTypeError("not a number of seconds above 0 and up to a day: %r" % text)
    return value


def percent(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (math.isfinite(value) and 0 <= value < 100):
        raise argparse.ArgumentTypeError("not a per cent from 0 to below 100: %r" % text)
    return value


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    allowed = sorted(os.sched_getaffinity(0))
    parser = cli.ArgumentParser(
        prog=PROGRAM, description=__doc__.split("\n\n")[0], epilog="\n\n".join(__doc__.split("\n\n")[1:]),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("baseline", metavar="BASELINE_RUNNER", help="the ratings runner of the build compared with (A)")
    parser.add_argument("contenders", nargs="+", metavar="CONTENDER_RUNNER",
                        help="the ratings runner of each build compared with it (B, C, ...)")
    parser.add_argument("--rounds", type=whole_number(1, "--rounds"), default=DEFAULT_ROUNDS, metavar="T",
                        help="rounds of one turn per build (default: %(default)s; 6 or more give a 95%% interval)")
    parser.add_argument("--repetitions", type=whole_number(2, "--repetitions"), default=DEFAULT_REPETITIONS,
                        metavar="R", help="repetitions of every workload in a turn (default: %(default)s)")
    parser.add_argument("--cpu", type=whole_number(0, "--cpu"), default=allowed[-1], metavar="K",
                        help="the CPU every turn is pinned to (default: the last this process may use, "
                        "%(default)s)")
    parser.add_argument("--filter", metavar="REGEX", help="the workloads to rate, as --benchmark_filter")
    parser.add_argument("--json", metavar="FILE", help="also write the ratios, the rounds' ratings and the "
                        "verdicts as JSON to FILE, complete or not at all")
    parser.add_argument("--fail-if-slower", action="store_true",
                        help="exit with status 1 when a contender is slower in some workload by more than the "
                        "tolerance")
    parser.add_argument("--tolerance", type=percent, default=DEFAULT_TOLERANCE, metavar="P",
                        help="the smallest difference that matters, in per cent (default: %(default)g)")
    parser.add_argument("--markdown", action="store_true",
                        help="write each table in Markdown, to paste into an issue or a page")
    parser.add_argument("--instructions", action="store_true",
                        help="count each workload pass's instructions under valgrind instead of timing")
    parser.add_argument("--valgrind", default="valgrind", metavar="PROGRAM",
                        help="the valgrind that counts with --instructions (default: %(default)s)")
    parser.add_argument("--timeout", type=seconds, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                        help="kill a runner that prints nothing for this long (default: %(default)g); it "
                        "prints its JSON at the end, so this bounds a turn")
    args = parser.parse_args(argv)
    if args.cpu not in allowed:
        parser.error("--cpu=%d: not a CPU this process may use (%s)" % (args.cpu, cpu_list(allowed)))
    if len(args.contenders) > 25:
        parser.error("at most 26 builds, A to Z, not %d" % (1 + len(args.contenders)))
    return args


def cpu_list(cpus: Sequence[int]) -> str:
    spans: List[List[int]] = []
    for cpu in cpus:
        if spans and spans[-1][1] == cpu - 1:
            spans[-1][1] = cpu
        else:
            spans.append([cpu, cpu])
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in spans)


def compare_builds(args: argparse.Namespace) -> int:
    builds = [Build(i, text, runner_path(text)) for i, text in enumerate([args.baseline] + args.contenders)]
    report = json_report(args.json) if args.json else None
    try:
        for build in builds:
            check_help(build, args.timeout)
        with tempfile.TemporaryDirectory(prefix="compare_builds.") as scratch:
            if args.instructions:
                names, counts = count_all(builds, args, scratch)
                results = instruction_rows(builds, names, counts, args.tolerance)
                data = {"baseline": builds[0].text, "counts": "instructions", "filter": args.filter,
                        "tolerance": args.tolerance, "units": INSTRUCTION_REPETITIONS,
                        "builds": [{"letter": b.letter, "runner": b.text, "processes_option": b.takes_processes,
                                    "instructions": dict(zip(names, c))} for b, c in zip(builds, counts)],
                        "contenders": [{"letter": b.letter, "runner": b.text, "workloads": rows,
                                        "summary": instruction_summary(b, rows, args.tolerance)}
                                       for b, rows in results]}
            else:
                names = rate_turns(builds, args, scratch)
                results = compare(builds, names, args.tolerance)
                data = report_data(builds, results, names, args)
        if report is not None:
            try:
                report.commit(json.dumps(data, indent=2) + "\n")
            except OSError as e:
                raise Failure("--json=%s: cannot be written: %s" % (args.json, e.strerror or e))
    finally:
        Child.kill()
        if report is not None:
            report.discard()
    if args.instructions:
        write_instructions(sys.stdout, builds, results, args.tolerance, args.markdown)
        slower = [(build, row["workload"]) for build, rows in results for row in rows
                  if row["difference"] == Difference.SLOWER.value]
    else:
        write_table(sys.stdout, builds, results, names, args)
        slower = [(build, row["workload"]) for build, rows in results for row in rows
                  if beyond_tolerance(row, args.tolerance) is Difference.SLOWER]
    if args.fail_if_slower and slower:
        sys.stdout.flush()
        how = "runs more instructions" if args.instructions else "is slower"
        sys.stderr.write("%s: %s\n" % (PROGRAM, "; ".join("%s (%s) %s in %s" % (b.letter, b.text, how, name)
                                                          for b, name in slower)))
        return 1
    return 0


def main(argv: Sequence[str]) -> int:
    for signum in ENDING_SIGNALS:
        signal.signal(signum, end_on_signal)
    try:
        return compare_builds(parse_arguments(argv))
    except Failure as e:
        sys.stderr.write("%s: %s\n" % (PROGRAM, e))
        return e.status
    except Ended as e:
        Child.kill()
        sys.stderr.write("%s: interrupted by %s; the runner of the turn was killed\n"
                         % (PROGRAM, signal.Signals(e.signum).name))
        return 128 + e.signum


def entry() -> None:
    sys.exit(cli.run_command(PROGRAM, main, sys.argv[1:]))
