"""The results directory of one fleet run.

    expected           the nodes to rate, one a line
    job                the Slurm job id
    left-out           nodes not rated: name, Slurm state, reason (tab-separated)
  features           with --class-feature: each node's Slurm features
    nodes/NODE/        per node: ratings.json, table.txt, errors.txt, status
    ended              why the launch was ended, when the round's time limit ended it
    causes             why Slurm ended a node's step: node, cause (tab-separated)
    accounting         the job's accounting by sacct, or why there is none
    report.txt         the report, written by gather

A node writes its JSON and its status under temporary names and renames
them when they are complete, so that a file that exists is whole.
"""
import os
import re
import socket
import subprocess
from typing import Callable, Dict, Iterable, List, Optional, Sequence, Tuple

from .. import ratings_file
from ..files import write_atomically
from ..verdicts import RunVerdict

from . import rules

PARTIAL = ".partial"
# Why the launch was ended, when it was: the round's time limit.
ENDED = "ended"
CAUSES = "causes"
ACCOUNTING = "accounting"


def node_dir(run: str, node: str) -> str:
    return os.path.join(run, "nodes", node)


def write_lines(path: str, lines: Iterable[str]) -> None:
    write_atomically(path, "".join(line + "\n" for line in lines))


def read_lines(path: str) -> List[str]:
    """The lines that are not blank; bytes that are not UTF-8 are kept as
    the file names that hold them are (surrogateescape)."""
    try:
        with open(path, errors="surrogateescape") as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except FileNotFoundError:
        return []


def node_name() -> str:
    return os.environ.get("SLURMD_NODENAME") or socket.gethostname()


def run_on_node(run: str, runner: str, settings: Sequence[str], name: Optional[str] = None) -> int:
    """Runs the runner on this node into the results directory; returns its
    exit status."""
    name = name or node_name()
    directory = node_dir(run, name)
    os.makedirs(directory, exist_ok=True)
    partial = os.path.join(directory, ".ratings.json" + PARTIAL)
    command = [runner] + list(settings) + ["--benchmark_out=" + partial, "--benchmark_out_format=json"]
    with open(os.path.join(directory, "table.txt"), "w") as out, \
            open(os.path.join(directory, "errors.txt"), "w") as err:
        try:
            status = subprocess.run(command, stdout=out, stderr=err).returncode
        except OSError as e:
            err.write("synthbench-fleet: cannot run the runner %s: %s\n" % (runner, e.strerror or e))
            status = 127
    # A runner that was killed may have left half a file; exit status 1
    # (an invalid workload) still wrote it whole.
    if status in (0, 1) and os.path.exists(partial):
        os.replace(partial, os.path.join(directory, "ratings.json"))
    write_atomically(os.path.join(directory, "status"), "%d\n" % status)
    return status


def write_plan(run: str, expected: List[str], left_out: Dict[str, Tuple[str, str]],
               features: Optional[Dict[str, str]] = None) -> None:
    """left_out: {node: (state, reason)}; features: {node: its Slurm
    features}, which then take part in the node's class."""
    os.makedirs(os.path.join(run, "nodes"), exist_ok=True)
    if features is not None:
        write_lines(os.path.join(run, "features"), ["%s\t%s" % (n, features[n]) for n in expected])
    write_lines(os.path.join(run, "expected"), expected)
    write_lines(os.path.join(run, "left-out"),
                ["%s\t%s\t%s" % (n, state, reason) for n, (state, reason) in sorted(left_out.items())])


def read_left_out(run: str) -> Dict[str, Tuple[str, str]]:
    left = {}
    for line in read_lines(os.path.join(run, "left-out")):
        parts = line.split("\t") + ["", ""]
        left[parts[0]] = (parts[1], parts[2])
    return left


def job_id(run: str) -> Optional[str]:
    """The job id; of a run as available, one per node."""
    lines = read_lines(os.path.join(run, "job"))
    if lines:
        return lines[0]
    jobs = read_lines(os.path.join(run, "jobs"))
    return "s %s (one per node)" % ", ".join(sorted(line.split()[-1] for line in jobs)) if jobs else None


