"""Launching a fleet run on Slurm: one exclusive allocation of the chosen
nodes, and in it one background job step per node, so that a node that
fails takes only its own step down. The allocation is made with --no-kill:
without it Slurm revokes the whole allocation when one node is declared
down, and cancels the healthy nodes' steps with it."""
import math
import os
import re
import shlex
import shutil
import subprocess
import time
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from .. import waiting
from ..text import shown
from .results import ACCOUNTING, CAUSES, ENDED, PARTIAL, write_lines


class SlurmError(Exception):
    """Slurm is not installed, not reachable, or refused the run."""


class Limits:
    """How long a Slurm command may take to answer, and a whole launch (the
    round) to end; past either the command's process group is ended. The
    round's limit, when not given, comes from the runner's settings
    (round_limit); a busy wait has a bound of its own."""
    answer = 120.0
    round: Optional[float] = None
    busy = 600.0


# The runner's defaults, and the seconds one repetition of every workload
# takes at the default minimum time on a current x86-64 node, rounded up from
# what a default run of 13 processes of 5 repetitions takes, over 65 (see
# docs/ratings.md, "How long a run takes").
RUNNER_PROCESSES = 13
RUNNER_REPETITIONS_PER_PROCESS = 5
RUNNER_REPETITIONS_ALONE = 150
RUNNER_MIN_TIME = 0.02
SECONDS_PER_REPETITION = 0.2
# A node may be this many times slower than that, and still be rated: the
# limit is for a node that hangs, not for a slow one.
LIMIT_FACTOR = 10
# Allocation, launch and gathering.
LIMIT_OVERHEAD = 120.0


def setting(settings: Sequence[str], name: str) -> Optional[str]:
    """The value of the last --name=VALUE or --name VALUE among the runner's
    settings."""
    found = None
    for i, argument in enumerate(settings):
        if argument.startswith(name + "="):
            found = argument.split("=", 1)[1]
        elif argument == name and i + 1 < len(settings):
            found = settings[i + 1]
    return found


def number(text: Optional[str], default: float) -> float:
    if text is None:
        return default
    try:
        value = float(text.rstrip("s"))
    except ValueError:
        return default
    return value if math.isfinite(value) and value > 0 else default


def round_limit(settings: Sequence[str]) -> float:
    """Seconds a round may take for these runner settings: the runner's
    expected time on a node ten times slower than usual, and the launch's."""
    processes = number(setting(settings, "--processes"), RUNNER_PROCESSES)
    copies = setting(settings, "--copies")
    if copies is not None:
        # Copies run side by side in one process each; rate them as one
        # process of many repetitions.
        processes = 1
    default = RUNNER_REPETITIONS_PER_PROCESS if processes > 1 else RUNNER_REPETITIONS_ALONE
    repetitions = number(setting(settings, "--benchmark_repetitions"), default)
    min_time = setting(settings, "--benchmark_min_time")
    # A minimum as a count of iterations ("100x") is not a time: take the default.
    scale = max(1.0, number(min_time, RUNNER_MIN_TIME) / RUNNER_MIN_TIME) \
        if min_time is None or not min_time.endswith("x") else 1.0
    expected = processes * repetitions * SECONDS_PER_REPETITION * scale
    return LIMIT_OVERHEAD + LIMIT_FACTOR * expected


def minutes(seconds: float) -> str:
    """Slurm's -t for a limit in seconds, a minute beyond it, so that the
    round's own limit ends the job first and says so."""
    return str(int(math.ceil(seconds / 60.0)) + 1)


# The states of a node that can be rated now, and those worth waiting for.
IDLE = ("idle",)
BUSY = ("alloc", "allocated", "mix", "mixed", "comp", "completing")
# Idle nodes in a reservation, which its jobs can have.
RESERVED = ("resv", "reserved", "maint")


