"""The fleet's commands on hostile input, with stand-in Slurm commands for
rate: every case ends within its time limit, with its status and its last
line on standard error, never a traceback; names and text that are not
UTF-8 are shown escaped, and what a command must not write is as it was."""
import fcntl
import json
import os
import re
import shutil
import shlex
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import fleet_test_support as support

sys.path.insert(0, os.path.join(support.HERE, "..", "scripts"))
from script_test_support import file_size_limit, gone  # noqa: E402

# Seconds a case may take before it counts as a hang.
TIME_LIMIT = 60
STUB = os.path.join(support.HERE, "stub_runner.py")
EVEN = {"dense_solve/double": 1.0, "integer_passes": 1.0, "mix_kernel/double": 1.0}


def many_workloads(count):
    """A runner's JSON of count workloads, each a copy of integer_passes."""
    one = support.document({"integer_passes": 1.0})
    doc = {"context": dict(one["context"]), "benchmarks": []}
    for n in range(count):
        name = "w%03d" % n
        for key in ("unit", "rate_counter", "verdict"):
            doc["context"]["%s %s" % (key, name)] = one["context"]["%s integer_passes" % key]
        for e in one["benchmarks"]:
            doc["benchmarks"].append(dict(e, name=e["name"].replace("integer_passes", name), run_name=name))
    return doc


class Hostile(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="fleet-hostile-")
        self.addCleanup(shutil.rmtree, self.directory, True)

    def path(self, *names):
        return os.path.join(self.directory, *names)

    def run_cases(self, cases):
        """cases: (what, make(), status, text in the last line of standard
        error or None for none, checks...): make() gives the arguments and
        the options of subprocess.run; each check(run) may assert more."""
        for what, make, status, text, *checks in cases:
            with self.subTest(case=what):
                arguments, options = make()
                options.setdefault("capture_output", True)
                try:
                    run = subprocess.run([sys.executable, support.COMMAND] + list(arguments), text=True,
                                         errors="replace", timeout=TIME_LIMIT, **options)
                except subprocess.TimeoutExpired:
                    self.fail("%s: no end in %d s" % (what, TIME_LIMIT))
                self.assertNotIn("Traceback", run.stderr)
                self.assertEqual(run.returncode, status, run.stderr)
                if text is None:
                    self.assertEqual(run.stderr, "")
                else:
                    self.assertIn(text, (run.stderr.splitlines() or [""])[-1], run.stderr)
                for check in checks:
                    check(run)


