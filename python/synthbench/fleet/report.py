"""The report of a fleet run: a table sorted by the worst ratio, the class
medians in the suite's units, and the totals."""
from typing import List, Optional, Tuple

from ..text import figure
from . import rules
from .results import class_label


def sort_key(verdict: rules.NodeVerdict) -> Tuple[bool, float, str]:
    ratio = verdict.worst_ratio()
    # Nodes without a ratio (missing, invalid throughout) come first: they
    # are the furthest from their class.
    return (ratio is not None, ratio if ratio is not None else 0.0, verdict.node.name)


def cell(node: rules.Node, name: str, judged: Optional[rules.WorkloadVerdict], stats: rules.Stats) -> str:
    if judged is None:
        return "-"
    if judged.ratio is None:
        return judged.verdict.value.lower()
    f = node.figures[name]
    assert node.klass is not None and f.low is not None and f.high is not None and judged.z is not None
    m = stats[node.klass][name].median
    return "%.3f [%.3f,%.3f] z%+.1f" % (judged.ratio, f.low / m, f.high / m, judged.z)


def workload_names(stats: rules.Stats) -> List[str]:
    names = []
    for by_workload in stats.values():
        names += [n for n in by_workload if n not in names]
    return names


def table(verdicts: List[rules.NodeVerdict], stats: rules.Stats) -> List[str]:
    names = workload_names(stats)
    rows = [["node", "verdict"] + names + ["reason"]]
    for v in sorted(verdicts, key=sort_key):
        rows.append([v.node.name, v.verdict.value] + [cell(v.node, n, v.workloads.get(n), stats) for n in names]
                    + [v.reason])
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]) - 1)]
    return ["  ".join([row[i].ljust(widths[i]) for i in range(len(widths))] + [row[-1]]).rstrip() for row in rows]


def class_lines(nodes: List[rules.Node], stats: rules.Stats) -> List[str]:
    units = {}
    for node in nodes:
        units.update({n: u for n, u in node.units.items() if n not in units})
    lines = []
    for klass in sorted(stats, key=str):
        lines.append("class %s:" % class_label(klass))
        for name, s in stats[klass].items():
            if s.against is not None:
                lines.append("  %s: %d node(s), judged against %s: median %s %s, MAD %s (%.1f%%)" % (
                    name, s.count, s.against.source, figure(s.median), units.get(name, ""), figure(s.mad),
                    100 * s.mad / s.median))
                continue
            lines.append("  %s: median %s %s, MAD %s (%.1f%%), %d nodes" % (
                name, figure(s.median), units.get(name, ""), figure(s.mad), 100 * s.mad / s.median, s.count))
    return lines


def regression_line(found: rules.Regression) -> str:
    return "REGRESSION: class %s, %s: its median %.3f of %s" % (
        class_label(found.klass), found.workload, found.ratio, found.baseline.source)


def totals_line(verdicts: List[rules.NodeVerdict]) -> str:
    t = rules.totals(verdicts)
    return "rated %d, slow %d, unsteady %d, invalid %d, missing %d" % (
        t["rated"], t[rules.SLOW.value], t[rules.UNSTEADY.value], t[rules.INVALID.value], t[rules.MISSING.value])


def text(nodes: List[rules.Node], verdicts: List[rules.NodeVerdict], stats: rules.Stats,
         job: Optional[str] = None) -> str:
    lines = []
    if job:
        lines.append("Slurm job%s" % (job if job.startswith("s ") else " " + job))
    lines += ["Each workload: the ratio of the node's rating to its class median, the interval's ends as ratios,",
              "and the robust z-score.", ""]
    lines += table(verdicts, stats) + [""] + class_lines(nodes, stats) + ["", totals_line(verdicts)]
    return "\n".join(lines) + "\n"