def command(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        raise SlurmError("Slurm is not installed: no %s on the PATH" % name)
    return path


def run(arguments: List[str]) -> str:
    try:
        status, output, errors = waiting.run([command(arguments[0])] + arguments[1:], Limits.answer)
    except waiting.TimedOut:
        raise SlurmError("Slurm is not reachable: %s did not answer in %g s" % (arguments[0], Limits.answer))
    if status != 0:
        lines = [line for line in errors.splitlines() if line.strip()] or [b"exit status %d" % status]
        raise SlurmError("Slurm is not reachable: %s: %s" % (arguments[0], shown(lines[-1].strip())))
    # Names and reasons that are not UTF-8 are kept as file names are.
    return output.decode("utf-8", "surrogateescape")


class NodeInfo:
    def __init__(self, name: str, state: str, reason: str, features: List[str]) -> None:
        self.name = name
        self.state = state
        self.reason = reason
        self.features = features


def nodes(partition: Optional[str] = None, nodelist: Optional[str] = None) -> List["NodeInfo"]:
    """The nodes of Slurm, of a partition or a node list, in sinfo's order."""
    arguments = ["sinfo", "-h", "-N", "-o", "%N|%t|%E|%f"]
    if partition:
        arguments += ["-p", partition]
    if nodelist:
        arguments += ["-n", nodelist]
    found = {}
    for line in run(arguments).splitlines():
        parts = line.split("|")
        if len(parts) == 4 and parts[0] not in found:
            reason = "" if parts[2] in ("none", "(null)") else parts[2]
            if parts[1].endswith("*") and not reason:
                reason = "not responding"
            features = [] if parts[3] in ("(null)", "") else parts[3].split(",")
            found[parts[0]] = NodeInfo(parts[0], parts[1], reason, features)
    return list(found.values())


def state_of(name: str) -> Optional[Tuple[str, str]]:
    try:
        for info in nodes(nodelist=name):
            if info.name == name:
                return info.state, info.reason
    except SlurmError:
        pass
    return None


def choose(infos: List["NodeInfo"], constraint: Optional[str] = None, wait_busy: bool = False,
           reservation: bool = False) -> Tuple[List[str], Dict[str, Tuple[str, str]]]:
    """(chosen, left_out): the nodes to rate, and the others with their
    (state, reason)."""
    usable = IDLE + (BUSY if wait_busy else ()) + (RESERVED if reservation else ())
    chosen, left_out = [], {}
    for info in infos:
        if constraint and constraint not in info.features:
            continue
        if info.state in usable:
            chosen.append(info.name)
        else:
            left_out[info.name] = (info.state, info.reason)
    return chosen, left_out


class Site(NamedTuple):
    """Where and as whom the round's jobs run: passed to salloc and sbatch."""
    partition: Optional[str] = None
    constraint: Optional[str] = None
    reservation: Optional[str] = None
    account: Optional[str] = None
    qos: Optional[str] = None


def step_line(node: str, node_command: List[str]) -> str:
    return "srun -N1 -n1 -w %s --whole %s &" % (shlex.quote(node), " ".join(map(shlex.quote, node_command)))


def launch_script(chosen: List[str], node_command: List[str], job_line: str, last: Optional[List[str]] = None) -> str:
    """The shell script that an allocation runs: its job id, then one
    background step per node, then the wait for all of them, and then, in
    a batch job, the command that gathers the run."""
    lines = ["#!/bin/sh", job_line] + [step_line(node, node_command) for node in chosen] + ["wait"]
    if last:
        lines.append("exec " + " ".join(map(shlex.quote, last)))
    return "\n".join(lines) + "\n"


def write_script(run: str, name: str, text: str) -> str:
    script = os.path.join(run, "launch%s.sh" % name)
    with open(script, "w") as f:
        f.write(text)
    return script


def allocation_options(chosen: List[str], site: Site, limit: float) -> List[str]:
    options = ["-N", str(len(chosen)), "-w", ",".join(chosen), "--exclusive", "--no-kill", "-t", minutes(limit),
               "-J", "synthbench-fleet"]
    for flag, value in (("-p", site.partition), ("--constraint", site.constraint),
                        ("--reservation", site.reservation), ("--account", site.account), ("--qos", site.qos)):
        if value:
            options += [flag, value]
    return options


def salloc(run: str, name: str, chosen: List[str], node_command: List[str], job_line: str,
           options: List[str]) -> Tuple["subprocess.Popen[bytes]", str]:
    """Starts salloc on a script of the steps; returns the process and its
    log's path."""
    script = write_script(run, name, launch_script(chosen, node_command, job_line))
    log_path = os.path.join(run, "salloc%s.log" % name)
    with open(log_path, "w") as log:
        return subprocess.Popen([command("salloc")] + options + ["/bin/sh", script], stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True), log_path


def last_line(path: str) -> str:
    with open(path, errors="surrogateescape") as log:
        lines = [line.strip() for line in log if line.strip()]
    return lines[-1] if lines else ""


def waiting_option(wait_busy: Optional[float]) -> List[str]:
    # Without a wait, the nodes were idle a moment ago; a job that took
    # them since is not worth waiting for.
    return ["--immediate=%d" % max(1, int(wait_busy if wait_busy else 60))]


def allocate_and_run(run: str, chosen: List[str], node_command: List[str], site: Site, limit: float,
                     wait_busy: Optional[float] = None) -> Tuple[int, str]:
    """Runs the steps in one exclusive allocation; returns salloc's status
    and its last line."""
    job_line = "echo \"$SLURM_JOB_ID\" > %s" % shlex.quote(os.path.join(run, "job"))
    process, log = salloc(run, "", chosen, node_command, job_line,
                          allocation_options(chosen, site, limit) + waiting_option(wait_busy))
    # The limit counts from the submission, and a busy wait before it.
    status = waiting.wait(process, limit + (wait_busy or 0))
    if status is None:
        return ended_at_the_limit(run, limit), last_line(log)
    return status, last_line(log)


def submit_batch(directory: str, chosen: List[str], node_command: List[str], site: Site, limit: float,
                 finish: List[str]) -> str:
    """Submits the round as a batch job that gathers the run at its end;
    returns the job id. Nothing is left running on this host."""
    job_line = "echo \"$SLURM_JOB_ID\" > %s" % shlex.quote(os.path.join(directory, "job"))
    script = write_script(directory, "", launch_script(chosen, node_command, job_line, finish))
    output = run(["sbatch", "--parsable", "-o", os.path.join(directory, "sbatch.log")]
                 + allocation_options(chosen, site, limit) + [script])
    return output.strip().split(";")[0]


def ended_at_the_limit(run: str, limit: float) -> int:
    """Notes in the run that the round's time limit ended its launch; the
    status of a launch so ended."""
    write_lines(os.path.join(run, ENDED), ["the round's time limit of %g s ended the job" % limit])
    return 124


def run_as_available(run: str, chosen: List[str], node_command: List[str], site: Site, limit: float,
                     max_submit: int = 8) -> Dict[str, Tuple[int, str]]:
    """One allocation per node, each when its node is free, at most
    max_submit of them pending or running at once; returns the statuses
    and last lines of those that failed, by node."""
    failed: Dict[str, Tuple[int, str]] = {}
    running: Dict[str, Tuple["subprocess.Popen[bytes]", str]] = {}
    pending = list(chosen)
    try:
        launch_each(run, node_command, site, limit, max_submit, pending, running, failed)
    except BaseException:
        for process, _ in running.values():
            waiting.end_group(process)
        raise
    return failed


def launch_each(run: str, node_command: List[str], site: Site, limit: float, max_submit: int, pending: List[str],
                running: Dict[str, Tuple["subprocess.Popen[bytes]", str]], failed: Dict[str, Tuple[int, str]]) -> None:
    jobs = shlex.quote(os.path.join(run, "jobs"))
    deadline = time.monotonic() + limit
    while pending or running:
        if time.monotonic() >= deadline:
            status = ended_at_the_limit(run, limit)
            for name, (process, log) in running.items():
                waiting.end_group(process)
                failed[name] = (status, last_line(log))
            break
        while pending and len(running) < max_submit:
            node = pending.pop(0)
            job_line = "echo \"%s $SLURM_JOB_ID\" >> %s" % (node, jobs)
            running[node] = salloc(run, "-" + node, [node], node_command, job_line,
                                   allocation_options([node], site, limit))
        node = next(iter(running))
        for name, (process, _) in running.items():
            if process.poll() is not None:
                node = name
                break
        else:
            try:
                running[node][0].wait(timeout=max(0.0, min(1.0, deadline - time.monotonic())))
            except subprocess.TimeoutExpired:
                continue
        process, log = running.pop(node)
        if process.wait() != 0:
            failed[node] = (process.returncode, last_line(log))


# What srun and slurmstepd say of a step that Slurm ended, and of a node
# that failed under a step.
CANCELLED = re.compile(r"\*\*\* STEP \S+ ON (\S+) CANCELLED AT \S+ ?(.*?) ?\*\*\*")
NODE_FAILURE = re.compile(r"[Nn]ode failure on (\S+)")


def step_causes(log_text: str) -> Dict[str, str]:
    """{node: why Slurm ended its step}, from an allocation's log."""
    causes = {}
    for line in log_text.splitlines():
        match = CANCELLED.search(line)
        if match:
            causes[match.group(1)] = "Slurm cancelled the step" + (" " + match.group(2).lower() if match.group(2) else "")
            continue
        match = NODE_FAILURE.search(line)
        if match and match.group(1) not in causes:
            causes[match.group(1)] = "Slurm: node failure"
    return causes


class Step(NamedTuple):
    job: str
    name: str
    state: str
    elapsed: str
    exit_code: str
    nodes: str


ACCOUNTING_FIELDS = "JobID,JobName,State,Elapsed,ExitCode,NodeList"


def parse_accounting(text: str) -> List[Step]:
    """The lines of sacct -P -n -o ACCOUNTING_FIELDS."""
    steps = []
    for line in text.splitlines():
        parts = line.split("|")
        if len(parts) == 6:
            steps.append(Step(*parts))
    return steps


def accounting(job: str) -> Tuple[List[Step], str]:
    """(the job's and its steps' accounting, "") or ([], why there is none)."""
    path = shutil.which("sacct")
    if path is None:
        return [], "no accounting: no sacct on the PATH"
    try:
        status, output, errors = waiting.run([path, "-j", job, "-P", "-n", "-o", ACCOUNTING_FIELDS], Limits.answer)
    except waiting.TimedOut:
        return [], "no accounting: sacct did not answer in %g s" % Limits.answer
    lines = [line for line in errors.decode("utf-8", "replace").splitlines() if line.strip()]
    if status != 0:
        return [], "no accounting: " + (lines[-1].strip() if lines else "sacct exited with status %d" % status)
    steps = parse_accounting(output.decode("utf-8", "surrogateescape"))
    return (steps, "") if steps else ([], "no accounting: sacct knows no job %s" % job)


def accounting_lines(steps: List[Step]) -> List[str]:
    return ["\t".join(step) for step in steps]


def accounting_summary(job: str, steps: List[Step]) -> str:
    """One line: the job's state and time, and its steps' states."""
    whole = [s for s in steps if s.job == job]
    counts: Dict[str, List[str]] = {}
    for s in steps:
        if s.job.startswith(job + ".") and s.job.split(".", 1)[1].isdigit():
            counts.setdefault(s.state.split()[0], []).append(s.nodes)
    parts = ["%d %s" % (len(nodes), state) + ("" if state == "COMPLETED" else " (%s)" % ", ".join(nodes))
             for state, nodes in sorted(counts.items())]
    head = "job %s %s in %s, exit code %s" % (job, whole[0].state, whole[0].elapsed, whole[0].exit_code) \
        if whole else "job %s" % job
    return head + ("; steps: " + ", ".join(parts) if parts else "")


def accounting_causes(job: str, steps: List[Step]) -> Dict[str, str]:
    """{node: its step's state and exit code}, for the steps that did not
    complete."""
    causes = {}
    for s in steps:
        if s.job.startswith(job + ".") and s.job.split(".", 1)[1].isdigit() and s.state != "COMPLETED" \
                and "," not in s.nodes and "[" not in s.nodes:
            causes[s.nodes] = "sacct: step %s %s, exit code %s" % (s.job, s.state, s.exit_code)
    return causes


def busy_states(infos: List["NodeInfo"]) -> str:
    """The nodes by state, for a refusal: "node1 comp, node2 alloc"."""
    return ", ".join("%s %s" % (i.name, i.state) for i in infos)


def leftovers(directory: str) -> List[str]:
    """The temporary files of a node's folder that a killed step left: the
    runner's JSON under its temporary name, and the files renamed into
    place (status) before they were complete."""
    try:
        names = os.listdir(directory)
    except OSError:
        return []
    return [n for n in names if n.startswith(".") and (n.endswith(".tmp") or n == ".ratings.json" + PARTIAL)]


def finish_round(run: str, job: Optional[str]) -> str:
    """After the steps: removes what killed steps left in the node folders,
    and writes why Slurm ended steps (causes) and the job's accounting;
    returns the accounting's line for the report."""
    folders = os.path.join(run, "nodes")
    for node in sorted(os.listdir(folders)) if os.path.isdir(folders) else []:
        for name in leftovers(os.path.join(folders, node)):
            try:
                os.unlink(os.path.join(folders, node, name))
            except FileNotFoundError:
                pass
    logs = [os.path.join(run, f) for f in sorted(os.listdir(run)) if f.startswith(("salloc", "sbatch")) and f.endswith(".log")]
    causes: Dict[str, str] = {}
    for log in logs:
        with open(log, errors="surrogateescape") as f:
            causes.update(step_causes(f.read()))
    steps, none = accounting(job) if job else ([], "no accounting: one job per node (the run's jobs file)")
    for node, cause in accounting_causes(job or "", steps).items():
        causes[node] = causes[node] + "; " + cause if node in causes else cause
    write_lines(os.path.join(run, CAUSES), ["%s\t%s" % item for item in sorted(causes.items())])
    write_lines(os.path.join(run, ACCOUNTING), accounting_lines(steps) if steps else [none])
    return "accounting: " + (accounting_summary(job or "", steps) if steps else none)


def drain(node: str, reason: str) -> None:
    run(["scontrol", "update", "nodename=" + node, "state=drain", "reason=" + reason])
