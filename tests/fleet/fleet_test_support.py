"""What the fleet tests share: the command, and results directories made
from tables of ratings in the runner's JSON."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
COMMAND = os.path.join(SOURCE, "fleet", "synthbench-fleet")

UNITS = {"dense_solve/double": "kflops", "integer_passes": "passes_per_sec", "mix_kernel/double": "KFlints_per_sec"}
LABELS = {"dense_solve/double": "kflops", "integer_passes": "passes/sec", "mix_kernel/double": "KFlints/sec"}
BASE = {"dense_solve/double": 5.0e6, "integer_passes": 3.0e7, "mix_kernel/double": 1.4e7}


def entry(name, aggregate, **fields):
    e = {"name": name + "_" + aggregate, "run_name": name, "run_type": "aggregate", "aggregate_name": aggregate,
         "repetitions": 10, "threads": 1, "iterations": 10, "time_unit": "us"}
    e.update(fields)
    return e


def document(workloads, processor="Test CPU", cpus=4, copies=None, version="0.1"):
    """The runner's JSON for {workload: ratio to BASE, or (ratio, low, high),
    or "invalid"}; a ratio's interval is 1% below and above it unless given.
    {workload: (ratio, low, high, disturbed share, the runner's verdict)}
    gives the share and the verdict too (default 0 and "steady")."""
    context = {"host_name": "n", "num_cpus": cpus, "processor": processor, "compiler": "g++ 12.2.0", "version": version}
    if copies:
        context["copies"] = copies
    entries = []
    for name, figure in workloads.items():
        unit = UNITS[name]
        if figure == "invalid":
            entries.append({"name": name, "run_name": name, "run_type": "iteration", "error_occurred": True,
                            "error_message": "wrong result: checksum 12 instead of 34"})
            continue
        if not isinstance(figure, tuple):
            figure = (figure, figure * 0.99, figure * 1.01)
        ratio, low, high = figure[:3]
        share, verdict = figure[3:] if len(figure) > 3 else (0.0, "steady")
        context.update({"unit " + name: LABELS[name], "rate_counter " + name: unit, "verdict " + name: verdict})
        entries.append(entry(name, "rating", real_time=1.0, disturbed=share,
                             **{unit: BASE[name] * ratio}))
        # The slow end of the rate is the slow end of the time, as the
        # runner writes it: low time, high rate.
        entries.append(entry(name, "rating_low", real_time=0.99, **{unit: BASE[name] * high}))
        entries.append(entry(name, "rating_high", real_time=1.01, **{unit: BASE[name] * low}))
    return {"context": context, "benchmarks": entries}


def make_run(nodes, root=None, left_out=None):
    """A results directory: nodes is {name: document, or None for a node
    that wrote nothing, or a string for the file's text}."""
    run = tempfile.mkdtemp(prefix="fleet-run-", dir=root)
    os.makedirs(os.path.join(run, "nodes"))
    with open(os.path.join(run, "expected"), "w") as f:
        f.write("".join(n + "\n" for n in list(nodes) + list(left_out or {})))
    with open(os.path.join(run, "left-out"), "w") as f:
        f.write("".join("%s\t%s\t%s\n" % (n, s, r) for n, (s, r) in (left_out or {}).items()))
    for name, doc in nodes.items():
        if doc is None:
            continue
        d = os.path.join(run, "nodes", name)
        os.makedirs(d)
        with open(os.path.join(d, "ratings.json"), "w") as f:
            f.write(doc if isinstance(doc, str) else json.dumps(doc))
        with open(os.path.join(d, "status"), "w") as f:
            f.write("0\n")
    return run


def fleet(*arguments, env=None):
    return subprocess.run([sys.executable, COMMAND] + [str(a) for a in arguments], capture_output=True, text=True,
                          env=env)


def scaled(template, ratio):
    """A copy of a runner's JSON with every rating and its interval's ends
    times ratio."""
    doc = json.loads(template)
    for e in doc["benchmarks"]:
        if e.get("aggregate_name") in ("rating", "rating_low", "rating_high"):
            counter = doc["context"]["rate_counter " + e["run_name"]]
            e[counter] *= ratio
    return doc


def planted_fleet(count, root=None, template=None):
    """A results directory of count nodes of one class: 1% planted slow at
    0.8, 5% noisy between 0.97 and 1.03, 0.5% wrote nothing, the others
    within 0.5% of 1; and the verdict planted on each. template: the text
    of a runner's JSON to scale, instead of a small document."""
    nodes, planted = {}, {}
    for i in range(count):
        name = "node%05d" % i
        # Fixed patterns, not chance: the same fleet in every run.
        if i % 100 == 37:
            ratio, verdict = 0.8, "SLOW"
        elif i % 200 == 11:
            ratio, verdict = None, "MISSING"
        elif i % 20 == 3:
            ratio, verdict = 0.97 + 0.06 * ((i * 7919) % 101) / 100, "OK"
        else:
            ratio, verdict = 1.0 + 0.005 * (((i * 104729) % 201) / 100 - 1), "OK"
        if ratio is None:
            nodes[name] = None
        else:
            nodes[name] = scaled(template, ratio) if template else document({w: ratio for w in BASE})
        planted[name] = verdict
    return make_run(nodes, root=root), planted
