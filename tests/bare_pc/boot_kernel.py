#!/usr/bin/env python3
"""Boots a multiboot kernel of the bare-PC port, or a boot floppy, under
QEMU's 486 model with 4 MiB, and gives what its first serial port sent as
standard output and the program's status as the exit status.

  boot_kernel.py [--floppy] [--type TEXT] [--serial none] <kernel or image>

The emulated clock follows the instruction count (-icount shift=7,
sleep=off): every run counts the same hundredths of a second. --type sends
TEXT to the serial port once the guest is running (the floppy's menu reads
it). Exits 77 where qemu-system-i386 is absent, 124 when the guest has not
ended within the time limit, 125 when QEMU ended otherwise than through the
debug-exit port.
"""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import time
from typing import List, Optional

SKIPPED = 77
TIMED_OUT = 124
NOT_ENDED_BY_GUEST = 125
ICOUNT_SHIFT = 7
TIME_LIMIT_SECONDS = 120.0


def qemu_command(qemu: str, path: str, floppy: bool, serial: str) -> List[str]:
    command = [qemu, "-cpu", "486", "-m", "4", "-display", "none", "-monitor", "none", "-no-reboot",
               "-icount", "shift=%d,sleep=off" % ICOUNT_SHIFT,
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-serial", serial]
    if floppy:
        command += ["-fda", path, "-boot", "a"]
    else:
        command += ["-kernel", path]
    return command


def type_slowly(process: "subprocess.Popen[bytes]", text: Optional[str]) -> None:
    """Sends the text a byte at a time, after the loader has had time to
    show its prompt."""
    if text is None or process.stdin is None:
        return
    time.sleep(1.0)
    for byte in text.encode():
        try:
            process.stdin.write(bytes([byte]))
            process.stdin.flush()
        except (BrokenPipeError, ValueError):
            return
        time.sleep(0.05)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--floppy", action="store_true", help="boot the path as a floppy image with -fda")
    parser.add_argument("--type", help="text to send to the serial port")
    parser.add_argument("--serial", choices=["stdio", "none"], default="stdio")
    parser.add_argument("path")
    args = parser.parse_args()
    qemu = shutil.which("qemu-system-i386")
    if qemu is None:
        print("skipped: qemu-system-i386 is not installed (Debian: qemu-system-x86)")
        return SKIPPED
    command = qemu_command(qemu, os.path.abspath(args.path), args.floppy, args.serial)
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    typist = threading.Thread(target=type_slowly, args=(process, args.type), daemon=True)
    typist.start()
    try:
        serial, errors = process.communicate(timeout=TIME_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        serial, errors = process.communicate()
        sys.stdout.buffer.write(serial)
        print("\nthe guest did not end within %.0f s" % TIME_LIMIT_SECONDS, file=sys.stderr)
        return TIMED_OUT
    sys.stdout.buffer.write(serial)
    sys.stdout.flush()
    sys.stderr.buffer.write(errors)
    if process.returncode % 2 == 1:
        return process.returncode >> 1
    print("QEMU ended with %d, not through the debug-exit port" % process.returncode, file=sys.stderr)
    return NOT_ENDED_BY_GUEST


if __name__ == "__main__":
    sys.exit(main())
