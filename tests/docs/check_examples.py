#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md that show a program's
output, and fails when an example no longer has the shape of what the
program prints today: the same headings, column names, workloads, units and
sentences. What depends on the clock or the machine is masked on both
sides: every number, the facts about the processor and the compiler,
verdicts, and the warnings and notes that a busy machine adds. A line
"..." in an example stands for any lines of the output.

An example is a fenced block whose first line is "$ COMMAND"; the command,
after any NAME=VALUE settings of the environment, is one of
  RUNNER_PATH [OPTIONS]            the runner (build/*/ratings/ratings or
                                   synthbench), run as the built RUNNER;
  build/*/PATH [ARGUMENTS]         another program of the build tree, run
                                   as the one beside RUNNER, to the byte;
  python3 scripts/compare_builds.py [OPTIONS] RUNNER...
                                   run with a stand-in runner for each;
  python3 scripts/compare_ratings.py FILE...
  /usr/bin/python3 /usr/share/benchmark/compare.py [OPTIONS] FILE...
                                   run on the files of docs/ as written, so
                                   that their output is fixed to the byte
                                   (compare.py skipped when not installed).
usage: check_examples.py SOURCE_DIR RUNNER"""
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^\s*```")
# Each run of the runner in the test is short: the shape does not depend on
# how long a repetition lasts.
QUICK = "--benchmark_min_time=0.001"
# Enough windows for a 95% interval, each long enough to hold a whole unit in
# every build (-O0 and the sanitizers included) on a busy machine.
QUICK_COPIES = ["--benchmark_min_time=0.03", "--benchmark_repetitions=80"]
COMPARE_PY = "/usr/share/benchmark/compare.py"
# Lines that a busy machine or a drift adds, and facts about the machine.
TIMING_ITEMS = re.compile(r"^(warning:|note:|Load average:|The machine's speed|Slowest CPU:|This machine's runs have varied)")
FACTS = re.compile(r"^(Processor|Compiler|Kernel flags|Addresses):.*")
FAULTED = re.compile(r"measurement fault:|have no valid throughput rating")
NUMBER = re.compile(r"[-+]?\d+(?:[.,]\d+)*")


def examples(path):
    """Yields (line number, command, output lines) of every fenced block of
    the page that starts with "$ "."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().splitlines()
    block, start, indent = None, 0, 0
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            if block is None:
                block, start, indent = [], number + 1, len(line) - len(line.lstrip())
                continue
            if block and block[0].startswith("$ "):
                yield start, block[0][2:], block[1:]
            block = None
        elif block is not None:
            block.append(line[indent:] if line[:indent].isspace() else line)


def items(lines):
    """The lines, each with its indented continuation lines joined to it."""
    joined = []
    for line in lines:
        if joined and joined[-1] and re.match(r"^ {2,}\S", line):
            joined[-1] += " " + line.strip()
        else:
            joined.append(line.rstrip())
    return joined


def shape(lines, paths=()):
    """The words of the lines with everything that the clock or the machine
    decides masked; "..." kept as a word of its own."""
    words = []
    for item in items(lines):
        if TIMING_ITEMS.match(item) or TIMING_ITEMS.match(item[2:] if item.startswith("- ") else ""):
            continue
        # A Markdown row's verdict, as the table's, is what the machine made it.
        item = re.sub(r"^(\|.*\| )[^|]+( \|)$", r"\1VERDICT\2", item) if item.startswith("| ") and re.search(r"\d", item) else item
        item = FACTS.sub(lambda m: m.group(1) + ":", item)
        for path in paths:
            item = item.replace(path, "PATH")
        item = re.sub(r"\] .*$", "] VERDICT", item)
        # The system check's advice follows what the machine is doing now.
        item = re.sub(r"\s->\s.*$", "", item)
        item = re.sub(r"^Summary: .*$", "Summary: SUMMARY", item)
        item = re.sub(r"^(compare_builds\.py: \S+) .*$", r"\1 VERDICT", item)
        item = item.replace("95% within run*", "95% within run")
        words += NUMBER.sub("N", item).split()
    return words


def matches(expected, actual):
    """Whether actual is expected, where "..." in expected stands for any
    words."""
    segments = [[]]
    for word in expected:
        if word == "...":
            segments.append([])
        else:
            segments[-1].append(word)
    first, last = segments[0], segments[-1]
    if actual[:len(first)] != first or (len(segments) > 1 and last and actual[len(actual) - len(last):] != last):
        return False
    if len(segments) == 1:
        return actual == first
    at, end = len(first), len(actual) - len(last)
    for segment in segments[1:-1]:
        found = next((i for i in range(at, end - len(segment) + 1) if actual[i:i + len(segment)] == segment), None)
        if found is None:
            return False
        at = found + len(segment)
    return True


def stand_in(directory, name, source, speed):
    """A stand-in runner for compare_builds.py: the tests' fake runner."""
    fake = os.path.join(source, "tests", "scripts", "fixtures", "fake_ratings.py")
    path = os.path.join(directory, name)
    with open(path, "w") as script:
        script.write("#!/bin/sh\nFAKE_NAME=%s FAKE_SPEED=%s FAKE_PROCESSES=1 exec %s %s \"$@\"\n" % (
            shlex.quote(name), speed, shlex.quote(sys.executable), shlex.quote(fake)))
    os.chmod(path, 0o755)
    return path


def run(command, source, runner, scratch):
    """The command's output today, standard output then standard error, the
    paths to mask and whether the output is fixed to the byte; None when it
    cannot run here, or why the machine kept it from a fair run."""
    words = shlex.split(command)
    environment = dict(os.environ, PYTHONPATH=os.path.join(source, "python"))
    while words and re.match(r"^[A-Z_]+=", words[0]):
        name, _, value = words.pop(0).partition("=")
        environment[name] = value
    paths, exact = [], True
    built = re.match(r"^build/[^/]+/(.+)$", words[0])
    if words[0] == "synthbench" or words[0].endswith("ratings/ratings"):
        exact = False
        arguments = words[1:]
        if not any(a.startswith("--x") for a in arguments):
            copies = any(a.startswith("--copies") for a in arguments)
            arguments = [re.sub(r"^--copies=\d+$", "--copies=2", a) for a in arguments]
            arguments += QUICK_COPIES if copies else [QUICK]
            if copies and len(os.sched_getaffinity(0)) < 2:
                return None
        argv = [runner] + arguments
    elif built:
        # Another program of a build tree: the one built beside the runner.
        argv = [os.path.join(os.path.dirname(os.path.dirname(runner)), built.group(1))] + words[1:]
    elif words[:2] == ["python3", "scripts/compare_builds.py"]:
        exact = False
        options = [w for w in words[2:] if w.startswith("-")]
        builds = [w for w in words[2:] if not w.startswith("-")]
        environment.update(FAKE_LOG=os.path.join(scratch, "turns.log"), FAKE_DRIFT="0")
        stand_ins = [stand_in(scratch, chr(ord("A") + i), source, 1 if i == 0 else 0.5)
                     for i in range(len(builds))]
        argv = [sys.executable, os.path.join(source, "scripts", "compare_builds.py")] + options + stand_ins
        paths = builds + stand_ins
    elif words[:2] == ["python3", "scripts/compare_ratings.py"]:
        argv = [sys.executable, os.path.join(source, words[1])] + words[2:]
    elif len(words) > 1 and words[1] == COMPARE_PY:
        if not os.path.isfile(COMPARE_PY) or subprocess.run(
                [words[0], "-c", "import scipy"], capture_output=True).returncode != 0:
            return None
        argv = words
    else:
        raise ValueError("no way to run: " + command)
    for attempt in range(3):
        done = subprocess.run(argv, cwd=source, env=environment, capture_output=True, text=True, timeout=300)
        # A copy that the machine held back leaves its workload without a
        # throughput, which no example shows: the run is made again, and
        # where the machine is that busy every time, the example is not
        # judged by it.
        if not FAULTED.search(done.stdout):
            return (done.stdout + done.stderr).splitlines(), paths, exact
    return "the machine held a copy back in each of 3 runs: " + FAULTED.search(done.stdout).group(0)


def check(source, runner, pages):
    problems, count = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        for page in pages:
            for number, command, shown in examples(os.path.join(source, page)):
                result = run(command, source, runner, scratch)
                if result is None or isinstance(result, str):
                    print(f"{page}:{number}: skipped, {result or 'cannot run here'}: {command}")
                    continue
                printed, paths, exact = result
                count += 1
                expected = shown if exact else shape(shown, paths)
                actual = printed if exact else shape(printed, paths)
                if expected == actual if exact else matches(expected, actual):
                    continue
                diff = difflib.unified_diff(expected, actual, "example", "today", lineterm="", n=3 if exact else 6)
                problems.append(f"{page}:{number}: {command}: the example is not what it prints today\n" +
                                "\n".join(diff))
    return problems, count


def main(argv):
    if len(argv) != 3:
        print(__doc__.splitlines()[-1], file=sys.stderr)
        return 2
    source, runner = argv[1], os.path.abspath(argv[2])
    names = sorted(os.listdir(os.path.join(source, "docs")))
    pages = ["README.md"] + [os.path.join("docs", name) for name in names if name.endswith(".md")]
    problems, count = check(source, runner, pages)
    for problem in problems:
        print(problem)
    print(f"{count} examples checked: {len(problems)} drifted")
    return 1 if problems or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
