"""What every command of the package shares: its argument parser with
--version, and the way a refusal ends it (one line on standard error,
status 2)."""
import argparse
import decimal
import errno
import fractions
import os
import signal
import sys
from typing import Any, Callable, IO, Optional, Sequence

from . import __version__
from .ratings_file import RatingsFileError
from .text import escape_unprintable, shown
from .waiting import ENDING_SIGNALS, Ended, TimedOut, end_on_signal


def add_version(parser: argparse.ArgumentParser) -> None:
    """--version, as every command answers it: its name and the project's
    version."""
    parser.add_argument("--version", action="version", version="%(prog)s (synthbench) " + __version__)


class ArgumentParser(argparse.ArgumentParser):
    """argparse's parser with --version, but a --help that cannot be written
    is an error (argparse passes over it and exits 0)."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        add_version(self)

    def print_help(self, file: Optional[IO[str]] = None) -> None:
        file = file or sys.stdout
        if file is None:
            raise OSError(errno.EBADF, "it is closed")
        file.write(self.format_help())


def run_command(program: str, main: Callable[[Sequence[str]], int], argv: Sequence[str],
                writes_standard_output: bool = True) -> int:
    """Runs a command's main(argv) as a command-line tool: a file it refuses
    or an output it cannot write is one line on standard error and status 2,
    and a reader that quits ends it quietly, as it ends other tools."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    for signum in ENDING_SIGNALS:
        signal.signal(signum, end_on_signal)
    escape_unprintable(sys.stdout, sys.stderr)

    def fail(text: object) -> int:
        try:
            sys.stderr.write("%s: %s\n" % (program, shown(text)))
            sys.stderr.flush()
        except (OSError, AttributeError):
            pass
        # What is still buffered for standard output goes nowhere, so that
        # the flush at exit cannot fail again.
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.close(null)
        except OSError:
            pass
        return 2

    if writes_standard_output and sys.stdout is None:
        return fail("cannot write standard output: it is closed")
    try:
        status = main(argv)
    except SystemExit as e:  # --help, --version and argparse's refusals
        status = e.code if isinstance(e.code, int) else (0 if e.code is None else 2)
    except RatingsFileError as e:
        return fail(e)
    except OSError as e:
        if e.filename is not None:
            return fail("%s: %s" % (e.filename, e.strerror or e))
        return fail("cannot write standard output: %s" % (e.strerror or e))
    except TimedOut as e:
        return fail(e)
    except Ended as e:  # the temporary files are removed on the way out
        fail("ended by %s" % signal.Signals(e.signum).name)
        return 128 + e.signum
    except (ValueError, OverflowError) as e:  # a value too far out, bytes that are not text
        return fail(e)
    except MemoryError:
        return fail("out of memory")
    try:
        if sys.stdout is not None:
            sys.stdout.flush()
    except OSError as e:
        return fail("cannot write standard output: %s" % (e.strerror or e))
    return status


def percentage(text: str) -> fractions.Fraction:
    """A tolerance as given, exactly: "5" is 5/100, not the nearest double."""
    try:
        number = decimal.Decimal(text.strip())
    except decimal.InvalidOperation:
        number = None
    # An exponent far out would take for ever to make exact.
    if number is None or not number.is_finite() or not (number.is_zero() or -40 < number.adjusted() < 40):
        raise argparse.ArgumentTypeError("not a finite percentage: %r" % text)
    value = fractions.Fraction(number)
    if value < 0:
        raise argparse.ArgumentTypeError("must be a percentage of 0 or more, not %s" % text)
    return value
