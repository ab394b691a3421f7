"""What the script tests share: where the scripts and fixtures are, and a
way to run a script as a user would."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, SCRIPTS)

# The dense solve's operations: 2/3 n^3 + 2 n^2 for n = 100.
DENSE_SOLVE_OPERATIONS = 2.0 / 3 * 100 ** 3 + 2 * 100 ** 2

# Files that each script must refuse, each with a one-line error and status 2.
BAD_FILES = ("not_json.json", "not_ratings.json", "other_benchmark.json", "no_workloads.json", "missing.json")


def fixture(name):
    return os.path.join(FIXTURES, name)


def run_script(script, *arguments):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script)] + list(arguments),
                          capture_output=True, text=True, cwd=FIXTURES)
