#!/usr/bin/env python3
"""The example checker's rules on small texts: each case is an example as a
page shows it, what the program printed, and whether the checker takes the
example as the program's; and the examples found in a page."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_examples  # noqa: E402

TABLE = """Processor:    AMD EPYC, 15 logical cores, 2596 MHz
Compiler:     g++ 12.2.0
Load average: 1.57
Processes:    13 of 5 repetitions of every workload, one after another

Workload            Unit             Rating            95% within run      Median  Disturbed
dense_solve/double  kflops          9277881        9030479 to 9560088     9050898         9%
mix_kernel/single   KFlints/sec  18608042.2  18280136.7 to 19328945.7  18280136.7         3%

Rating: the fastest third of the processes' ratings, rank 5 of 13 from the fastest, where a process's rating is the rate
that the fastest 5% of its repetitions reached.
Every workload computed its known result."""

# Another machine and another moment: other figures, facts and widths, a
# drift's star, no load average, and warnings.
TODAY = """Processor:    Other CPU, 4 logical cores, 3000 MHz
Compiler:     clang++ 14.0.6
Processes:    9 of 5 repetitions of every workload, one after another

Workload            Unit           Rating           95% within run*      Median  Disturbed
dense_solve/double  kflops        77881        7030479 to 9560088     9050898        39%
mix_kernel/single   KFlints/sec  1.2  1.7 to 19.7  182.9         31%

Rating: the fastest third of the processes' ratings, rank 3 of 9 from the fastest, where a process's rating is
the rate that the fastest 5% of its repetitions reached.
Every workload computed its known result.
warning: dense_solve/double: the machine was busy during part of the run: 39% of the repetitions were more than 5%
  slower than the rest. The rating comes from the undisturbed part.
warning: the machine's speed changed by about 10 % during the run."""

BUILDS = """  A (baseline)  build/release/ratings/ratings  (given --processes=1)
workload            unit         A rating  B rating        B/A [interval]  verdict
dense_solve/double  kflops        8381592   6699280  0.744 [0.583, 0.875]  slower by 25.6 %
Summary: B is 25.6 % slower in dense_solve/double; geometric mean of B/A 0.821 [0.725, 0.846]"""

BUILDS_TODAY = """  A (baseline)  /tmp/x/A  (given --processes=1)
workload            unit         A rating  B rating        B/A [interval]  verdict
dense_solve/double  kflops        8381592   8399280  1.004 [0.983, 1.015]  no clear difference
Summary: no clear difference beyond 2 % in every workload; geometric mean of B/A 1.001 [0.995, 1.005]"""

COPIES = """Workload            Unit         One copy alone   Slowest copy   Fastest copy
dense_solve/double  kflops              9835693     9851646 #0     9934442 #3
Every copy of every workload computed its known result."""

# A CPU that was slower alone on this run.
COPIES_TODAY = COPIES.replace("\nEvery", """
Slowest CPU: dense_solve/double: CPU 3 alone is slower than every other CPU beyond its interval: 9035693 kflops
  (9000000 to 9100000); the other CPUs alone 9800000 to 9900000.
Every""")


def replaced(text, old, new):
    assert old in text, old
    return text.replace(old, new)


# (name, example, printed today, paths to mask, taken as the program's)
CASES = [
    ("other figures, facts, widths and warnings", TABLE, TODAY, [], True),
    ("a column renamed", TABLE, replaced(TODAY, "Disturbed", "Slowed"), [], False),
    ("a workload's unit changed", TABLE, replaced(TODAY, "KFlints/sec  1.2", "MFlints/sec  1.2"), [], False),
    ("a fact no longer printed", TABLE, replaced(TODAY, "Compiler:     clang++ 14.0.6\n", ""), [], False),
    ("a sentence of the footer changed", TABLE, replaced(TODAY, "from the fastest,", "from the top,"), [], False),
    ("a line the program adds", TABLE, TODAY + "\nRun again with --processes=25.", [], False),
    ("elided lines", replaced(TABLE, TABLE[TABLE.index("Workload "):TABLE.index("\nRating:")], "..."),
     TODAY, [], True),
    ("elided lines that hide no change", "...\nEvery workload computed its known result.", TODAY, [], True),
    ("a change beside the elision", "...\nEvery workload computed its result.", TODAY, [], False),
    ("elided lines around lines in order",
     "...\nProcesses: 13 of 5 repetitions of every workload, one after another\n...\n"
     "Every workload computed its known result.", TODAY, [], True),
    ("elided lines around lines out of order",
     "...\nEvery workload computed its known result.\n...\n"
     "Processes: 13 of 5 repetitions of every workload, one after another\n...", TODAY, [], False),
    ("the example longer than the output", TABLE + "\n...\nDone.", TODAY, [], False),
    ("a slow CPU of this run", COPIES, COPIES_TODAY, [], True),
    ("paths, verdicts and summaries masked", BUILDS, BUILDS_TODAY,
     ["build/release/ratings/ratings", "/tmp/x/A"], True),
    ("a path left unmasked", BUILDS, BUILDS_TODAY, [], False),
    ("the interval's brackets changed", BUILDS, replaced(BUILDS_TODAY, "[0.983, 1.015]", "(0.983, 1.015)"),
     ["build/release/ratings/ratings", "/tmp/x/A"], False),
]

PAGE = """# A page

```sh
python3 scripts/compare_ratings.py a.json b.json
```

```
$ build/release/ratings/ratings --processes=3
Processor:    a CPU
```

   ```
   $ synthbench --x
   synthbench: unrecognized option '--x'
   ```
"""


class Rules(unittest.TestCase):
    def test_cases(self):
        for name, example, today, paths, taken in CASES:
            with self.subTest(name):
                expected = check_examples.shape(example.splitlines(), paths)
                actual = check_examples.shape(today.splitlines(), paths)
                self.assertEqual(check_examples.matches(expected, actual), taken, (expected, actual))

    def test_examples_of_a_page(self):
        """Only a fenced block that starts with "$ " is an example; a command
        to type is not."""
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "page.md")
            with open(path, "w") as page:
                page.write(PAGE)
            found = list(check_examples.examples(path))
        self.assertEqual(found, [(8, "build/release/ratings/ratings --processes=3", ["Processor:    a CPU"]),
                                 (13, "synthbench --x", ["synthbench: unrecognized option '--x'"])])


class BusyMachine(unittest.TestCase):
    def test_a_copy_held_back_is_run_again_and_never_judged(self):
        """A run whose copy the machine held back is made again, up to three
        times: a clean one is judged, three faulted ones skip the example
        with the reason."""
        faulted = "x\nmeasurement fault: efficiency 1.2, above 1\n"
        for outputs, judged in (([faulted, "clean\n"], True), ([faulted] * 3, False)):
            with self.subTest(outputs=len(outputs), judged=judged):
                given = iter(outputs)
                real, check_examples.subprocess.run = check_examples.subprocess.run, lambda *a, **k: \
                    type("Done", (), {"stdout": next(given), "stderr": ""})()
                try:
                    result = check_examples.run("build/test/ratings/ratings --copies=8", "/nowhere",
                                                "/nowhere/ratings/ratings", "/nowhere")
                finally:
                    check_examples.subprocess.run = real
                if judged:
                    self.assertEqual(result[0], ["clean"])
                else:
                    self.assertEqual(result, "the machine held a copy back in each of 3 runs: measurement fault:")


if __name__ == "__main__":
    unittest.main()
