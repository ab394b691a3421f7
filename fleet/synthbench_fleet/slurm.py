"""Launching a fleet run on Slurm: one exclusive allocation of the chosen
nodes, and in it one background job step per node, so that a node that
fails takes only its own step down."""
import os
import shlex
import shutil
import subprocess


class SlurmError(Exception):
    """Slurm is not installed, not reachable, or refused the run."""


# The states of a node that can be rated now, and those worth waiting for.
IDLE = ("idle",)
BUSY = ("alloc", "allocated", "mix", "mixed", "comp", "completing")


def command(name):
    path = shutil.which(name)
    if path is None:
        raise SlurmError("Slurm is not installed: no %s on the PATH" % name)
    return path


def run(arguments):
    try:
        done = subprocess.run([command(arguments[0])] + arguments[1:], capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        raise SlurmError("Slurm is not reachable: %s did not answer in 120 s" % arguments[0])
    if done.returncode != 0:
        lines = [line for line in done.stderr.splitlines() if line.strip()] or ["exit status %d" % done.returncode]
        raise SlurmError("Slurm is not reachable: %s: %s" % (arguments[0], lines[-1].strip()))
    return done.stdout


class NodeInfo:
    def __init__(self, name, state, reason, features):
        self.name = name
        self.state = state
        self.reason = reason
        self.features = features


def nodes(partition=None, nodelist=None):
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


def state_of(name):
    try:
        for info in nodes(nodelist=name):
            if info.name == name:
                return info.state, info.reason
    except SlurmError:
        pass
    return None


def choose(infos, constraint=None, wait_busy=False):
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


def launch_script(run, chosen, node_command):
    """The shell script that the allocation runs: the job id, then one
    background step per node, then the wait for all of them."""
    lines = ["#!/bin/sh", "echo \"$SLURM_JOB_ID\" > %s" % shlex.quote(os.path.join(run, "job"))]
    for node in chosen:
        lines.append("srun -N1 -n1 -w %s --whole %s &" % (shlex.quote(node), " ".join(map(shlex.quote, node_command))))
    lines.append("wait")
    return "\n".join(lines) + "\n"


def allocate_and_run(run, chosen, node_command, partition=None, constraint=None, wait_busy=False):
    """Runs the steps in one exclusive allocation; returns salloc's status
    and its last error line."""
    script = os.path.join(run, "launch.sh")
    with open(script, "w") as f:
        f.write(launch_script(run, chosen, node_command))
    arguments = [command("salloc"), "-N", str(len(chosen)), "-w", ",".join(chosen), "--exclusive",
                 "-J", "synthbench-fleet"]
    if partition:
        arguments += ["-p", partition]
    if constraint:
        arguments += ["--constraint", constraint]
    if not wait_busy:
        # The nodes were idle a moment ago; a job that took them since is
        # not worth waiting for.
        arguments += ["--immediate=60"]
    with open(os.path.join(run, "salloc.log"), "w") as log:
        done = subprocess.run(arguments + ["/bin/sh", script], stdout=log, stderr=subprocess.STDOUT)
    with open(os.path.join(run, "salloc.log")) as log:
        lines = [line.strip() for line in log if line.strip()]
    return done.returncode, (lines[-1] if lines else "")


def drain(node, reason):
    run(["scontrol", "update", "nodename=" + node, "state=drain", "reason=" + reason])
