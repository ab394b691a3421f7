"""Waits that end: every wait for a child, a pipe or a lock has a bound,
and a child that outlives it is ended with its whole process group, so
that nothing it started is left running."""
import fcntl
import os
import signal
import subprocess
import sys
import time
from typing import IO, List, Optional, Tuple

POLL_SECONDS = 0.1


class TimedOut(Exception):
    """A wait reached its bound."""


class Ended(Exception):
    """A signal that ends the command (Ctrl-C, termination, hang-up), raised
    where the command is, so that what it was writing is cleaned up."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def end_on_signal(signum: int, frame: object) -> None:
    raise Ended(signum)


# Seconds a group has between TERM and KILL: salloc gives its allocation
# back on TERM, not on KILL.
GRACE_SECONDS = 5.0


def end_group(process: "subprocess.Popen[bytes]") -> None:
    """Ends the process's group (it leads one: start_new_session), TERM
    first, and reaps the process."""
    for signum in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, signum)
        except OSError:
            pass
        try:
            process.wait(timeout=GRACE_SECONDS if signum == signal.SIGTERM else None)
            break
        except subprocess.TimeoutExpired:
            continue
    # What is left of the group once its leader has gone.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass


def run(arguments: List[str], timeout: float) -> Tuple[int, bytes, bytes]:
    """(status, standard output, standard error) of a command in a process
    group of its own; TimedOut, the group ended, past timeout seconds."""
    process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        output, errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        process.communicate()
        raise TimedOut("%s did not end in %g s" % (arguments[0], timeout))
    finally:
        if process.returncode is None:
            end_group(process)
    return process.wait(), output, errors


def wait(process: "subprocess.Popen[bytes]", timeout: float) -> Optional[int]:
    """The process's status, or None when it ran past timeout seconds and
    its group was ended; a signal that ends this process ends the group too
    (it is in a session of its own, out of reach of the terminal's Ctrl-C)."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        return None
    except BaseException:
        end_group(process)
        raise


def lock(file: IO[str], timeout: float, holder: str, program: str) -> None:
    """Takes an exclusive lock on the open file, writing this process's pid
    into it; while another holds it, says so on standard error once and
    waits at most timeout seconds, then raises TimedOut."""
    deadline = time.monotonic() + timeout
    said = False
    while True:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            pass
        late = time.monotonic() >= deadline
        if not said:
            # The holder writes its pid just after it takes the lock.
            with open(file.name) as f:
                pid = f.read().strip()
            if pid or late:
                sys.stderr.write("%s: waiting for another %s (pid %s)\n" % (program, holder, pid or "unknown"))
                sys.stderr.flush()
                said = True
        if late:
            raise TimedOut("another %s held %s for %g s" % (holder, file.name, timeout))
        time.sleep(POLL_SECONDS)
    file.seek(0)
    file.truncate()
    file.write("%d\n" % os.getpid())
    file.flush()
