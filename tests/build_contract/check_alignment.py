#!/usr/bin/env python3
"""Checks that every function of the kernel libraries starts on a 64-byte
boundary in the programs that link them.

  check_alignment.py NM LIBRARY... -- PROGRAM...

Each library's functions (its text symbols, clones included; not the weak
or link-once ones, of which the linker may take another object's copy, nor
the cold parts that GCC splits off, which are no function starts) are
looked up in every program. Prints each misplaced function and exits 1 if there is one, or if
a library has no function in any program.
"""
import collections
import subprocess
import sys

BOUNDARY = 64


def text_symbols(nm, path):
    """(address, name) of each function defined in the file."""
    listing = subprocess.run([nm, "--defined-only", path], capture_output=True, text=True, check=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "Tt" and ".cold" not in fields[2]:
            symbols.append((int(fields[0], 16), fields[2]))
    return symbols


def main(argv):
    nm, files = argv[0], argv[1:]
    split = files.index("--")
    libraries, programs = files[:split], files[split + 1:]
    defined = {library: [name for _, name in text_symbols(nm, library)] for library in libraries}
    # A function defined in several objects (a link-once copy, such as the
    # 32-bit PIC thunks) is placed from whichever the linker takes.
    counts = collections.Counter(name for names in defined.values() for name in names)
    kernels = {library: {name for name in names if counts[name] == 1} for library, names in defined.items()}
    every = set().union(*kernels.values())
    failures = []
    seen = set()
    for program in programs:
        for address, name in text_symbols(nm, program):
            if name in every:
                seen.add(name)
                if address % BOUNDARY:
                    failures.append("%s: %s at 0x%x, %d bytes past a %d-byte boundary"
                                    % (program, name, address, address % BOUNDARY, BOUNDARY))
    for library, names in kernels.items():
        if not names & seen:
            failures.append("%s: no function of it in %s" % (library, " ".join(programs)))
    for failure in failures:
        print(failure)
    print("%d kernel functions checked in %d programs: %s"
          % (len(seen), len(programs), "misplaced" if failures else "every one on a %d-byte boundary" % BOUNDARY))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
