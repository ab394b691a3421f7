#!/usr/bin/env python3
"""Runs one static program (through its emulator) and checks what a user
sees: the golden report, arguments and input ignored, and a report that
cannot be written (standard output on /dev/full, or closed) ending with
status 1 and one line on standard error, in the hosted build's words.

  check_program.py <golden> <command>...
"""
import errno
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import compare_report  # noqa: E402



def main():
    golden_path, command = sys.argv[1], sys.argv[2:]
    with open(golden_path, "rb") as f:
        golden = compare_report.split_lines(f.read())
    problems = []
    for label, extra, given in (("plain", [], b""), ("with arguments", ["a", "-b", "c"], b""),
                                ("with input", [], b"input the program must not read\n")):
        result = subprocess.run(command + extra, input=given, capture_output=True, timeout=600)
        difference = compare_report.first_difference(golden, compare_report.split_lines(result.stdout))
        if difference or result.returncode != 0 or result.stderr:
            problems.append("%s: status %d, %s, standard error %r" % (label, result.returncode,
                                                                      difference or "same bytes", result.stderr))
    # The hosted build's wording of each failure, which is the C library's.
    for label, error in (("/dev/full", errno.ENOSPC), ("closed", errno.EBADF)):
        if label == "closed":
            result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=None, stderr=subprocess.PIPE,
                                    timeout=600, close_fds=True, pass_fds=(), preexec_fn=lambda: os.close(1))
        else:
            with open("/dev/full", "wb") as full:
                result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                        timeout=600)
        expected = "error: the report could not be written to standard output: %s\n" % os.strerror(error)
        if result.returncode != 1 or result.stderr.decode("latin-1") != expected:
            problems.append("standard output %s: status %d, standard error %r" % (label, result.returncode,
                                                                                 result.stderr))
    for problem in problems:
        print(problem)
    print("FAILED" if problems else "same bytes; arguments, input and failed writes as they must be")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