class Gather(Hostile):
    def run_of(self, nodes):
        return support.make_run(nodes, root=self.directory)

    def test_hostile_results_directories(self):
        even = {"n%d" % i: support.document(EVEN) for i in range(1, 4)}
        odd_node = b"n\xe9"

        def odd_folder():
            run = self.run_of(even)
            os.mkdir(os.path.join(os.fsencode(run), b"nodes", odd_node))
            return ["gather", "--history=", run], {}

        def odd_expected():
            run = self.run_of(even)
            with open(os.path.join(run, "expected"), "ab") as f:
                f.write(odd_node + b"\n")
            return ["gather", "--history=", run], {}

        def odd_errors():
            run = self.run_of(dict(even, n4=None))
            os.makedirs(os.path.join(run, "nodes", "n4"))
            with open(os.path.join(run, "nodes", "n4", "errors.txt"), "wb") as f:
                f.write(b"ratings: caf\xe9 refused\n")
            with open(os.path.join(run, "nodes", "n4", "status"), "w") as f:
                f.write("3\n")
            return ["gather", "--history=", run], {}

        def odd_salloc_log():
            run = self.run_of(dict(even, n4=None))
            with open(os.path.join(run, "salloc.log"), "wb") as f:
                f.write(b"srun: error: n4: caf\xe9: Exited with exit code 2\n")
            return ["gather", "--history=", run], {}

        def escaped(run):
            self.assertIn("\\xe9", run.stdout)

        def file_among_nodes():
            run = self.run_of(even)
            with open(os.path.join(run, "nodes", "README"), "w") as f:
                f.write("a note\n")
            return ["gather", "--history=", run], {}

        def report_a_directory():
            self.run = self.run_of(even)
            os.mkdir(os.path.join(self.run, "report.txt"))
            return ["gather", "--history=", self.run], {}

        def full_disk():
            self.run = self.run_of(even)
            with open(os.path.join(self.run, "report.txt"), "w") as f:
                f.write("the old report\n")
            return ["gather", "--history=", self.run], {"preexec_fn": file_size_limit(600)}

        def nothing_partial(run):
            left = [f for f in os.listdir(self.run) if f.startswith(".")]
            self.assertEqual(left, [])

        def old_report_kept(run):
            with open(os.path.join(self.run, "report.txt")) as f:
                self.assertEqual(f.read(), "the old report\n")

        def every_node_missing():
            return ["gather", "--history=", self.run_of({"n1": None, "n2": None})], {}

        def math_names():
            return ["gather", "--history=", self.run_of({"$x^2$": support.document(EVEN),
                                                        "$\\frac{": support.document(EVEN),
                                                        "n3": support.document(EVEN)})], {}

        def thousand_nodes():
            return ["gather", "--history=", self.run_of({"n%04d" % i: support.document(EVEN)
                                                        for i in range(1000)})], {}

        def four_hundred_workloads():
            return ["gather", "--history=", self.run_of({"n%d" % i: many_workloads(400) for i in range(3)})], {}

        cases = (
            ("a node folder whose name is not UTF-8", odd_folder, 1, None, escaped),
            ("an expected node that is not UTF-8", odd_expected, 1, None, escaped),
            ("errors.txt that is not UTF-8", odd_errors, 1, None, escaped),
            ("salloc.log that is not UTF-8", odd_salloc_log, 1, None, escaped),
            ("a regular file among the node folders", file_among_nodes, 0, None),
            ("report.txt a directory", report_a_directory, 2, "report.txt", nothing_partial),
            ("a full file system", full_disk, 2, "File too large", nothing_partial, old_report_kept),
            ("every node missing", every_node_missing, 1, None),
            ("node names with mathtext", math_names, 0, None),
            ("1000 nodes", thousand_nodes, 0, None),
            ("400 workloads", four_hundred_workloads, 0, None),
        )
        self.run_cases(cases)

    def test_hostile_references_files(self):
        run = self.run_of({"n1": support.document(EVEN)})
        healthy = self.run_of({"n%d" % i: support.document(EVEN) for i in range(1, 4)})
        made = self.path("made.json")
        self.assertEqual(support.fleet("references", "create", healthy, "-o", made).returncode, 0)
        with open(made) as f:
            good = json.load(f)

        def given(text):
            def make():
                path = self.path("references.json")
                with open(path, "w" if isinstance(text, str) else "wb") as f:
                    f.write(text)
                return ["report", "--history", "", "--references", path, run], {}
            return make

        def edited(change):
            doc = json.loads(json.dumps(good))
            change(doc)
            return given(json.dumps(doc))

        def bound(doc):
            doc["classes"][0]["workloads"]["integer_passes"]["low"] = 2e9
        self.run_cases((
            ("not JSON", given("{ref"), 2, "cannot read references"),
            ("not UTF-8", given(b"\xff\xfe"), 2, "cannot read references"),
            ("a directory", lambda: (["report", "--history", "", "--references", self.directory, run], {}), 2,
             "cannot read references"),
            ("another JSON", given('{"classes": []}'), 2, "not a references file"),
            ("a later version", edited(lambda d: d.update(schema_version=2)), 2, "schema version 2"),
            ("a lower bound above the rating", edited(bound), 2, "is not between 0 and the rating"),
            ("a class without its processor", edited(lambda d: d["classes"][0]["class"].pop("processor")), 2,
             "do not describe fully"),
            ("a rating that is text", edited(lambda d: d["classes"][0]["workloads"]["integer_passes"].update(
                rating="fast")), 2, "do not describe fully"),
            ("as made", given(json.dumps(good)), 0, None),
        ))

    def test_a_gather_waits_for_another_a_bounded_time_and_says_so(self):
        run = self.run_of({"n%d" % i: support.document(EVEN) for i in range(1, 4)})
        database = self.path("history.sqlite")
        with open(database + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            lock.write("%d\n" % os.getpid())
            lock.flush()

            def said_and_stored_nothing(done):
                self.assertEqual(done.stderr.splitlines()[0],
                                 "synthbench-fleet: waiting for another gather (pid %d)" % os.getpid())
                self.assertEqual(len(done.stderr.splitlines()), 2, done.stderr)
                self.assertFalse(os.path.exists(database))

            self.run_cases((("the lock held", lambda: (["gather", "--lock-wait=1", "--history=" + database, run], {}),
                             2, "another gather held", said_and_stored_nothing),))


# One line of the text format: a sample, its labels escaped.
SAMPLE = re.compile(r'^([a-z_]+)\{((?:[a-z_]+="(?:[^"\\\n]|\\[\\"n])*",?)*)\} (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\\n]|\\[\\"n])*)"')


def openmetrics_samples(text):
    """The samples of an OpenMetrics text as (name, {label: value}, value);
    fails on a line the format does not allow."""
    lines = text.split("\n")
    assert lines[-2:] == ["# EOF", ""], lines[-3:]
    typed, samples = set(), []
    for line in lines[:-2]:
        if line.startswith("# TYPE "):
            name, kind = line.split()[2:]
            assert kind == "gauge" and name not in typed, line
            typed.add(name)
        elif line.startswith("# HELP "):
            assert line.split()[2] in typed, line
        else:
            match = SAMPLE.match(line)
            assert match and match.group(1) in typed, line
            unescaped = {k: re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), v)
                         for k, v in LABEL.findall(match.group(2))}
            samples.append((match.group(1), unescaped, float(match.group(3))))
    return samples


