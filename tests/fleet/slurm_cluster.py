"""A Slurm cluster on this machine for the tests: munged, slurmctld and one
slurmd per node, all on loopback (the Debian build runs several slurmd on
one host, each with `-N name`), each node owning CPUs of its own. Every
daemon is stopped and every file removed when the cluster is left, also
after a failure."""
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

DAEMONS = ("munged", "slurmctld", "slurmd")


class CannotRun(Exception):
    """This machine cannot run the cluster (no cgroup filesystem, say): a
    reason to skip, not a failure."""


PR_SET_PDEATHSIG = 1


def die_with_parent():
    """In a child before exec: killed when the test dies, even by SIGKILL
    (a CTest timeout), so that no daemon outlives it."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def missing_programs():
    return [p for p in DAEMONS + ("sinfo", "salloc", "srun") if shutil.which(p) is None]


def free_ports(count):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def last_error(text):
    lines = [line for line in text.splitlines() if "error" in line.lower()] or text.splitlines() or [""]
    return lines[-1].strip()


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise TimeoutError("%s within %g s" % (what, timeout))


class Cluster:
    def __init__(self, nodes=4, slurmd_timeout=5, features=None, node_cpus=None):
        self.names = ["node%d" % (i + 1) for i in range(nodes)]
        self.node_cpus = node_cpus  # one CPU a node, instead of those chosen from the affinity
        self.features = features or {}  # {node: a Slurm feature}
        self.slurmd_timeout = slurmd_timeout
        self.processes = {}
        self.dir = None

    # The CPUs this process may use are shared out; each slurmd reserves the
    # CPUs of the others, since hwloc shows it all of the machine's. Half of
    # them at most, so that the test's own processes have room.
    def cpus_of_nodes(self):
        machine = os.cpu_count()
        if self.node_cpus:
            return {n: [cpu] for n, cpu in zip(self.names, self.node_cpus)}, machine
        allowed = sorted(os.sched_getaffinity(0))
        share = max(1, len(allowed) // (2 * len(self.names)))
        return {n: [allowed[(i * share + j) % len(allowed)] for j in range(share)]
                for i, n in enumerate(self.names)}, machine

    def shared_cpus(self):
        """The CPUs that more than one node has: {cpu: [nodes]}."""
        holders = {}
        for name, cpus in self.cpus_of_nodes()[0].items():
            for cpu in cpus:
                holders.setdefault(cpu, []).append(name)
        return {cpu: names for cpu, names in holders.items() if len(names) > 1}

    def config(self, ports):
        cpus, machine = self.cpus_of_nodes()
        self.cpus = cpus
        d = self.dir
        lines = [
            "ClusterName=fleettest", "SlurmctldHost=localhost(127.0.0.1)", "SlurmctldPort=%d" % ports[0],
            "SlurmUser=root", "SlurmdUser=root", "AuthType=auth/munge", "CredType=cred/munge",
            "AuthInfo=socket=%s/munge/munge.socket" % d,
            "StateSaveLocation=%s/state" % d, "SlurmdSpoolDir=%s/spool/%%n" % d,
            "SlurmctldPidFile=%s/slurmctld.pid" % d, "SlurmdPidFile=%s/slurmd-%%n.pid" % d,
            "SlurmctldLogFile=%s/slurmctld.log" % d, "SlurmdLogFile=%s/slurmd-%%n.log" % d,
            "ProctrackType=proctrack/linuxproc", "TaskPlugin=task/affinity", "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU", "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none", "MpiDefault=none", "ReturnToService=2",
            "SlurmdTimeout=%d" % self.slurmd_timeout, "MessageTimeout=5", "InactiveLimit=0", "KillWait=2",
            "SchedulerType=sched/builtin", "LaunchParameters=enable_nss_slurm", "PlugStackConfig=/dev/null",
        ]
        for i, name in enumerate(self.names):
            reserved = [c for c in range(machine) if c not in cpus[name]]
            spec = " CpuSpecList=%s" % ",".join(map(str, reserved)) if reserved else ""
            if name in self.features:
                spec += " Features=" + self.features[name]
            lines.append("NodeName=%s NodeAddr=127.0.0.1 NodeHostname=localhost Port=%d CPUs=%d RealMemory=1000%s"
                         % (name, ports[1 + i], machine, spec))
        lines.append("PartitionName=fleet Nodes=%s Default=YES MaxTime=INFINITE State=UP" % ",".join(self.names))
        return "\n".join(lines) + "\n"

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="fleet-slurm-")
        d = self.dir
        for sub in ("munge", "state", "spool"):
            os.makedirs(os.path.join(d, sub))
        # munged wants its socket directory 0755 and its key directory 0700.
        os.chmod(os.path.join(d, "munge"), 0o755)
        os.makedirs(os.path.join(d, "munge-key"), mode=0o700)
        os.chmod(os.path.join(d, "munge-key"), 0o700)
        os.chmod(d, 0o755)
        key = os.path.join(d, "munge-key", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        self.conf = os.path.join(d, "slurm.conf")
        with open(self.conf, "w") as f:
            f.write(self.config(free_ports(1 + len(self.names))))
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        self.spawn("munged", ["munged", "-F", "-f", "--socket=%s/munge/munge.socket" % d, "--key-file=" + key,
                              "--pid-file=%s/munge/munged.pid" % d, "--log-file=%s/munged.log" % d,
                              "--seed-file=%s/munge/seed" % d])
        wait_for(lambda: os.path.exists("%s/munge/munge.socket" % d), 10, "munged's socket")
        self.spawn("slurmctld", ["slurmctld", "-D", "-i", "-f", self.conf])
        for name in self.names:
            self.spawn(name, ["slurmd", "-D", "-N", name, "-f", self.conf])
        self.wait_idle(self.names)

    def wait_idle(self, names):
        """Waits for the nodes to be idle; a slurmd that ended on the way is
        its log's error at once, a reason to skip when it was the cgroups."""
        def ready():
            ended = [n for n in names if self.processes[n].poll() is not None]
            if ended:
                raise self.ended(ended[0])
            return all(self.states().get(n) == "idle" for n in names)
        try:
            wait_for(ready, 30, "every node idle")
        except TimeoutError as e:
            raise TimeoutError("%s; %s" % (e, "; ".join("%s: %s" % (n, last_error(self.log(n))) for n in names)))

    def ended(self, name):
        lines = [line.split("error: ", 1)[-1] for line in self.log(name).splitlines()
                 if line.startswith("slurmd:") and "cgroup" in line]
        if lines:
            return CannotRun("slurmd of %s cannot use cgroups: %s" % (name, "; ".join(lines)))
        return RuntimeError("slurmd of %s ended: %s" % (name, last_error(self.log(name))))

    def restart_slurmd(self, name):
        """Starts a node's slurmd again after kill_slurmd; Slurm returns the
        node to service when it registers."""
        self.spawn(name, ["slurmd", "-D", "-N", name, "-f", self.conf])
        self.wait_idle([name])

    def step_processes(self, name):
        """The pids of a node's running step: the processes with the node's
        name in their environment, and the slurmstepd above them."""
        found = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environment = f.read().split(b"\0")
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if ("SLURMD_NODENAME=%s" % name).encode() in environment:
                found.add(int(entry))
                try:
                    with open("/proc/%d/comm" % parent) as f:
                        if f.read().startswith("slurmstepd"):
                            found.add(parent)
                except OSError:
                    pass
        return found

    def kill_node(self, name):
        """A node's death under a running step: its slurmd, its slurmstepd
        and the step's processes killed at once."""
        pids = self.step_processes(name)
        self.kill_slurmd(name, wait_down=False)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return pids

    def spawn(self, key, command):
        log = open(os.path.join(self.dir, key + ".out"), "w")
        self.processes[key] = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env,
                                               start_new_session=True, preexec_fn=die_with_parent)
        log.close()

    def states(self):
        done = subprocess.run(["sinfo", "-h", "-N", "-o", "%N %t"], capture_output=True, text=True, env=self.env)
        return dict(line.split() for line in done.stdout.splitlines() if len(line.split()) == 2)

    def kill_slurmd(self, name, wait_down=True):
        process = self.processes.pop(name)
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        if wait_down:
            wait_for(lambda: self.states().get(name, "").endswith("*"), 10 * self.slurmd_timeout,
                     "slurmctld to see %s not responding" % name)

    def log(self, key):
        """The end of a daemon's output and, for a node, of its log file."""
        text = ""
        for name in (key + ".out", "slurmd-%s.log" % key if key in self.names else None):
            try:
                with open(os.path.join(self.dir, name)) as f:
                    text += f.read()[-3000:]
            except (OSError, TypeError):
                pass
        return text

    def cancel_jobs(self):
        """Cancels the jobs still running, while the daemons are there to
        end their steps."""
        if "slurmctld" not in self.processes:
            return
        def live_jobs():
            # Not those completing: a job on a dead node stays so.
            return subprocess.run(["squeue", "-h", "-t", "PD,R", "-o", "%i"], capture_output=True, text=True,
                                  env=self.env).stdout.split()
        jobs = live_jobs()
        if jobs:
            subprocess.run(["scancel"] + jobs, capture_output=True, env=self.env)
            wait_for(lambda: not live_jobs(), 20, "the jobs to end")

    def stop(self):
        try:
            self.cancel_jobs()
        except (OSError, TimeoutError):
            pass
        stopping = []
        for key in list(self.processes)[::-1]:
            process = self.processes.pop(key)
            try:
                os.killpg(process.pid, signal.SIGTERM)
                stopping.append(process)
            except ProcessLookupError:
                process.wait()
        deadline = time.monotonic() + 5
        for process in stopping:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
