#!/usr/bin/env python3
"""Checks that each object of the static build is compiled for the processor
of its banner label: the last -march of every compile command of a target
(the one that counts) is the one given for it.

  check_label_march.py COMPILE_COMMANDS.json TARGET=MARCH...

Exits 1, naming the object, if a command has another -march, or a target
has no command at all.
"""
import json
import re
import shlex
import sys

OBJECT = re.compile(r"CMakeFiles/([^/]+)\.dir/")


def last_march(arguments):
    marches = [a.split("=", 1)[1] for a in arguments if a.startswith("-march=")]
    return marches[-1] if marches else None


def main(argv):
    with open(argv[0]) as f:
        commands = json.load(f)
    expected = dict(pair.split("=", 1) for pair in argv[1:])
    seen = {target: 0 for target in expected}
    failures = []
    for entry in commands:
        arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = arguments[arguments.index("-o") + 1] if "-o" in arguments else ""
        match = OBJECT.search(output)
        if not match or match.group(1) not in expected:
            continue
        target = match.group(1)
        seen[target] += 1
        march = last_march(arguments)
        if march != expected[target]:
            failures.append("%s: compiled with -march=%s, not %s" % (output, march, expected[target]))
    failures += ["%s: no compile command" % target for target, count in seen.items() if not count]
    for failure in failures:
        print(failure)
    print("%d objects of %d targets: %s" % (sum(seen.values()), len(expected),
                                            "wrong processor" if failures else "each for its label's processor"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
