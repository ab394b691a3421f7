#!/usr/bin/env python3
"""Checks that a program of the static build whose standard output is a file
that reaches the size limit (EFBIG) fails in one line that names the reason
in the C library's words, as a hosted program's line does.

  file_too_large.py [EMULATOR...] PROGRAM

Exits 1, saying what differed.
"""
import errno
import os
import resource
import signal
import subprocess
import sys
import tempfile
from typing import List

LIMIT = 64  # bytes: the first lines of every report are longer
SECONDS = 600


def limited() -> None:
    # A write beyond the limit then fails with EFBIG instead of the signal.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def main(command: List[str]) -> int:
    with tempfile.TemporaryFile() as report:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=report, stderr=subprocess.PIPE,
                                timeout=SECONDS, preexec_fn=limited)
    expected = "error: the report could not be written to standard output: %s\n" % os.strerror(errno.EFBIG)
    error = result.stderr.decode("latin-1")
    if result.returncode != 1 or error != expected:
        print("standard output at its size limit: status %d, standard error %r, not status 1 and %r"
              % (result.returncode, error, expected))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
