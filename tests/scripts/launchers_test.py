#!/usr/bin/env python3
"""Every launcher a user runs, in scripts/ and fleet/, answers --help and
--version: a usage that names it, and its name with the project's version.
The version is given on the command line (the build's project version), so
that the package cannot drift from it."""
import glob
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
# The shell script installs packages; it is no launcher of the package.
LAUNCHERS = sorted(glob.glob(os.path.join(ROOT, "scripts", "*.py"))) + [os.path.join(ROOT, "fleet", "synthbench-fleet")]
VERSION = sys.argv.pop(1) if len(sys.argv) > 1 else None


def run(launcher, option):
    # Away from the source tree, as a user runs it: the launcher finds the package itself.
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    return subprocess.run([sys.executable, launcher, option], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, cwd="/", env=environment, timeout=60)


class Launchers(unittest.TestCase):
    def test_every_launcher_answers_help_and_version(self):
        names = [os.path.basename(launcher) for launcher in LAUNCHERS]
        for expected in ("compare_ratings.py", "compare_builds.py", "synthbench-fleet"):
            self.assertIn(expected, names)
        for launcher in LAUNCHERS:
            name = os.path.basename(launcher)
            with self.subTest(launcher=name, option="--help"):
                answer = run(launcher, "--help")
                self.assertEqual((answer.returncode, answer.stderr), (0, ""))
                self.assertTrue(answer.stdout.startswith("usage: %s " % name), answer.stdout[:200])
                self.assertIn("--version", answer.stdout)
            with self.subTest(launcher=name, option="--version"):
                answer = run(launcher, "--version")
                self.assertEqual((answer.returncode, answer.stderr), (0, ""))
                if VERSION is None:
                    self.assertRegex(answer.stdout, r"^%s \(synthbench\) \d+(\.\d+)+\n$" % name.replace(".", r"\."))
                else:
                    self.assertEqual(answer.stdout, "%s (synthbench) %s\n" % (name, VERSION))


if __name__ == "__main__":
    unittest.main()
