#!/usr/bin/env python3
"""The runner's record of this machine's runs: one line for each run that
rated the whole suite, none for any other; the bound kept; a file that is
not a record left untouched, said in one line, with the report and the exit
status as they would have been; SYNTHBENCH_RECORD=off honoured; and the
footer's and the context's spread of the earlier runs like this one.

Usage: run_record_test.py <ratings> <ratings with a workload that fails>
"""
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

RATINGS = sys.argv.pop(1)
FAILING = sys.argv.pop(1)
QUICK = ["--processes=1", "--benchmark_min_time=0.001", "--benchmark_repetitions=3"]
BOUND = 1000
VERDICT_LINE = "Every workload computed its known result."
# Ten runs, the fewest that give a spread, 4 % apart.
SPREAD_4 = [1.0, 1.01, 1.02, 1.03, 1.04] + [1.02] * 5


def run(state, *flags, runner=RATINGS, **env):
    """The runner with state as XDG_STATE_HOME: (status, stdout, stderr)."""
    environ = dict(os.environ)
    environ.pop("SYNTHBENCH_RECORD", None)
    environ.update(XDG_STATE_HOME=state, **env)
    done = subprocess.run([runner, *flags], stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environ,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


def record_of(state):
    return os.path.join(state, "synthbench", "runs.jsonl")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def private_folder(test):
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder)
    return folder


def lines_of(state):
    with open(record_of(state)) as f:
        return f.read().splitlines()


class PrivateState(unittest.TestCase):
    def test_the_tests_never_reach_the_users_record(self):
        state = os.environ.get("XDG_STATE_HOME", "")
        self.assertTrue(state.startswith("/"), "CTest gave no private XDG_STATE_HOME: %r" % state)
        home = os.path.realpath(os.path.expanduser("~"))
        self.assertNotEqual(os.path.realpath(state), os.path.join(home, ".local", "state"))


class Recording(unittest.TestCase):
    def setUp(self):
        self.state = private_folder(self)

    def test_each_rated_run_of_the_suite_is_one_line(self):
        for count in (1, 2):
            status, out, err = run(self.state, *QUICK)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(len(lines_of(self.state)), count)
        workloads = subprocess.run([RATINGS, "--benchmark_list_tests"], capture_output=True, text=True,
                                   check=True).stdout.split()
        for line in lines_of(self.state):
            entry = json.loads(line)
            self.assertEqual(entry["host"], socket.gethostname())
            self.assertEqual((entry["processes"], entry["repetitions"], entry["min_time"]), (1, 3, 0.001))
            self.assertEqual(sorted(entry["ratings"]), sorted(workloads))
            self.assertTrue(all(r > 0 for r in entry["ratings"].values()))
            for key in ("time", "processor", "compiler", "kernel_flags"):
                self.assertTrue(entry[key], key)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.state, "synthbench")).st_mode), 0o700)

    def test_the_ratings_are_the_saved_runs_to_the_last_digit(self):
        # A comparison of saved runs takes its floor from the record: two
        # figures of one rating would put the extreme runs beyond their own spread.
        saved = os.path.join(self.state, "run.json")
        self.assertEqual(run(self.state, *QUICK, "--benchmark_out=" + saved, "--benchmark_out_format=json")[0], 0)
        with open(saved) as f:
            data = json.load(f)
        ratings = json.loads(lines_of(self.state)[0])["ratings"]
        for entry in data["benchmarks"]:
            if entry.get("aggregate_name") == "rating":
                name = entry["run_name"]
                self.assertEqual(ratings[name], entry[data["context"]["rate_counter " + name]], name)

    def test_runs_that_rate_nothing_or_not_the_whole_suite_are_not_recorded(self):
        cases = {
            "listing": (["--benchmark_list_tests"], RATINGS, 0),
            "help": (["--help"], RATINGS, 0),
            "version": (["--version"], RATINGS, 0),
            "refused option": (["--benchmark_repetitions=x"], RATINGS, 2),
            "filtered": (QUICK + ["--benchmark_filter=integer"], RATINGS, 0),
            # Status 1 too: a slow build or a busy machine can leave a copy's
            # window without a whole unit, and the run unrated.
            "copies": (["--copies=2", "--benchmark_min_time=0.05", "--benchmark_repetitions=5"], RATINGS, (0, 1)),
            "a wrong result": (QUICK, FAILING, 1),
        }
        for name, (flags, runner, expected) in cases.items():
            with self.subTest(name):
                status, _, _ = run(self.state, *flags, runner=runner)
                self.assertIn(status, expected if isinstance(expected, tuple) else (expected,))
                self.assertFalse(os.path.exists(record_of(self.state)))

    def test_off_neither_reads_nor_writes(self):
        status, _, err = run(self.state, *QUICK, SYNTHBENCH_RECORD="off")
        self.assertEqual((status, err), (0, ""))
        self.assertFalse(os.path.exists(os.path.join(self.state, "synthbench")))
        # Off, a record that is not one is not even read.
        os.makedirs(os.path.join(self.state, "synthbench"))
        with open(record_of(self.state), "w") as f:
            f.write("not a run\n")
        self.assertEqual(run(self.state, *QUICK, SYNTHBENCH_RECORD="off")[::2], (0, ""))

    def test_keeps_the_last_lines_of_its_bound(self):
        run(self.state, *QUICK)
        template = json.loads(lines_of(self.state)[0])
        with open(record_of(self.state), "w") as f:
            for i in range(BOUND):
                f.write(json.dumps(dict(template, time="old %d" % i)) + "\n")
        os.chmod(record_of(self.state), 0o640)
        self.assertEqual(run(self.state, *QUICK)[::2], (0, ""))
        lines = lines_of(self.state)
        self.assertEqual(len(lines), BOUND)
        self.assertEqual(json.loads(lines[0])["time"], "old 1")
        self.assertNotIn("old", json.loads(lines[-1])["time"])
        self.assertEqual(stat.S_IMODE(os.stat(record_of(self.state)).st_mode), 0o640)
        self.assertEqual(os.listdir(os.path.join(self.state, "synthbench")), ["runs.jsonl"])


