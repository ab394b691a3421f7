#!/usr/bin/env python3
"""Boots a multiboot kernel of the bare-PC port, or a boot floppy, under
QEMU's 486 model with 4 MiB, and gives what its first serial port sent as
standard output and the program's status as the exit status.

  boot_kernel.py [--floppy] [--type TEXT] [--serial none] <kernel or image>

The emulated clock follows the instruction count (-icount shift=7,
sleep=off): every run counts the same hundredths of a second. --type sends
TEXT and a carriage return to the serial port once the floppy's loader
shows its prompt. Exits 77 where qemu-system-i386 is absent, 124 when the guest has not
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
PROMPT = b"boot: "


def qemu_command(qemu: str, path: str, floppy: bool, serial: str, typing: bool) -> List[str]:
    # While the guest waits for a key, sleep=off would let its clock run
    # past the menu's time-out before anyone could type; a program never
    # waits, so its clock follows the instruction count either way.
    sleep = "on" if typing else "off"
    command = [qemu, "-cpu", "486", "-m", "4", "-display", "none", "-monitor", "none", "-no-reboot",
               "-icount", "shift=%d,sleep=%s" % (ICOUNT_SHIFT, sleep),
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-serial", serial]
    if floppy:
        # Read-only: two tests may boot the same image at once.
        command += ["-drive", "file=%s,if=floppy,format=raw,readonly=on" % path.replace(",", ",,"), "-boot", "a"]
    else:
        command += ["-kernel", path]
    return command


def run(command: List[str], text: Optional[str]) -> "tuple[bytes, bytes, Optional[int]]":
    """Runs QEMU, typing the text and Enter once the loader's prompt has
    appeared on the serial port; None for the status when the time limit
    passed."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert process.stdin is not None and process.stdout is not None and process.stderr is not None
    serial = bytearray()
    errors: List[bytes] = []
    stderr = process.stderr
    reader = threading.Thread(target=lambda: errors.append(stderr.read()), daemon=True)
    reader.start()
    timer = threading.Timer(TIME_LIMIT_SECONDS, process.kill)
    timer.start()
    pending = None if text is None else text.encode() + b"\r"
    try:
        while True:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            serial += chunk
            if pending is not None and PROMPT in serial:
                for byte in pending:
                    process.stdin.write(bytes([byte]))
                    process.stdin.flush()
                    time.sleep(0.05)
                pending = None
    finally:
        process.stdin.close()
        status = process.wait()
        timed_out = not timer.is_alive()
        timer.cancel()
        reader.join()
    return bytes(serial), b"".join(errors), None if timed_out else status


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
    command = qemu_command(qemu, os.path.abspath(args.path), args.floppy, args.serial, args.type is not None)
    serial, errors, status = run(command, args.type)
    sys.stdout.buffer.write(serial)
    sys.stdout.flush()
    sys.stderr.buffer.write(errors)
    if status is None:
        print("\nthe guest did not end within %.0f s" % TIME_LIMIT_SECONDS, file=sys.stderr)
        return TIMED_OUT
    if status % 2 == 1:
        return status >> 1
    print("QEMU ended with %d, not through the debug-exit port" % status, file=sys.stderr)
    return NOT_ENDED_BY_GUEST


if __name__ == "__main__":
    sys.exit(main())
