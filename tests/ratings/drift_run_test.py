#!/usr/bin/env python3
"""A real run during which the machine slows down: the run and a busy loop
share one CPU from the run's middle process on, so every workload's later
processes get a small part of the CPU. The run must say that the machine's
speed changed, in the notes and in the JSON's drift. (That a steady run is
not called drifted rests on fixtures: a real run cannot be kept steady on a
shared machine.)"""
import json
import os
import re
import select
import signal
import subprocess
import sys
import time
import unittest

RATINGS = sys.argv.pop(1)
PROCESSES = 15
FLAGS = ["--processes=%d" % PROCESSES, "--benchmark_repetitions=5", "--benchmark_min_time=0.03",
         "--benchmark_filter=integer|mix_kernel/double", "--benchmark_format=json", "--progress=always"]
# The progress line is rewritten at most ten times a second, so it may skip
# a process: any from the middle one on will do.
HALFWAY = PROCESSES // 2 + 1
# With L other processes on the CPU the run keeps (1 + L) / (1 + L + 12) of
# its share: less than 0.6 while L stays below 17.
BUSY_LOOPS = 12


def past_halfway(progress):
    return any(int(k) >= HALFWAY for k in re.findall(rb"process (\d+) of %d" % PROCESSES, progress))


def one_cpu():
    # Not the last CPU, where compare_builds.py pins its turns by default.
    allowed = sorted(os.sched_getaffinity(0))
    return allowed[len(allowed) // 2]


def pinned(cpu):
    return lambda: os.sched_setaffinity(0, {cpu})


def rated_run(hog_from_halfway):
    """The run's JSON context, with a busy loop on its CPU from the middle
    process on when asked."""
    cpu = one_cpu()
    run = subprocess.Popen([RATINGS] + FLAGS, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=pinned(cpu))
    hog = None
    out, err = b"", b""
    deadline = time.monotonic() + 240
    try:
        streams = [run.stdout, run.stderr]
        while streams and time.monotonic() < deadline:
            for s in select.select(streams, [], [], 5)[0]:
                data = os.read(s.fileno(), 65536)
                if not data:
                    streams.remove(s)
                elif s is run.stdout:
                    out += data
                else:
                    err += data
                    if hog_from_halfway and hog is None and past_halfway(err):
                        # Enough busy loops that the run loses most of its CPU
                        # however many other processes already share it.
                        hog = [subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=pinned(cpu))
                               for _ in range(BUSY_LOOPS)]
        run.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        for loop in hog or []:
            loop.kill()
            loop.wait()
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 0, err.decode(errors="replace")[-2000:]
    document = json.loads(out)
    return document["context"], hog is not None, process_ratings(document)


def process_ratings(document):
    """Each workload's fastest time of every process, for a failure's message."""
    fastest = {}
    for entry in document["benchmarks"]:
        if entry.get("run_type") == "iteration":
            by_process = fastest.setdefault(entry["run_name"], {})
            process = int(entry["process"])
            by_process[process] = min(by_process.get(process, entry["real_time"]), entry["real_time"])
    return {name: [round(t, 3) for _, t in sorted(times.items())] for name, times in fastest.items()}


class DriftOfARealRun(unittest.TestCase):
    def test_a_busy_loop_from_halfway_is_said_as_the_machine_slowing(self):
        context, hogged, ratings = rated_run(hog_from_halfway=True)
        self.assertTrue(hogged, "the progress never reached the middle process")
        self.assertEqual(context["drifted"], "true", (context["drift"], ratings))
        self.assertLess(float(context["drift"]), -0.2, (context["drift"], ratings))
        self.assertRegex(context["notes"], r"the machine's speed changed by about \d+ % during the run; "
                                           r"compare only with runs made beside it")


if __name__ == "__main__":
    unittest.main()