class Outputs(Hostile):
    def test_openmetrics_of_hostile_node_names(self):
        # Names a node folder can have: quotes, backslashes, a line feed,
        # braces and bytes that are not UTF-8.
        names = ['quote"d', "back\\slash", "line\nfeed", "br{a}ce=1", "caf\udce9"]
        run = support.make_run({n: support.document(EVEN) for n in ["plain1", "plain2"]}, root=self.directory)
        for name in names:
            # Not in the expected file, whose lines they would break: found
            # among the node folders.
            folder = os.path.join(os.fsencode(run), b"nodes", os.fsencode(name))
            os.makedirs(folder)
            with open(os.path.join(folder, b"ratings.json"), "w") as f:
                json.dump(support.document(EVEN), f)
        out = self.path("fleet.prom")
        done = support.fleet("gather", "--history", "", "--openmetrics", out, run)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(out, encoding="utf-8") as f:
            samples = openmetrics_samples(f.read())
        verdicts = {s[1]["node"]: s[1]["verdict"] for s in samples if s[0] == "synthbench_fleet_node_verdict"}
        self.assertEqual(verdicts, dict({n: "OK" for n in names[:-1] + ["plain1", "plain2"]}, **{"caf\\xe9": "OK"}))
        ratios = [s for s in samples if s[0] == "synthbench_fleet_ratio" and s[1]["node"] == 'quote"d']
        self.assertEqual(sorted(s[1]["workload"] for s in ratios), sorted(EVEN))
        self.assertTrue(all(abs(s[2] - 1.0) < 1e-9 for s in ratios))


