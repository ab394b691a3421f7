#!/usr/bin/env python3
"""Runs one of the nine programs and checks what its user is promised: the
report matches its golden copy; arguments and input change nothing (exit
status 0, nothing on standard error); a report that cannot be written
(standard output on /dev/full, or closed) ends the program with status 1 and
exactly one line on standard error naming standard output; a reader that
closes the pipe early does not leave it hanging.

  stream_contract.py [--hosted-words] <golden> <command>...

--hosted-words: the error line of a failed write must be the hosted
build's, word for word ("error: the report could not be written to
standard output: " and the C library's text for the error), as a port
without a C library must print it too.

The first line printed is the plain run's comparison with the golden copy
("same bytes" or the first difference), the second "streams: ok" or the
first promise broken. Exits 0 when every promise holds.
"""
import errno
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
from synthbench import compare_report

# An emulated program on a loaded machine stays well inside this.
SECONDS = 600


def run(command, **options):
    return subprocess.run(command, capture_output=True, timeout=SECONDS, **options)


def report_run(golden_path, command, label, extra=(), **options):
    """The comparison of one run's report, and the promise it broke, if any."""
    result = run(command + list(extra), **options)
    difference = compare_report.difference_from_golden(golden_path, result.stdout)
    if difference or result.returncode != 0 or result.stderr:
        return difference, "%s: status %d, %s, standard error %r" % (
            label, result.returncode, difference or "same bytes", result.stderr)
    return None, None


def failed_write(command, label, hosted_words):
    if label == "closed":
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=None, stderr=subprocess.PIPE,
                                timeout=SECONDS, preexec_fn=lambda: os.close(1))
    else:
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                    timeout=SECONDS)
    lines = result.stderr.decode("latin-1").splitlines()
    if result.returncode != 1 or len(lines) != 1 or "standard output" not in lines[0]:
        return "standard output %s: status %d, standard error %r" % (label, result.returncode, result.stderr)
    if hosted_words:
        error = errno.EBADF if label == "closed" else errno.ENOSPC
        expected = "error: the report could not be written to standard output: %s\n" % os.strerror(error)
        if result.stderr.decode("latin-1") != expected:
            return "standard output %s: standard error %r, not %r" % (label, result.stderr, expected)
    return None


def reader_closes_early(command):
    program = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    program.stdout.read(16)
    program.stdout.close()
    try:
        program.wait(timeout=SECONDS)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        return "pipe closed early: the program did not end"
    return None


def check(golden_path, command, hosted_words=False):
    """The plain run's comparison, and the promises broken."""
    plain, problem = report_run(golden_path, command, "plain", stdin=subprocess.DEVNULL)
    problems = [problem] if problem else []
    with open("/dev/zero", "rb") as zero:
        for label, extra, options in (("with arguments", ["a", "-b", "c"], {"stdin": subprocess.DEVNULL}),
                                      ("with input", ["5"], {"input": b"input the program must not read\n"}),
                                      ("with endless input", [], {"stdin": zero})):
            problem = report_run(golden_path, command, label, extra, **options)[1]
            problems += [problem] if problem else []
    for label in ("/dev/full", "closed"):
        problem = failed_write(command, label, hosted_words)
        problems += [problem] if problem else []
    problem = reader_closes_early(command)
    problems += [problem] if problem else []
    return plain or "same bytes", problems


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 else 2
    hosted_words = sys.argv[1] == "--hosted-words"
    arguments = sys.argv[2:] if hosted_words else sys.argv[1:]
    if len(arguments) < 2:
        print(__doc__.strip())
        return 2
    plain, problems = check(arguments[0], arguments[1:], hosted_words)
    print(plain)
    print("streams: " + (problems[0] if problems else "ok"))
    for problem in problems[1:]:
        print("         " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