def node_class(ratings: ratings_file.RatingsFile, feature: Optional[str] = None) -> rules.Klass:
    klass: rules.Klass = tuple(ratings.text(key) for key in ("processor", "num_cpus", "version")) + (ratings.copies,)
    return klass + ((feature,) if feature else ())


def class_label(klass: rules.Klass) -> str:
    label = "%s, %s CPUs, version %s" % klass[:3]
    if klass[3] > 1:
        label += ", %d copies" % klass[3]
    if len(klass) > 4:
        label += ", feature " + klass[4]
    return label


def figures_of(ratings: ratings_file.RatingsFile) -> Dict[str, rules.Figure]:
    figures = {}
    for name, workload in ratings.workloads.items():
        # The runner's own verdict: its rule is not restated here.
        throughout = workload.run_verdict is RunVerdict.NOT_TO_BE_QUOTED
        figures[name] = rules.Figure(workload.rating, workload.low, workload.high, workload.error, throughout)
    return figures


def step_errors(run: str) -> Dict[str, str]:
    """srun's last error line about each node, from the allocation's log."""
    found = {}
    logs = sorted(f for f in os.listdir(run) if f.startswith("salloc") and f.endswith(".log"))
    for line in [line for log in logs for line in read_lines(os.path.join(run, log))]:
        match = re.search(r"srun: error: (?:.* on node )?([^ :]+): ", line)
        if match:
            found[match.group(1)] = line.strip()
    return found


def no_result_reason(directory: str, step_error: Optional[str] = None) -> str:
    status = read_lines(os.path.join(directory, "status"))
    errors = read_lines(os.path.join(directory, "errors.txt"))
    if not status:
        if os.path.isdir(directory):
            reason = "no result: the step started but did not finish"
        else:
            reason = "no result: the step did not start"
        return reason + ("; " + step_error if step_error else "")
    reason = "no result: the runner exited with status %s" % status[0]
    if errors:
        reason += ": " + errors[-1]
    return reason


def read_run(run: str, slurm_state: Optional[Callable[[str], Optional[Tuple[str, str]]]] = None) -> List[rules.Node]:
    """The nodes of a results directory. slurm_state(node) gives Slurm's
    (state, reason) for a node that has no result, when Slurm can be asked."""
    features = dict((line.split("\t") + [""])[:2] for line in read_lines(os.path.join(run, "features")))
    expected = read_lines(os.path.join(run, "expected"))
    left_out = read_left_out(run)
    folders = os.path.join(run, "nodes")
    # A file among the node folders (a note, an editor's backup) is no node.
    present = sorted(n for n in os.listdir(folders) if os.path.isdir(os.path.join(folders, n))) \
        if os.path.isdir(folders) else []
    names = expected + [n for n in list(left_out) + present if n not in expected]
    srun_errors = step_errors(run)
    ended = read_lines(os.path.join(run, ENDED))
    causes = dict((line.split("\t", 1) + [""])[:2] for line in read_lines(os.path.join(run, CAUSES)))
    nodes = []
    for name in names:
        if name in left_out:
            state, reason = left_out[name]
            nodes.append(rules.Node(name, missing="left out: Slurm state %s, reason %s" % (state, reason or "none")))
            continue
        directory = node_dir(run, name)
        path = os.path.join(directory, "ratings.json")
        if not os.path.exists(path):
            notes = [found[name] for found in (srun_errors, causes) if name in found] + ended
            reason = no_result_reason(directory, "; ".join(notes) or None)
            if slurm_state is not None:
                known = slurm_state(name)
                if known is not None:
                    reason += "; Slurm state %s, reason %s" % (known[0], known[1] or "none")
            nodes.append(rules.Node(name, missing=reason))
            continue
        try:
            ratings = ratings_file.read(path)
        except ratings_file.RatingsFileError as e:
            nodes.append(rules.Node(name, missing=str(e)))
            continue
        feature = features.get(name)
        node = rules.Node(name, node_class(ratings, feature), figures_of(ratings))
        node.units = {n: w.unit or "" for n, w in ratings.workloads.items()}
        nodes.append(node)
    return nodes
