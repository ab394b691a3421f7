"""Whether a node leaves service or comes back: pure decisions on its
verdicts, and the scontrol calls that carry them out through the Slurm
wrapper."""
import os
from typing import Optional, Sequence, Tuple

from . import rules, slurm

# What synthbench-fleet writes first in a drain reason, so that it resumes
# only the nodes that it drained itself.
PREFIX = "synthbench-fleet: "
# The verdicts that drain a node when it has one in two rounds running.
DRAINING = (rules.SLOW.value, rules.UNSTEADY.value, rules.MISSING.value)


def drain_reason(now: rules.NodeVerdict, run: str, earlier: Optional[Tuple[str, str]]) -> Optional[str]:
    """The drain reason of a node SLOW, UNSTEADY or MISSING in this run
    and in its run before (earlier: its verdict there and the run), or None.
    A node Slurm left out is not drained: Slurm already holds it out of
    service, and says why."""
    if now.verdict.value not in DRAINING or earlier is None or earlier[0] not in DRAINING:
        return None
    if now.verdict == rules.MISSING and now.reason.startswith("left out:"):
        return None
    name = os.path.basename(os.path.abspath(run))
    if earlier[0] == now.verdict.value:
        return "%s%s in %s and %s" % (PREFIX, now.verdict.value.lower(), os.path.basename(earlier[1]), name)
    return "%s%s in %s, %s in %s" % (PREFIX, earlier[0].lower(), os.path.basename(earlier[1]),
                                     now.verdict.value.lower(), name)


def resume_reason(now: rules.NodeVerdict, verdicts: Sequence[rules.NodeVerdict],
                  slurm_state: Optional[Tuple[str, str]]) -> Optional[str]:
    """Why a node drained by synthbench-fleet may go back into service,
    or None: it is OK in this run, and was judged beside at least
    MIN_CLASS - 1 other nodes of its class that are OK too (its reference
    nodes), not against itself."""
    if slurm_state is None or "DRAIN" not in slurm_state[0].upper() or not slurm_state[1].startswith(PREFIX):
        return None
    if now.verdict != rules.OK or now.node.klass is None:
        return None
    references = [v for v in verdicts if v.node.klass == now.node.klass and v.node.name != now.node.name
                  and v.verdict == rules.OK]
    if len(references) < rules.MIN_CLASS - 1:
        return None
    return "OK beside %d reference node(s) of its class" % len(references)


def drain(node: str, reason: str) -> None:
    slurm.drain(node, reason)


def resume(node: str) -> None:
    slurm.run(["scontrol", "update", "nodename=" + node, "state=resume"])

