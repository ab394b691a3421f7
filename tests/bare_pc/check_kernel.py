#!/usr/bin/env python3
"""Boots one of the nine programs' kernels under QEMU (boot_kernel.py) and
checks what its serial port carried: byte for byte the kernel's golden copy
(timing lines and rating included: the emulated clock follows the
instruction count), the report before the end line against the program's
golden copy of every port (tests/golden/), and the status given through
the debug-exit port.

  check_kernel.py [--status N] [--serial none] [--floppy --type TEXT]
                  [--kernel-golden FILE] [--report-golden FILE]...
                  [--expect-line LINE]... [--listed-before-prompt TEXT]...
                  <kernel or image>

Without --kernel-golden the serial bytes are not compared; --expect-line
asks for a line among them; with --serial none only the status is checked.
--listed-before-prompt asks for a text on the serial line before the
loader's first prompt: what a user on a null-modem cable sees of the menu.
A floppy's serial output must not hold the BIOS's own lines: they reach the
serial port only where the BIOS mirrors the screen there (QEMU's
-nographic), which would let the screen's menu pass for the serial one.
A floppy's serial output is checked from the end of the loader's lines on;
there each --report-golden is that of one program of the nine, in the
order they ran. Exits 77 (skipped) where
qemu-system-i386 is absent.
"""
import argparse
import os
import re
import subprocess
import sys
from typing import List, Optional

from boot_kernel import PROMPT
from synthbench import compare_report

HERE = os.path.dirname(os.path.abspath(__file__))

SKIPPED = 77


BIOS_MIRROR = b"SeaBIOS"


END_LINE = re.compile(rb"\n-- the program has ended, status (\d+); the machine is halted\n")


def after_loader(serial: bytes) -> bytes:
    """What the kernels sent: the loader ends its lines with CR LF, a
    report never does."""
    return serial[serial.rfind(b"\r\n") + 2:]


def problems_of(serial: bytes, status: int, args: argparse.Namespace) -> List[str]:
    problems = []
    if status != args.status:
        problems.append("the status was %d, not %d" % (status, args.status))
    if args.serial == "none":
        return problems
    before_prompt = serial.split(PROMPT, 1)[0]
    for text in args.listed_before_prompt:
        if text.encode() not in before_prompt:
            problems.append("%r is not on the serial line before the prompt %r" % (text, PROMPT.decode()))
    if args.floppy:
        if BIOS_MIRROR in serial:
            problems.append("the serial line carries the BIOS's screen (%r): the test must not rely on a mirror"
                            % BIOS_MIRROR.decode())
        serial = after_loader(serial)
    lines = compare_report.split_lines(serial)
    for line in args.expect_line:
        if line.encode() not in lines:
            problems.append("no line %r" % line)
    if args.kernel_golden:
        with open(args.kernel_golden, "rb") as f:
            expected = f.read()
        if serial != expected:
            difference = compare_report.first_difference(compare_report.split_lines(expected), lines)
            problems.append("the serial output differs from %s: %s" % (args.kernel_golden, difference or
                                                                       "in the bytes at the end of a line"))
    # Each program's report ends with its end line; the last one's status
    # is the one QEMU gave.
    start = 0
    ends = list(END_LINE.finditer(serial))
    if not ends or ends[-1].end() != len(serial) or int(ends[-1].group(1)) != args.status:
        problems.append("the serial output does not end with the end line of status %d" % args.status)
    if args.report_golden and len(ends) != len(args.report_golden):
        problems.append("%d programs ended, not %d" % (len(ends), len(args.report_golden)))
    for end, golden in zip(ends, args.report_golden):
        difference = compare_report.difference_from_golden(golden, serial[start:end.start()])
        if difference:
            problems.append("the report differs from %s: %s" % (golden, difference))
        start = end.end()
    return problems


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--serial", choices=["stdio", "none"], default="stdio")
    parser.add_argument("--floppy", action="store_true")
    parser.add_argument("--type")
    parser.add_argument("--kernel-golden")
    parser.add_argument("--report-golden", action="append", default=[])
    parser.add_argument("--expect-line", action="append", default=[])
    parser.add_argument("--listed-before-prompt", action="append", default=[])
    parser.add_argument("path")
    args = parser.parse_args(argv)
    command = [sys.executable, os.path.join(HERE, "boot_kernel.py"), "--serial", args.serial, args.path]
    if args.floppy:
        command[2:2] = ["--floppy"]
    if args.type is not None:
        command[2:2] = ["--type", args.type]
    run = subprocess.run(command, stdout=subprocess.PIPE)
    if run.returncode == SKIPPED:
        sys.stdout.buffer.write(run.stdout)
        return SKIPPED
    problems = problems_of(run.stdout, run.returncode, args)
    for problem in problems:
        print(problem)
    if problems:
        print("the serial output was:")
        sys.stdout.buffer.write(run.stdout)
        return 1
    print("the serial output and the status are as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
