"""Launching a fleet run on Slurm: one exclusive allocation of the chosen
nodes, and in it one background job step per node, so that a node that
fails takes only its own step down."""
import os
import shlex
import shutil
import subprocess
import time
from typing import Dict, List, Optional, Tuple

from .. import waiting
from ..text import shown
from .results import ENDED, write_lines


class SlurmError(Exception):
    """Slurm is not installed, not reachable, or refused the run."""


class Limits:
    """How long a Slurm command may take to answer, and a whole launch (the
    round) to end; past either the command's process group is ended."""
    answer = 120.0
    round = 24 * 3600.0


# The states of a node that can be rated now, and those worth waiting for.
IDLE = ("idle",)
BUSY = ("alloc", "allocated", "mix", "mixed", "comp", "completing")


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


def choose(infos: List["NodeInfo"], constraint: Optional[str] = None,
           wait_busy: bool = False) -> Tuple[List[str], Dict[str, Tuple[str, str]]]:
    """(chosen, left_out): the nodes to rate, and the others with their
    (state, reason)."""
    usable = IDLE + (BUSY if wait_busy else ())
    chosen, left_out = [], {}
    for info in infos:
        if constraint and constraint not in info.features:
            continue
        if info.state in usable:
            chosen.append(info.name)
        else:
            left_out[info.name] = (info.state, info.reason)
    return chosen, left_out


def launch_script(run: str, chosen: List[str], node_command: List[str], job_line: str) -> str:
    """The shell script that an allocation runs: its job id, then one
    background step per node, then the wait for all of them."""
    lines = ["#!/bin/sh", job_line]
    for node in chosen:
        lines.append("srun -N1 -n1 -w %s --whole %s &" % (shlex.quote(node), " ".join(map(shlex.quote, node_command))))
    lines.append("wait")
    return "\n".join(lines) + "\n"


def salloc(run: str, name: str, chosen: List[str], node_command: List[str], job_line: str,
           options: List[str]) -> Tuple["subprocess.Popen[bytes]", str]:
    """Starts salloc on a script of the steps; returns the process and its
    log's path."""
    script = os.path.join(run, "launch%s.sh" % name)
    with open(script, "w") as f:
        f.write(launch_script(run, chosen, node_command, job_line))
    arguments = [command("salloc"), "-N", str(len(chosen)), "-w", ",".join(chosen), "--exclusive",
                 "-J", "synthbench-fleet"] + options
    log_path = os.path.join(run, "salloc%s.log" % name)
    with open(log_path, "w") as log:
        return subprocess.Popen(arguments + ["/bin/sh", script], stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True), log_path


def last_line(path: str) -> str:
    with open(path, errors="surrogateescape") as log:
        lines = [line.strip() for line in log if line.strip()]
    return lines[-1] if lines else ""


def options_of(partition: Optional[str], constraint: Optional[str], wait_busy: bool) -> List[str]:
    options = []
    if partition:
        options += ["-p", partition]
    if constraint:
        options += ["--constraint", constraint]
    if not wait_busy:
        # The nodes were idle a moment ago; a job that took them since is
        # not worth waiting for.
        options += ["--immediate=60"]
    return options


def allocate_and_run(run: str, chosen: List[str], node_command: List[str], partition: Optional[str] = None,
                     constraint: Optional[str] = None, wait_busy: bool = False) -> Tuple[int, str]:
    """Runs the steps in one exclusive allocation; returns salloc's status
    and its last line."""
    job_line = "echo \"$SLURM_JOB_ID\" > %s" % shlex.quote(os.path.join(run, "job"))
    process, log = salloc(run, "", chosen, node_command, job_line, options_of(partition, constraint, wait_busy))
    status = waiting.wait(process, Limits.round)
    if status is None:
        return ended_at_the_limit(run), last_line(log)
    return status, last_line(log)


def ended_at_the_limit(run: str) -> int:
    """Notes in the run that the round's time limit ended its launch; the
    status of a launch so ended."""
    write_lines(os.path.join(run, ENDED), ["the round's time limit of %g s ended the job" % Limits.round])
    return 124


def run_as_available(run: str, chosen: List[str], node_command: List[str], partition: Optional[str] = None,
                     constraint: Optional[str] = None, max_submit: int = 8) -> Dict[str, Tuple[int, str]]:
    """One allocation per node, each when its node is free, at most
    max_submit of them pending or running at once; returns the statuses
    and last lines of those that failed, by node."""
    failed: Dict[str, Tuple[int, str]] = {}
    running: Dict[str, Tuple["subprocess.Popen[bytes]", str]] = {}
    pending = list(chosen)
    deadline = time.monotonic() + Limits.round
    try:
        launch_each(run, node_command, partition, constraint, max_submit, pending, running, failed, deadline)
    except BaseException:
        for process, _ in running.values():
            waiting.end_group(process)
        raise
    return failed


def launch_each(run: str, node_command: List[str], partition: Optional[str], constraint: Optional[str],
                max_submit: int, pending: List[str], running: Dict[str, Tuple["subprocess.Popen[bytes]", str]],
                failed: Dict[str, Tuple[int, str]], deadline: float) -> None:
    jobs = shlex.quote(os.path.join(run, "jobs"))
    while pending or running:
        if time.monotonic() >= deadline:
            status = ended_at_the_limit(run)
            for name, (process, log) in running.items():
                waiting.end_group(process)
                failed[name] = (status, last_line(log))
            break
        while pending and len(running) < max_submit:
            node = pending.pop(0)
            job_line = "echo \"%s $SLURM_JOB_ID\" >> %s" % (node, jobs)
            running[node] = salloc(run, "-" + node, [node], node_command, job_line,
                                   options_of(partition, constraint, True))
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


def drain(node: str, reason: str) -> None:
    run(["scontrol", "update", "nodename=" + node, "state=drain", "reason=" + reason])
