#!/usr/bin/env python3
"""The configure-time build contract, in one scratch build directory
configured again and again as a user changes the flags: each configure is
judged by its own flags, never by an earlier one's cached result.

  configure_test.py CMAKE SOURCE_DIR COMPILER...
"""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE, SOURCE, COMPILERS = sys.argv[1], sys.argv[2], sys.argv[3:]
TINY_PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tiny_project")
REFUSED = "synthbench needs IEEE arithmetic as written"

# One directory, configured in this order: the cache arguments | refused or
# not ("GCC": by GCC only) | what the output must also say.
STEPS = (
    (("-DCMAKE_CXX_FLAGS=",), False, "configured as Release"),
    (("-DCMAKE_CXX_FLAGS=-ffast-math",), True, ""),
    (("-DCMAKE_CXX_FLAGS=",), False, "gives IEEE results"),
    (("-DCMAKE_CXX_FLAGS=-funsafe-math-optimizations",), True, ""),
    (("-DCMAKE_CXX_FLAGS=-fassociative-math -fno-signed-zeros -fno-trapping-math",), True, ""),
    (("-DCMAKE_CXX_FLAGS=", "-DCMAKE_CXX_FLAGS_RELEASE=-Ofast"), True, ""),
    (("-DCMAKE_CXX_FLAGS_RELEASE=-O2",), False, "gives IEEE results"),
    (("-DCMAKE_CXX_FLAGS=-fno-trapping-math -fno-math-errno",), False, "gives IEEE results"),
    # Unoptimised, the probe's operations come out as written; GCC's macro
    # refuses reciprocals all the same, clang (which has none) builds.
    (("-DCMAKE_CXX_FLAGS=-freciprocal-math", "-DCMAKE_CXX_FLAGS_RELEASE=-O0"), "GCC", ""),
    (("-DCMAKE_CXX_FLAGS=", "-DCMAKE_CXX_FLAGS_RELEASE=-O2"), False, "gives IEEE results"),
    (("-DCMAKE_CXX_FLAGS=", "-DCMAKE_BUILD_TYPE=Banana"), False,
     'Unknown CMAKE_BUILD_TYPE "Banana" (known: Release, Debug, RelWithDebInfo, MinSizeRel, None): building as Release'),
    (("-DCMAKE_BUILD_TYPE=relwithdebinfo",), False, "configured as relwithdebinfo"),
    (("-DCMAKE_BUILD_TYPE=None",), False, "configured as None"),
)


def has_fma():
    try:
        with open("/proc/cpuinfo") as f:
            return " fma " in f.read()
    except OSError:
        return False


# The project's -ffp-contract=off comes after the user's flags, so fused
# code that they ask for is not built, and the probe must see that too.
if has_fma():
    STEPS += ((("-DCMAKE_CXX_FLAGS=-mfma -ffp-contract=fast", "-DCMAKE_BUILD_TYPE=Release"), False,
               "gives IEEE results"),)


# Then as a target whose test programs cannot be linked (the static 32-bit
# build's): only compiled, the second probe still refuses what the
# compiler folds.
STEPS += (
    (("-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY", "-DCMAKE_CXX_FLAGS="), False,
     "the probe cannot be linked for this target; the compiler's macros and what it folds"),
    (("-DCMAKE_CXX_FLAGS=-funsafe-math-optimizations",), True, ""),
    (("-DCMAKE_CXX_FLAGS=-fassociative-math -fno-signed-zeros -fno-trapping-math",), True, ""),
    (("-DCMAKE_CXX_FLAGS=-fno-trapping-math",), False, "the compiler's macros and what it folds"),
)


class Reconfigure(unittest.TestCase):
    def test_judges_every_configure_by_its_own_flags_and_build_type(self):
        for compiler in COMPILERS:
            with tempfile.TemporaryDirectory() as build:
                for arguments, refused, said in STEPS:
                    if refused == "GCC":
                        refused = "clang" not in os.path.basename(compiler)
                    with self.subTest(compiler=compiler, arguments=arguments):
                        run = subprocess.run([CMAKE, "-S", TINY_PROJECT, "-B", build, "-DCMAKE_CXX_COMPILER=" + compiler,
                                              "-DSYNTHBENCH_SOURCE_DIR=" + SOURCE, *arguments],
                                             capture_output=True, text=True, timeout=300)
                        output = " ".join((run.stdout + run.stderr).split())
                        self.assertEqual(run.returncode != 0, refused, output)
                        self.assertEqual(REFUSED in output, refused, output)
                        self.assertIn(said, output)
                        if "Banana" in said:
                            with open(os.path.join(build, "CMakeCache.txt")) as f:
                                self.assertIn("CMAKE_BUILD_TYPE:STRING=Release\n", f.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
