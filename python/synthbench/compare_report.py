"""Compares a report of one of the nine programs with its golden copy, line
by line, and prints "same bytes" or the first line that differs; exits 0 when
they match and 1 when they do not.

A golden line that starts with '~' is a regular expression that the whole
report line must match (a clock- or address-dependent line); one that starts
with '?' is a regular expression for a line that may be absent. Every other
golden line must equal its report line byte for byte.

Exit status 2, with one line on standard error, for a golden copy or a
report that cannot be read, is too long to be a report, holds a line that
is not a regular expression, or takes longer than --timeout seconds to
read and match (a FIFO that no one writes, a pattern that backtracks for
ever).
"""
import re
import signal
import sys
from typing import BinaryIO, List, Optional, Sequence

from . import cli
from .waiting import TimedOut

PROGRAM = "compare_report.py"
# The longest report of the nine programs is a few kilobytes.
MAX_BYTES = 1 << 20
DEFAULT_TIMEOUT = 20.0


def split_lines(data: bytes) -> List[bytes]:
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


class GoldenError(Exception):
    """A golden line that is not a regular expression."""


def matches(pattern: bytes, line: bytes) -> bool:
    try:
        return re.fullmatch(pattern, line) is not None
    except re.error as e:
        raise GoldenError("not a regular expression: %r: %s" % (pattern.decode("latin-1"), e))


def read_bounded(f: BinaryIO, name: str) -> bytes:
    data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ValueError("%s: more than %d bytes: not a report" % (name, MAX_BYTES))
    return data


def first_difference(golden: List[bytes], report: List[bytes]) -> Optional[str]:
    """The first difference of report from golden (lists of lines), or None."""
    r = 0
    for g in golden:
        kind, pattern = g[:1], g[1:]
        line = report[r] if r < len(report) else None
        if kind == b"?":
            if line is not None and matches(pattern, line):
                r += 1
            continue
        if line is None:
            return "line %d missing: %r" % (r + 1, g.decode("latin-1"))
        same = matches(pattern, line) if kind == b"~" else line == g
        if not same:
            return "line %d: %r" % (r + 1, line.decode("latin-1"))
        r += 1
    if r < len(report):
        return "line %d extra: %r" % (r + 1, report[r].decode("latin-1"))
    return None


def difference_from_golden(golden_path: str, report: bytes) -> Optional[str]:
    """The first difference of the report (bytes) from the golden copy in a
    file, or None; a report that does not end its last line differs."""
    with open(golden_path, "rb") as f:
        golden = split_lines(read_bounded(f, golden_path))
    if report and not report.endswith(b"\n"):
        return "the report does not end in a line feed"
    return first_difference(golden, split_lines(report))


def raise_timed_out(signum: int, frame: object) -> None:
    raise TimedOut("took more than the time limit to read and match; see --timeout")


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0],
                                epilog="Example: solvmat-d486 | compare_report.py "
                                       "/usr/share/doc/synthbench/golden/solvmat-d486.txt")
    parser.add_argument("golden", help="the golden copy (share/doc/synthbench/golden/<program>.txt)")
    parser.add_argument("report", nargs="?", help="the report to check (default: standard input)")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                        help="give up after this long (default: %(default)g)")
    args = parser.parse_args(argv)
    if not 0 < args.timeout <= 86400:
        parser.error("--timeout must be above 0 and up to a day, not %g" % args.timeout)
    signal.signal(signal.SIGALRM, raise_timed_out)
    signal.setitimer(signal.ITIMER_REAL, args.timeout)
    try:
        if args.report:
            with open(args.report, "rb") as f:
                report = read_bounded(f, args.report)
        elif sys.stdin is None:
            parser.exit(2, "%s: cannot read standard input: it is closed\n" % PROGRAM)
        else:
            report = read_bounded(sys.stdin.buffer, "standard input")
        difference = difference_from_golden(args.golden, report)
    except GoldenError as e:
        parser.exit(2, "%s: %s: %s\n" % (PROGRAM, args.golden, e))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    print(difference or "same bytes")
    return 1 if difference else 0


def entry() -> None:
    sys.exit(cli.run_command(PROGRAM, main, sys.argv[1:]))