class HostileRecord(unittest.TestCase):
    """What is not a record stays as it was; the run says so in one line
    and reports and ends as it would have."""

    def assertRunGoesOn(self, state, path, runner=RATINGS, expected=0):
        before = os.lstat(path)
        content = read_bytes(path) if stat.S_ISREG(before.st_mode) else None
        status, out, err = run(state, *QUICK, runner=runner)
        self.assertEqual(status, expected)
        if expected == 0:
            self.assertIn(VERDICT_LINE, out)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertRegex(err, r"^ratings: the record of runs .*runs\.jsonl is left as it is, without this run: ")
        self.assertNotIn("varied", out)
        after = os.lstat(path)
        self.assertEqual((after.st_mode, after.st_ino, after.st_mtime_ns), (before.st_mode, before.st_ino,
                                                                            before.st_mtime_ns))
        if content is not None:
            self.assertEqual(read_bytes(path), content)
        return err

    def folder(self):
        state = private_folder(self)
        os.makedirs(os.path.join(state, "synthbench"))
        return state

    def test_files_that_are_not_records(self):
        good = None
        cases = {
            "garbage": b"\x00\xffgarbage\n",
            "a line of another shape": b'{"time": "t"}\n',
            "half a line before a run": None,
            "a rating that is not a rate": None,
        }
        for name, data in cases.items():
            with self.subTest(name):
                state = self.folder()
                if data is None:
                    if good is None:
                        scratch = private_folder(self)
                        run(scratch, *QUICK)
                        good = lines_of(scratch)[0]
                    entry = json.loads(good)
                    if name == "half a line before a run":
                        data = (good[:40] + "\n" + good + "\n").encode()
                    else:
                        entry["ratings"]["integer_passes"] = -1
                        data = (json.dumps(entry) + "\n").encode()
                with open(record_of(state), "wb") as f:
                    f.write(data)
                self.assertRunGoesOn(state, record_of(state))

    def test_what_is_not_a_file(self):
        cases = ["a directory", "a FIFO", "a symbolic link"] + (["a device"] if os.geteuid() == 0 else [])
        for name in cases:
            with self.subTest(name):
                state = self.folder()
                path = record_of(state)
                if name == "a directory":
                    os.mkdir(path)
                elif name == "a FIFO":
                    os.mkfifo(path)
                elif name == "a symbolic link":
                    target = os.path.join(state, "elsewhere")
                    open(target, "w").close()
                    os.symlink(target, path)
                else:
                    # A null device of the test's own, in its own folder.
                    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
                self.assertRunGoesOn(state, path)

    def test_a_state_folder_that_cannot_be_made(self):
        state = private_folder(self)
        blocker = os.path.join(state, "synthbench")
        with open(blocker, "w") as f:
            f.write("a file where the folder goes\n")
        err = self.assertRunGoesOn(state, blocker)
        self.assertIn("Not a directory", err)

    def test_a_failed_run_keeps_its_status(self):
        state = self.folder()
        with open(record_of(state), "w") as f:
            f.write("garbage\n")
        self.assertRunGoesOn(state, record_of(state), runner=FAILING, expected=1)


