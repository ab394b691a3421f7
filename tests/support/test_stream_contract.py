#!/usr/bin/env python3
"""The Python harness on small shell programs, each of which breaks one
promise, and compare_report.py as a user runs it."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stream_contract  # noqa: E402

COMPARE_REPORT = os.path.join(HERE, "..", "..", "scripts", "compare_report.py")
GOLDEN = b"report\n~time: [0-9]+\n?rating: .*\nend\n"
REPORT = "printf 'report\\ntime: 3\\nend\\n' 2>/dev/null"
CHECKED = "{ %s || { echo 'error writing standard output' >&2; exit 1; }; }" % REPORT


class Harness(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="harness with space ")
        self.golden = self.file("golden.txt", GOLDEN)

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def program(self, body):
        path = self.file("program's.sh", ("#!/bin/sh\n%s\n" % body).encode())
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_catches_each_broken_promise(self):
        cases = [
            ("", CHECKED),
            ("arguments change the report", '[ $# -eq 0 ] || echo "$@"; ' + CHECKED),
            ("input changes the report", "[ -t 0 ] || head -c 5 | tr -cd a-z; " + CHECKED),
            ("a note on standard error", "echo note >&2; " + CHECKED),
            ("a note on standard error about its arguments", '[ $# -eq 0 ] || echo "ignored $*" >&2; ' + CHECKED),
            ("a failed write unnoticed", REPORT + "; exit 0"),
            ("two lines for a failed write",
             REPORT + " || { echo 'error writing standard output' >&2; echo 'giving up' >&2; exit 1; }"),
            ("a failure of its own", CHECKED + "; exit 3"),
            ("another report", "echo report; " + CHECKED),
        ]
        for broken, body in cases:
            with self.subTest(broken or "a program that keeps every promise"):
                plain, problems = stream_contract.check(self.golden, [self.program(body)])
                self.assertEqual(bool(problems), bool(broken), problems)
        self.assertEqual(stream_contract.check(self.golden, [self.program("echo report; " + CHECKED)])[0],
                         "line 2: 'report'")

    def test_hosted_words_are_the_c_librarys(self):
        failure = "{ %s || { echo \"error: the report could not be written to standard output: %s\" >&2; exit 1; }; }"
        hosted = ("if [ -e /proc/self/fd/1 ]; then reason='No space left on device';"
                  " else reason='Bad file descriptor'; fi; " + failure % (REPORT, "$reason"))
        for body, broken in ((hosted, False), (failure % (REPORT, "it failed"), True)):
            with self.subTest(body=body):
                program = [self.program(body)]
                self.assertEqual(stream_contract.check(self.golden, program)[1], [])
                problems = stream_contract.check(self.golden, program, hosted_words=True)[1]
                self.assertEqual(bool(problems), broken, problems)

    def compare(self, report, *arguments):
        return subprocess.run([sys.executable, COMPARE_REPORT, *arguments], input=report, capture_output=True)

    def test_compare_report_lines(self):
        cases = [
            (b"report\ntime: 12\nrating: 5\nend\n", 0, b"same bytes\n"),
            (b"report\ntime: 12\nend\n", 0, b"same bytes\n"),
            (b"report\ntime: 1.2\nend\n", 1, b"line 2: 'time: 1.2'\n"),
            (b"report\ntime: 12\n", 1, b"line 3 missing: 'end'\n"),
            (b"report\ntime: 12\nend\nmore\n", 1, b"line 4 extra: 'more'\n"),
            (b"report\ntime: 12\nend", 1, b"the report does not end in a line feed\n"),
        ]
        for report, status, output in cases:
            with self.subTest(report=report):
                run = self.compare(report, self.golden)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (status, output, b""))
        self.assertEqual(self.compare(b"", self.golden, self.file("report.txt", b"report\ntime: 1\nend\n")).stdout,
                         b"same bytes\n")

    def test_compare_report_help_and_a_missing_file(self):
        run = self.compare(b"", "--help")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertIn(b"usage: compare_report.py", run.stdout)
        run = self.compare(b"", os.path.join(self.dir.name, "no such golden.txt"))
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)
        self.assertNotIn(b"Traceback", run.stderr)


if __name__ == "__main__":
    unittest.main()
