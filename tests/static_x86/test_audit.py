#!/usr/bin/env python3
"""Proves that the instruction audit finds what it must in a linked binary:
every planted instruction for a 386 with 387, and for a 486 all but the
486's own additions.

  test_audit.py <audit_instructions.py> <planted program>
"""
import re
import subprocess
import sys

LATER_THAN_486 = ["cmovne", "fcmovb", "fcomi", "fucomip", "cpuid", "rdtsc", "%mm0", "%xmm0", "nopl"]
LATER_THAN_386 = ["bswap", "cmpxchg", "xadd", "invd", "wbinvd"]


def problem_pattern(program):
    """A problem line of the audit: the file's path as given (which may hold
    blanks), the address, the function, the instruction."""
    return re.compile(r"^  " + re.escape(program) + r": [0-9a-f]+ <[^>]*>: (\S+) ?(.*)$")


def flagged(script, program, processor):
    run = subprocess.run([sys.executable, script, "--all", "--processor", processor, program], capture_output=True,
                         text=True)
    found = set()
    pattern = problem_pattern(program)
    for line in run.stdout.splitlines():
        problem = pattern.match(line)
        if problem:
            found.add(problem.group(1))
            found.update(re.findall(r"%[xyz]?mm\d+", problem.group(2)))
    return run.returncode, found


def main():
    script, program = sys.argv[1], sys.argv[2]
    failed = False
    for processor, expected, allowed in (("486", LATER_THAN_486, LATER_THAN_386),
                                         ("386", LATER_THAN_486 + LATER_THAN_386, [])):
        status, found = flagged(script, program, processor)
        if status != 1:
            print("the audit for a %s passed the planted program (status %d)" % (processor, status))
            failed = True
        for instruction in expected:
            if instruction not in found:
                print("the audit for a %s missed %s" % (processor, instruction))
                failed = True
        for instruction in allowed:
            if instruction in found:
                print("the audit for a %s flagged %s, which a 486 has" % (processor, instruction))
                failed = True
    print("FAILED" if failed else "the audit finds every planted instruction")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
