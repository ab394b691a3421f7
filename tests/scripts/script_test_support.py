"""What the script tests share: where the scripts and fixtures are, and a
way to run a script as a user would."""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
FIXTURES = os.path.join(HERE, "fixtures")

# The dense solve's operations: 2/3 n^3 + 2 n^2 for n = 100.
DENSE_SOLVE_OPERATIONS = 2.0 / 3 * 100 ** 3 + 2 * 100 ** 2

# Files that each script must refuse, each with a one-line error and status 2.
BAD_FILES = ("not_json.json", "not_ratings.json", "other_benchmark.json", "no_workloads.json", "missing.json")


def fixture(name):
    return os.path.join(FIXTURES, name)


def run_script(script, *arguments, timeout=None, **options):
    """Runs script; past timeout seconds it is killed and TimeoutExpired raised."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script)] + list(arguments), text=True,
                          cwd=FIXTURES, timeout=timeout, **options)


def benchmark(data, name):
    return next(b for b in data["benchmarks"] if b["name"] == name)


def changed(change):
    """A copy of run_a.json, as a Python object, that change(data) alters."""
    def make(directory):
        with open(fixture("run_a.json")) as f:
            data = json.load(f)
        change(data)
        return json.dumps(data)
    return make


def replaced(pattern, new, count=1):
    """The text of run_a.json with the first count matches of pattern (0:
    every one) replaced by new."""
    def make(directory):
        with open(fixture("run_a.json")) as f:
            text, done = re.subn(pattern, new, f.read(), count=count)
        assert done, pattern
        return text
    return make


def special(make_file):
    """A file that is not written with text: make_file(path) creates it."""
    def make(directory):
        path = os.path.join(directory, "special_" + make_file.__name__)
        make_file(path)
        return path
    return make


def set_rating(value):
    return changed(lambda data: benchmark(data, "dense_solve/double_rating").update(kflops=value))


def set_field(name, key, value):
    return changed(lambda data: benchmark(data, name).update({key: value}))


FIRST_RATE = r'"kflops": [-+.e0-9]+'
# Hostile inputs, each given as the second file: the case, how to make it
# (its text, or a path it creates), and what the one line on standard error
# says of it.
HOSTILE_INPUTS = (
    ("rating zero", set_rating(0), "is 0, not a rate above zero"),
    ("rating negative", set_rating(-6.5e6), "is -6500000.0, not a rate above zero"),
    ("rating NaN", set_rating(float("nan")), "is nan, not a rate above zero"),
    ("rating Infinity", set_rating(float("inf")), "is inf, not a rate above zero"),
    ("repetition minus Infinity", set_field("dense_solve/double", "kflops", -float("inf")),
     "is -inf, not a rate above zero"),
    ("run_name an integer", set_field("integer_passes", "run_name", 7), "its run_name is not a text"),
    ("run_name a list", set_field("integer_passes", "run_name", ["integer_passes"]), "its run_name is not a text"),
    ("aggregate_name a list", set_field("integer_passes_rating", "aggregate_name", ["rating"]),
     "its aggregate_name is not a text"),
    ("copies Infinity", replaced('"version": "0.1"', '"version": "0.1", "copies": Infinity'),
     "copies is Infinity, not a whole number"),
    ("copies zero", changed(lambda data: data["context"].update(copies="0")), "copies is \"0\", not a whole number"),
    ("mixed units", changed(lambda data: benchmark(data, "integer_passes_median").update(passes_per_sec=None,
                                                                                          kflops=1.0)),
     "integer_passes mixes units, kflops after passes_per_sec"),
    # Alone a ratings file, beside run_a.json one that rates a workload in another unit.
    ("another unit than run_a.json's", replaced('"kflops"', '"KFlints_per_sec"', 0),
     "dense_solve/double is in "),
    ("a 5000-digit integer", replaced(FIRST_RATE, '"kflops": ' + "9" * 5000),
     "(an integer of more digits than are read)"),
    ("rating outside its interval", set_rating(7.5e6), "is outside its interval [6732026"),
    ("a rate beyond any", set_field("dense_solve/double", "kflops", 1e300), "is 1e+300, beyond any rate"),
    ("a 400-digit integer", replaced(FIRST_RATE, '"kflops": ' + "9" * 400), "is not a number the float range holds"),
    ("nested 100000 deep", lambda directory: '{"context": {}, "benchmarks": ' + "[" * 100000 + "]" * 100000 + "}",
     "nested too deeply"),
    ("a benchmark that is not an object", changed(lambda data: data["benchmarks"].insert(3, 5)),
     "benchmark entry 4: not an object"),
    ("not UTF-8", lambda directory: b"\xff\xfe{}", "not ratings JSON"),
    ("a FIFO", special(os.mkfifo), "not a regular file"),
    ("a directory", special(os.mkdir), "not a regular file"),
    ("a device", lambda directory: "/dev/zero", "not a regular file"),
    # A runner before it named each workload's unit in its context.
    ("an older runner's file", changed(lambda data: [data["context"].pop(key) for key in list(data["context"])
                                                     if key.startswith(("unit ", "rate_counter "))]),
     "holds no workload with a unit (a file of an older runner names none; rate again with this version's runner)"),
    ("one workload without its unit", changed(lambda data: [data["context"].pop(key + " dense_solve/double")
                                                            for key in ("unit", "rate_counter")]),
     "written by an older runner: its context names no unit of dense_solve/double"),
    ("a rate counter that is not a text", changed(lambda data: data["context"].update({"rate_counter integer_passes": 7})),
     "the unit and rate counter of integer_passes are \"passes/sec\" and 7, not texts"),
    ("a verdict the runner never writes", changed(lambda data: data["context"].update({"verdict integer_passes": "fine"})),
     "the verdict of integer_passes is \"fine\", not one the runner writes"),
)


def hostile_input(case, directory):
    """The path of the case's file, made in directory."""
    name, make, _ = case
    made = make(directory)
    if isinstance(made, str) and os.path.exists(made):
        return made
    path = os.path.join(directory, name.replace(" ", "_") + ".json")
    with open(path, "wb") as f:
        f.write(made if isinstance(made, bytes) else made.encode())
    return path


def closed_stdout_command():
    """A prefix that runs a command with its standard output closed."""
    return ["sh", "-c", 'exec "$@" >&-', "sh"]


def broken_pipe():
    """A pipe's write end whose reader has gone: a write to it fails."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


BROKEN_PIPE_STATUS = -signal.SIGPIPE


def gone(pid):
    """Whether the process has ended (a zombie has), within a few seconds."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def file_size_limit(size):
    """A child whose files cannot grow past size bytes, as on a full disk
    (Python ignores SIGXFSZ, so a write past it fails with EFBIG)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