class BetweenRuns(unittest.TestCase):
    """The footer's spread: the fastest over the slowest of each workload,
    less 1, over the earlier comparable runs, the largest of them."""

    def setUp(self):
        self.state = private_folder(self)
        run(self.state, *QUICK)
        self.template = json.loads(lines_of(self.state)[0])

    def write(self, factors, **changes):
        """Earlier runs whose integer_passes rating is 1000 times each factor."""
        with open(record_of(self.state), "w") as f:
            for factor in factors:
                entry = dict(self.template, **changes)
                entry["ratings"] = dict(entry["ratings"], **{name: 500.0 for name in entry["ratings"]})
                entry["ratings"]["integer_passes"] = 1000.0 * factor
                f.write(json.dumps(entry) + "\n")

    def test_ten_earlier_runs_give_their_spread(self):
        cases = [
            # earlier runs' factors, others' changes, the line expected
            (SPREAD_4, {}, "This machine's runs have varied by 4.0 % over the last 10 runs."),
            ([1.0] * 10, {}, "This machine's runs have varied by 0.0 % over the last 10 runs."),
            ([1.0, 1.1] + [1.0] * 7, {}, None),
            # Only the last 20 count: the outlier of the first is gone.
            ([2.0] + [1.0] * 19 + [1.01], {}, "This machine's runs have varied by 1.0 % over the last 20 runs."),
            (SPREAD_4, {"host": "another"}, None),
            (SPREAD_4, {"processes": 13}, None),
            (SPREAD_4, {"repetitions": 5}, None),
            (SPREAD_4, {"kernel_flags": "-O1"}, None),
            (SPREAD_4, {"min_time": 0.02}, None),
        ]
        for factors, changes, expected in cases:
            with self.subTest(factors=factors, changes=changes):
                self.write(factors, **changes)
                status, out, err = run(self.state, *QUICK)
                self.assertEqual((status, err), (0, ""))
                shown = [line for line in out.splitlines() if "varied" in line]
                self.assertEqual(shown, [expected] if expected else [])
                self.assertEqual(len(lines_of(self.state)), len(factors) + 1)

    def test_a_last_line_not_yet_whole_is_not_read(self):
        # As another run's line is while that run appends it; only the
        # footer shows the reading, since this run's line then joins the
        # half line, which no running runner leaves.
        self.write(SPREAD_4)
        with open(record_of(self.state), "a") as f:
            f.write('{"time": "2027')
        status, out, _ = run(self.state, *QUICK)
        self.assertEqual(status, 0)
        self.assertIn("This machine's runs have varied by 4.0 % over the last 10 runs.", out.splitlines())

    def test_the_context_carries_it(self):
        self.write(SPREAD_4 + [1.05])
        status, out, _ = run(self.state, *QUICK, "--benchmark_format=json")
        self.assertEqual(status, 0)
        context = json.loads(out)["context"]
        self.assertEqual((context["between_runs_spread"], context["between_runs_count"]), ("5", "11"))
        self.assertEqual(context["min_time"], "0.001")


if __name__ == "__main__":
    unittest.main()
