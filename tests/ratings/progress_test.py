#!/usr/bin/env python3
"""The runner's progress: on a pseudo-terminal it is one line rewritten in
place on standard error and erased before the table; on a pipe, or with
--progress=never, there is none; --progress=always shows it on a pipe."""
import os
import pty
import select
import subprocess
import sys
import unittest

RATINGS = sys.argv.pop(1)
# At least 0.6 s of measured time: the line is rewritten at most every 0.1 s.
QUICK = ["--benchmark_min_time=0.005", "--benchmark_repetitions=60", "--benchmark_filter=integer|mix_kernel/double"]
ONE_PROCESS = ["--processes=1"]
# Each process 0.3 s or more: the line shows which one runs.
PROCESSES = ["--processes=3", "--benchmark_repetitions=30"]
# Windows long enough for a unit of every workload on a busy machine.
COPIES = ["--copies=2", "--benchmark_min_time=0.02", "--benchmark_repetitions=5"]
ERASE = b"\r\x1b[K"


def run(flags, stdout_terminal, stderr_terminal, term=None):
    """Standard output and standard error, each from a pipe or a terminal of
    its own; with both on terminals they share one, in the order written."""
    master = None
    streams = {}
    if stdout_terminal or stderr_terminal:
        master, slave = pty.openpty()
    out = slave if stdout_terminal else subprocess.PIPE
    err = slave if stderr_terminal else subprocess.PIPE
    # Wide enough for the tables of copies, whose first line the test finds.
    env = dict(os.environ, COLUMNS="200")
    if term is not None:
        env["TERM"] = term
    process = subprocess.Popen([RATINGS] + QUICK + flags, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
    if master is not None:
        os.close(slave)
    terminal = b""
    pipes = {p: b"" for p in (process.stdout, process.stderr) if p is not None}
    readers = [master] if master is not None else []
    readers += list(pipes)
    while readers:
        for r in select.select(readers, [], [], 120)[0]:
            try:
                data = os.read(r if isinstance(r, int) else r.fileno(), 65536)
            except OSError:  # the terminal's other end closed
                data = b""
            if not data:
                readers.remove(r)
            elif r is master:
                terminal += data
            else:
                pipes[r] += data
    process.wait(timeout=120)
    for p in pipes:
        p.close()
    if master is not None:
        os.close(master)
    streams["status"] = process.returncode
    streams["out"] = terminal if stdout_terminal else pipes[process.stdout]
    streams["err"] = terminal if stderr_terminal else pipes[process.stderr]
    return streams


class Progress(unittest.TestCase):
    def test_a_terminal_shows_it_in_place_and_it_is_gone_before_the_table(self):
        # The repetitions come in a random order; the rounds in the table's.
        for flags, where in ((ONE_PROCESS, rb"[a-z_/]+: "), (COPIES, rb"round 1 of 5, integer_passes: "),
                             (PROCESSES, rb"process 1 of 3: ")):
            with self.subTest(flags=flags):
                shown = run(flags, True, True)
                # On a busy machine a copy may finish no unit in windows this
                # short: its workload is unrated (status 1), the run still whole.
                self.assertIn(shown["status"], (0, 1) if flags == COPIES else (0,), shown)
                text = shown["out"]
                self.assertRegex(text, rb"\r\x1b\[K" + where + rb"0% done, time left not yet known")
                self.assertRegex(text, rb"\r\x1b\[K[a-z_/0-9 ,]+: [0-9]+% done, (about [0-9]+ (min [0-9]+ )?s|under 1 s) left")
                if flags == PROCESSES:
                    self.assertRegex(text, rb"\r\x1b\[Kprocess 3 of 3: [3-9][0-9]% done, ")
                # The table starts on the erased line, and nothing of the progress follows it.
                table = text.index(b"Workload ")
                self.assertEqual(text.rindex(ERASE), table - len(ERASE), text)
                self.assertNotIn(b"% done", text[table:])
                self.assertNotIn(b"\n", text[text.index(ERASE):table], "updated in place, not line by line")

    def test_standard_error_alone_on_a_terminal(self):
        shown = run(ONE_PROCESS, False, True)
        self.assertEqual(shown["status"], 0, shown)
        self.assertIn(b"% done", shown["err"])
        self.assertTrue(shown["err"].endswith(ERASE), shown["err"][-80:])
        self.assertNotIn(b"% done", shown["out"])

    def test_a_dumb_terminal_gets_carriage_returns_and_no_escapes(self):
        shown = run(ONE_PROCESS, False, True, term="dumb")
        self.assertEqual(shown["status"], 0, shown)
        self.assertRegex(shown["err"], rb"\r[a-z_/]+: [0-9]+% done")
        self.assertNotIn(b"\x1b", shown["err"])
        # Blanked out at the end: spaces between the last two carriage returns.
        self.assertRegex(shown["err"], rb"\r +\r$")

    def test_none_on_a_pipe_or_when_turned_off(self):
        for flags, stderr_terminal in ((ONE_PROCESS, False), (ONE_PROCESS + ["--progress=never"], True),
                                       (PROCESSES + ["--progress=auto"], False)):
            with self.subTest(flags=flags, stderr_terminal=stderr_terminal):
                quiet = run(flags, False, stderr_terminal)
                self.assertEqual(quiet["status"], 0, quiet)
                self.assertEqual(quiet["err"], b"")
                self.assertIn(b"Workload ", quiet["out"])

    def test_always_shows_it_on_a_pipe(self):
        forced = run(ONE_PROCESS + ["--progress=always"], False, False)
        self.assertEqual(forced["status"], 0, forced)
        self.assertRegex(forced["err"], rb"^\r\x1b\[K[a-z_/]+: 0% done")
        self.assertTrue(forced["err"].endswith(ERASE))


if __name__ == "__main__":
    unittest.main()