class History(Hostile):
    def history(self):
        """A history of two runs."""
        database = self.path("history.sqlite")
        for ratio in (1.0, 0.99):
            run = support.make_run({"n%d" % i: support.document({k: ratio for k in EVEN}) for i in range(1, 4)},
                                   root=self.path("runs"))
            done = support.fleet("gather", "--history=" + database, run)
            self.assertEqual(done.returncode, 0, done.stderr)
        return database

    def test_hostile_databases(self):
        os.mkdir(self.path("runs"))
        database = self.history()
        files = {}

        def kept(name, data):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            files[path] = data
            return path

        with open(database, "rb") as f:
            whole = f.read()
        text = kept("text.sqlite", b"not a database\n")
        truncated = kept("truncated.sqlite", whole[:200])
        empty = kept("empty.sqlite", b"")
        foreign = self.path("foreign.sqlite")
        db = sqlite3.connect(foreign)
        db.execute("CREATE TABLE songs (title TEXT)")
        db.commit()
        db.close()
        with open(foreign, "rb") as f:
            files[foreign] = f.read()
        tampered = self.path("tampered.sqlite")
        shutil.copy(database, tampered)
        db = sqlite3.connect(tampered)
        db.execute("UPDATE medians SET class = 'not a (literal'")
        db.commit()
        db.close()
        empty_run_root = self.path("with_an_empty_run")
        shutil.copytree(self.path("runs"), empty_run_root)
        os.makedirs(os.path.join(empty_run_root, "0-empty", "nodes"))
        open(os.path.join(empty_run_root, "0-empty", "expected"), "w").close()

        def untouched(run):
            for path, data in files.items():
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, path)

        def locked():
            holder = sqlite3.connect(database, isolation_level=None)
            holder.execute("BEGIN EXCLUSIVE")
            self.addCleanup(holder.close)
            return ["history", "--lock-wait=1", database, "fleet"], {}

        def gather_into(path):
            run = support.make_run({"n1": support.document(EVEN)}, root=self.directory)
            return lambda: (["gather", "--history=" + path, run], {})

        cases = (
            ("a text file", lambda: (["history", text, "fleet"], {}), 2, "text.sqlite: is not SQLite", untouched),
            ("a truncated SQLite file", lambda: (["history", truncated, "node", "n1"], {}), 2, "truncated.sqlite",
             untouched),
            ("another program's SQLite", lambda: (["history", foreign, "fleet"], {}), 2,
             "foreign.sqlite: a SQLite file, but not a fleet history", untouched),
            ("gather into another program's SQLite", gather_into(foreign), 2, "not a fleet history", untouched),
            ("gather into a text file", gather_into(text), 2, "text.sqlite: is not SQLite", untouched),
            ("gather into an empty file", gather_into(empty), 2, "empty.sqlite: is empty", untouched),
            ("a tampered medians row", lambda: (["history", tampered, "fleet"], {}), 2,
             "tampered.sqlite: a row that gather did not write"),
            ("-k 10^20", lambda: (["history", database, "node", "n1", "-k", "1" + "0" * 20], {}), 2,
             "must be a whole number"),
            ("a locked database", locked, 2, "database is locked"),
            ("rebuild with an empty run", lambda: (["history", self.path("rebuilt.sqlite"), "rebuild", empty_run_root],
                                                   {}), 2, "no expected node and no results",
             lambda run: self.assertEqual(sorted(os.listdir(self.directory)).count("rebuilt.sqlite.rebuilt"), 0)),
            ("rebuild on a full file system", lambda: (["history", self.path("full.sqlite"), "rebuild",
                                                        self.path("runs")], {"preexec_fn": file_size_limit(8192)}),
             2, "full.sqlite"),
        )
        self.run_cases(cases)


