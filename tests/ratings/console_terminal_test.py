#!/usr/bin/env python3
"""The console report as a terminal shows it: every line within the
terminal's width (from its size, or COLUMNS), 80 columns on a pipe; colour
on a terminal only, and never with NO_COLOR or --benchmark_color=false."""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import unittest
from typing import Dict, List, Optional, Tuple

RATINGS = sys.argv.pop(1)
QUICK = ["--benchmark_min_time=0.001", "--benchmark_repetitions=2", "--progress=never"]
PROCESSES = QUICK + ["--processes=3"]
# A copy's window must hold whole units of work in every build, -O0 included.
COPIES = QUICK + ["--benchmark_min_time=0.05", "--copies=2", "--benchmark_filter=integer|mix_kernel/double"]
ESCAPE = re.compile(rb"\x1b\[[0-9;]*m")


def run(flags: List[str], columns: Optional[int], env: Dict[str, str]) -> Tuple[int, bytes]:
    """The runner's standard output, on a terminal of that many columns, or
    on a pipe when columns is None; standard error is left out."""
    environment = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "NO_COLOR")}
    environment.setdefault("TERM", "xterm")
    environment.update(env)
    if columns is None:
        done = subprocess.run([RATINGS] + flags, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=environment, timeout=120)
        return done.returncode, done.stdout
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    process = subprocess.Popen([RATINGS] + flags, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.DEVNULL, env=environment)
    os.close(slave)
    shown = b""
    while select.select([master], [], [], 120)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's other end closed
            break
        if not data:
            break
        shown += data
    os.close(master)
    return process.wait(timeout=120), shown.replace(b"\r\n", b"\n")


class Width(unittest.TestCase):
    def check_fits(self, text: bytes, width: int) -> None:
        lines = ESCAPE.sub(b"", text).decode().split("\n")
        self.assertGreater(len(lines), 10, text)
        for line in lines:
            self.assertLessEqual(len(line), width, "%r in %d columns:\n%s" % (line, width, text.decode()))
        # The width is used, not only kept to: a note fills its lines.
        self.assertGreater(max(len(line) for line in lines), width - 12, text.decode())

    def footer_words(self, text: bytes) -> List[str]:
        """The words of the sentences under the tables, up to the verdict:
        they depend on the flags, not on the figures."""
        lines = ESCAPE.sub(b"", text).decode().split("\n")
        start = next(k for k, line in enumerate(lines) if line.startswith(("A rating is ", "The aggregate is ")))
        end = next(k for k in range(start, len(lines)) if re.match(r"^(Every |[0-9]+ workload)", lines[k]))
        return " ".join(lines[start:end]).split()

    def test_every_line_fits_the_terminal_or_the_columns_given(self) -> None:
        for flags in (PROCESSES, COPIES):
            _, unwrapped = run(flags, None, {"COLUMNS": "10000"})
            for width in (80, 120):
                for where in ("terminal", "COLUMNS"):
                    with self.subTest(flags=flags, width=width, where=where):
                        if where == "terminal":
                            status, text = run(flags, width, {})
                        else:
                            status, text = run(flags, None, {"COLUMNS": str(width)})
                        # A copy of a busy machine may finish no unit in a window this short.
                        self.assertIn(status, (0, 1) if flags == COPIES else (0,), text)
                        self.check_fits(text, width)
                        # No word is broken: the footer's words are those of a line wide enough.
                        self.assertEqual(self.footer_words(text), self.footer_words(unwrapped))

    def test_a_pipe_has_eighty_columns_whatever_the_terminal(self) -> None:
        status, text = run(PROCESSES, None, {})
        self.assertEqual(status, 0, text)
        self.check_fits(text, 80)
        # COLUMNS that is no width is not taken.
        status, text = run(PROCESSES, None, {"COLUMNS": "wide"})
        self.check_fits(text, 80)


class Colour(unittest.TestCase):
    def test_colour_only_on_a_terminal_as_asked(self) -> None:
        cases = [
            # flags, on a terminal, environment, coloured
            ([], False, {}, False),
            ([], True, {}, True),
            ([], True, {"NO_COLOR": "1"}, False),
            ([], True, {"NO_COLOR": ""}, True),
            ([], True, {"TERM": "dumb"}, False),
            (["--benchmark_color=false"], True, {}, False),
            (["--benchmark_color=true"], False, {}, True),
            (["--benchmark_color=true"], True, {"NO_COLOR": "1"}, True),
            (["--benchmark_color=auto"], False, {}, False),
        ]
        for flags, terminal, env, coloured in cases:
            with self.subTest(flags=flags, terminal=terminal, env=env):
                status, text = run(PROCESSES + flags, 100 if terminal else None, env)
                self.assertEqual(status, 0, text)
                self.assertEqual(b"\x1b[" in text, coloured, text)
                if coloured:
                    self.assertIn(b"\x1b[32mEvery workload computed its known result.\x1b[0m\n", text)


if __name__ == "__main__":
    unittest.main()
