"""Each script on hostile input, as a careful Unix user would try it: every
case ends within its time limit, in one line on standard error and the
status it names, never a traceback, and leaves the files it was given as
they were."""
import errno
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from script_test_support import SCRIPTS, file_size_limit, fixture, run_script

# Seconds a case may take before it counts as a hang.
TIME_LIMIT = 30
LATIN_1 = dict(os.environ, PYTHONIOENCODING="latin-1")


class Hostile(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def run_cases(self, script, cases):
        """cases: (what, make(), status, text in standard error, or None for
        an empty one; after(run) may check more). make() gives the
        arguments and the options of subprocess.run."""
        for what, make, status, text, *after in cases:
            with self.subTest(case=what):
                arguments, options = make()
                try:
                    run = run_script(script, *arguments, timeout=TIME_LIMIT, **options)
                except subprocess.TimeoutExpired:
                    self.fail("%s: no end in %d s" % (what, TIME_LIMIT))
                stderr = run.stderr or ""
                self.assertNotIn("Traceback", stderr)
                self.assertEqual(run.returncode, status, stderr)
                if text is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertEqual(len(stderr.splitlines()), 1, stderr)
                    self.assertIn(text, stderr)
                for check in after:
                    check(run)


class CompareReport(Hostile):
    def test_hostile_goldens_and_reports(self):
        golden = self.write("golden.txt", b"report\n")
        backtracking = self.write("backtracking.txt", b"~(a+)+b\n")
        not_a_regex = self.write("not_a_regex.txt", b"~(unclosed\n")
        report = self.write("report.txt", b"report\n")
        full = open("/dev/full", "w")
        self.addCleanup(full.close)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cases = (
            ("a golden line that backtracks", lambda: (["--timeout=2", backtracking],
                                                        {"input": "a" * 40 + "\n"}), 2, "time limit"),
            ("a FIFO with no writer", lambda: (["--timeout=2", golden, fifo], {}), 2, "time limit"),
            ("a golden line that is not a regex", lambda: ([not_a_regex, report], {}), 2,
             "not_a_regex.txt: not a regular expression: '(unclosed'"),
            ("/dev/zero as the report", lambda: ([golden, "/dev/zero"], {}), 2, "/dev/zero: more than"),
            ("/dev/zero as the golden copy", lambda: (["/dev/zero", report], {}), 2, "/dev/zero: more than"),
            ("standard input closed", lambda: ([golden], {"stdin": subprocess.DEVNULL, "pass_fds": (),
                                                         "preexec_fn": lambda: os.close(0)}), 2,
             "cannot read standard input"),
            ("standard output on /dev/full", lambda: ([golden, report], {"stdout": full}), 2,
             "cannot write standard output: No space left on device"),
            ("standard output closed", lambda: ([golden, report], {"stdout": None,
                                                                   "preexec_fn": lambda: os.close(1)}), 2,
             "cannot write standard output: it is closed"),
            ("a report name that is not UTF-8", lambda: ([golden, os.fsdecode(b"/no/such/\xe9.txt")], {}), 2,
             "\\xe9.txt"),
            ("the same bytes", lambda: ([golden, report], {}), 0, None,
             lambda run: self.assertEqual(run.stdout, "same bytes\n")),
        )
        self.run_cases("compare_report.py", cases)


class EndingSignals(Hostile):
    def open_when_read(self, fifo):
        """The FIFO's writing end, once a reader has opened it (the script
        has its handlers by then) and waits for bytes."""
        deadline = time.monotonic() + TIME_LIMIT
        while True:
            try:
                return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
            time.sleep(0.02)

    def test_a_signal_ends_a_script_in_one_line_with_its_status(self):
        golden = self.write("golden.txt", b"report\n")
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                # Blocked on a FIFO that no one writes, as a script waits.
                script = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "compare_report.py"), golden, fifo],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                writer = self.open_when_read(fifo)
                script.send_signal(signum)
                os.close(writer)
                stdout, stderr = script.communicate(timeout=TIME_LIMIT)
                self.assertEqual((script.returncode, stdout), (128 + signum, ""), stderr)
                self.assertEqual(stderr, "compare_report.py: ended by %s\n" % signum.name)


class CompareRatings(Hostile):
    def test_hostile_names_and_terminals(self):
        with open(fixture("run_a.json"), "rb") as f:
            run_a = f.read()
        odd_name = os.fsdecode(os.path.join(os.fsencode(self.directory.name), b"caf\xe9.json"))
        with open(odd_name, "wb") as f:
            f.write(run_a)
        cjk = self.write("cjk.json", run_a.replace(b"Example CPU 3000", "测试 CPU".encode("utf-8")))
        cases = (
            ("a file name that is not UTF-8", lambda: ([odd_name, fixture("run_b.json")], {}), 0, None,
             lambda run: self.assertIn("caf\\xe9.json", run.stdout)),
            ("a missing file whose name is not UTF-8",
             lambda: ([os.fsdecode(b"/no/such/\xe9.json"), fixture("run_b.json")], {}), 2, "\\xe9.json"),
            ("a CJK processor on a Latin-1 terminal", lambda: ([cjk, fixture("run_b.json")], {"env": LATIN_1}), 0,
             None, lambda run: self.assertIn("\\u6d4b\\u8bd5 CPU", run.stdout)),
        )
        self.run_cases("compare_ratings.py", cases)


HAS_MATPLOTLIB = subprocess.run([sys.executable, "-c", "import matplotlib"], stderr=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(HAS_MATPLOTLIB, "no matplotlib")
class PlotRatings(Hostile):
    def test_an_old_plot_survives_a_full_disk_and_a_link_stays_a_link(self):
        old = self.write("old.png", b"an old plot\n" * 100)
        target = self.write("target.png", b"")
        os.symlink("target.png", self.path("link.png"))
        full = self.path("on_a_full_disk.png")
        os.mkfifo(self.path("fifo"))
        with open(fixture("run_a.json"), "rb") as f:
            cjk = self.write("cjk.json", f.read().replace(b"Example CPU 3000", "测试 CPU".encode("utf-8")))

        def unchanged(run):
            with open(old, "rb") as f:
                self.assertEqual(f.read(), b"an old plot\n" * 100)
            self.assertEqual(sorted(os.listdir(self.directory.name)),
                             ["cjk.json", "fifo", "link.png", "old.png", "target.png"])

        def drawn_through_the_link(run):
            self.assertEqual(os.readlink(self.path("link.png")), "target.png")
            with open(target, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        cases = (
            ("-o old.png on a full disk", lambda: (["-o", old, fixture("run_a.json")],
                                                   {"preexec_fn": file_size_limit(2000)}), 2,
             "old.png: cannot be written: File too large", unchanged),
            ("-o a new file on a full disk", lambda: (["-o", full, fixture("run_a.json")],
                                                      {"preexec_fn": file_size_limit(2000)}), 2,
             "on_a_full_disk.png: cannot be written", unchanged),
            ("-o a link", lambda: (["-o", self.path("link.png"), fixture("run_a.json")], {}), 0, None,
             drawn_through_the_link),
            ("a processor named in a script the font lacks", lambda: (["-o", self.path("link.png"), cjk], {}), 0,
             "the plot's font has no glyph for some characters"),
        )
        self.run_cases("plot_ratings.py", cases)


if __name__ == "__main__":
    unittest.main()