class Rate(Hostile):
    """rate with stand-in Slurm commands on the PATH: sinfo lists two idle
    nodes, salloc runs its script, srun runs the node command as the node."""

    def slurm(self, sinfo=None, srun=None, runner=None):
        # One folder of stand-ins a case, as the cases are made at once.
        bin_directory = tempfile.mkdtemp(prefix="bin-", dir=self.directory)
        scripts = {
            "sinfo": sinfo or "printf 'n1|idle|none|(null)\\nn2|idle|none|(null)\\n'",
            "salloc": 'while [ $# -gt 2 ]; do shift; done\nSLURM_JOB_ID=42 exec "$@"',
            "srun": srun or 'node=$4; shift 5; SLURMD_NODENAME=$node exec "$@"',
            "runner": runner or "PYTHONPATH=%s exec %s %s \"$@\"" % tuple(
                shlex.quote(word) for word in (support.HERE, sys.executable, STUB)),
        }
        for name, body in scripts.items():
            path = os.path.join(bin_directory, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        return dict(os.environ, PATH=bin_directory + os.pathsep + os.environ["PATH"])

    def rate(self, *arguments, **slurm):
        environment = self.slurm(**slurm)
        runner = os.path.join(environment["PATH"].split(os.pathsep)[0], "runner")
        return lambda: (["rate", "--history=", "--results", self.path("results"), "--runner", runner]
                        + list(arguments), {"env": environment})

    def test_hostile_slurm_commands_and_runners(self):
        child = self.path("child")

        def child_gone(run):
            with open(child) as f:
                self.assertTrue(gone(int(f.read())))

        def missing_with(text):
            def check(run):
                self.assertIn("missing 2", run.stdout)
                self.assertIn(text, run.stdout)
            return check

        cases = (
            ("stand-ins that work", self.rate(), 0, None),
            ("an sinfo that hangs leaving its child",
             self.rate("--slurm-wait=1", sinfo="sleep 400 & echo $! > %s; wait" % child), 2,
             "sinfo did not answer in 1 s", child_gone),
            ("an sinfo that prints binary", self.rate(sinfo="printf '\\000\\377\\376|\\001\\n'"), 2, "no idle node"),
            ("an sinfo with a Latin-1 reason",
             self.rate(sinfo="printf 'n1|idle|none|(null)\\nn2|drain|caf\\351|(null)\\n'"), 1, None,
             lambda run: self.assertIn("reason caf\\xe9", run.stdout)),
            ("an srun that hangs", self.rate("--time-limit=3", srun="sleep 400 & echo $! > %s; wait" % child), 1,
             None, missing_with("time limit of 3 s"), child_gone),
            ("an srun printing non-UTF-8 errors",
             self.rate(srun="printf 'srun: error: %s: caf\\351 failed\\n' \"$4\" >&2; exit 1"), 1, None,
             missing_with("caf\\xe9 failed")),
            ("a runner that does not exist",
             lambda: (["rate", "--history=", "--results", self.path("results"), "--runner", self.path("no-runner")],
                      {"env": self.slurm()}), 1, None, missing_with("cannot run the runner")),
            ("a runner refusing a setting",
             self.rate("--", "--benchmark_nonsense", runner="echo 'synthbench: --benchmark_nonsense: unknown' >&2"
                       "; exit 2"), 1, None, missing_with("--benchmark_nonsense: unknown")),
        )
        self.run_cases(cases)


    def test_an_ended_rate_ends_the_jobs_it_started(self):
        child = self.path("child")
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum.name):
                if os.path.exists(child):
                    os.remove(child)
                arguments, options = self.rate(srun="sleep 400 & echo $! > %s; wait" % child)()
                rate = subprocess.Popen([sys.executable, support.COMMAND] + arguments, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, **options)
                deadline = time.monotonic() + TIME_LIMIT
                while not (os.path.exists(child) and os.path.getsize(child)) and time.monotonic() < deadline:
                    time.sleep(0.05)
                rate.send_signal(signum)
                _, stderr = rate.communicate(timeout=TIME_LIMIT)
                self.assertNotIn("Traceback", stderr)
                self.assertEqual(rate.returncode, 128 + signum, stderr)
                with open(child) as f:
                    self.assertTrue(gone(int(f.read())))


if __name__ == "__main__":
    unittest.main()
