#!/usr/bin/env python3
"""The configure-time arithmetic probes, with flag sets that change the
arithmetic and with some that do not: the one that runs
(cmake/arithmetic_probe.cpp) names each changed operation and nothing
else; the one only compiled (cmake/arithmetic_fold_probe.cpp) loses the
marker call of each rule dropped, and no other.

  probe_test.py PROBE FOLD_PROBE NM COMPILER...
"""
import os
import subprocess
import sys
import tempfile
import unittest

PROBE, FOLD_PROBE, NM, COMPILERS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

# The flags | the operations named, by the start of their lines, once for
# each line at least | those that
# one compiler names and another not (-ffast-math drops signed zeros too, but
# GCC's code keeps the ones tested). An FMA
# machine's -march contracts unless -ffp-contract=off follows, as the
# project adds it. Each operation is named by a set that changes it alone.
CASES = (
    ("-O3", ()),
    ("-O0", ()),
    ("-O2 -fno-trapping-math -fno-math-errno", ()),
    ("-O3 -mfma -ffp-contract=fast -ffp-contract=off", ()),
    ("-O3 -mfma -ffp-contract=fast", ("contraction",)),
    ("-O3 -freciprocal-math", ("reciprocal",)),
    ("-O3 -fno-signed-zeros", ("signed zero",)),
    ("-O3 -ffinite-math-only", ("finite maths", "finite maths")),
    ("-O3 -fassociative-math -fno-signed-zeros -fno-trapping-math", ("association", "signed zero")),
    ("-O3 -funsafe-math-optimizations", ("association", "reciprocal", "signed zero")),
    ("-O3 -ffast-math", ("association", "reciprocal", "finite maths", "finite maths"), ("signed zero",)),
)

# The flags | the rules whose marker calls are gone.
FOLD_CASES = (
    ("-O0", ()),
    ("-O3 -fno-trapping-math -fno-math-errno", ()),
    ("-O3 -fno-signed-zeros", ("signed_zero",)),
    ("-O3 -ffinite-math-only", ("infinity",)),
    ("-O3 -fassociative-math -fno-signed-zeros -fno-trapping-math", ("association", "signed_zero")),
    ("-O3 -ffast-math", ("association", "infinity", "signed_zero")),
)
RULES = ("association", "infinity", "signed_zero")


def operations(output):
    """The operation of each line."""
    return [line.split(":")[0] for line in output.splitlines()]


class ArithmeticProbe(unittest.TestCase):
    def test_names_each_operation_that_the_flags_change(self):
        with tempfile.TemporaryDirectory() as directory:
            program = os.path.join(directory, "probe")
            for compiler in COMPILERS:
                for flags, named, *maybe in CASES:
                    with self.subTest(compiler=compiler, flags=flags):
                        build = subprocess.run([compiler, "-std=c++17", *flags.split(), "-o", program, PROBE],
                                               capture_output=True, text=True, timeout=120)
                        self.assertEqual(build.returncode, 0, build.stderr)
                        run = subprocess.run([program], capture_output=True, text=True, timeout=60)
                        self.assertEqual(run.returncode, 1 if named else 0, run.stdout)
                        # Clang also drops -0 + 0 where GCC keeps it: the
                        # operations named are compared, not every line.
                        found = operations(run.stdout)
                        self.assertEqual(sorted(set(found) - set(*maybe)), sorted(set(named)), run.stdout)
                        for operation in named:
                            self.assertGreaterEqual(found.count(operation), named.count(operation), run.stdout)

    def test_the_compiled_probe_loses_the_call_of_each_rule_dropped(self):
        with tempfile.TemporaryDirectory() as directory:
            objects = os.path.join(directory, "fold_probe.o")
            for compiler in COMPILERS:
                for flags, dropped in FOLD_CASES:
                    with self.subTest(compiler=compiler, flags=flags):
                        build = subprocess.run([compiler, "-std=c++17", *flags.split(), "-c", "-o", objects,
                                                FOLD_PROBE], capture_output=True, text=True, timeout=120)
                        self.assertEqual(build.returncode, 0, build.stderr)
                        undefined = subprocess.run([NM, "-u", objects], capture_output=True, text=True,
                                                   check=True, timeout=60).stdout.split()
                        kept = [rule for rule in RULES if "kept_" + rule in undefined]
                        self.assertEqual(kept, [rule for rule in RULES if rule not in dropped], undefined)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
