"""The verdicts of a fleet run for other tools: a JSON document with a
schema version, and an OpenMetrics text file that a textfile collector
reads."""
import json
import math
from typing import Any, Dict, List, Optional

from ..text import shown
from . import references, rules

SCHEMA_VERSION = 1


def number(value: Optional[float]) -> Optional[float]:
    # JSON has no infinity and no NaN.
    return value if value is not None and math.isfinite(value) else None


def document(run: str, job: Optional[str], verdicts: List[rules.NodeVerdict], stats: rules.Stats,
             regressions: List[rules.Regression], status: int) -> Dict[str, Any]:
    classes = []
    for klass in sorted(stats, key=str):
        classes.append({"class": references.fields_of(klass), "workloads": {
            name: {"median": s.median, "own_median": s.own_median, "mad": s.mad, "floored_mad": s.floored_mad,
                   "nodes": s.count, "against": s.against.source if s.against else None}
            for name, s in stats[klass].items()}})
    nodes = []
    for v in verdicts:
        workloads = {}
        for name, w in v.workloads.items():
            f = v.node.figures.get(name)
            workloads[name] = {"verdict": w.verdict.value, "reason": w.reason, "ratio": number(w.ratio),
                               "z": number(w.z), "rating": f.rating if f else None, "low": f.low if f else None,
                               "high": f.high if f else None, "unit": v.node.units.get(name)}
        nodes.append({"node": shown(v.node.name), "verdict": v.verdict.value, "reason": shown(v.reason),
                      "class": references.fields_of(v.node.klass) if v.node.klass else None,
                      "workloads": workloads})
    return {"schema_version": SCHEMA_VERSION, "run": shown(run), "job": job, "status": status,
            "totals": rules.totals(verdicts),
            "regressions": [{"class": references.fields_of(r.klass), "workload": r.workload, "ratio": r.ratio,
                             "against": r.baseline.source} for r in regressions],
            "classes": classes, "nodes": nodes}


def json_text(doc: Dict[str, Any]) -> str:
    return json.dumps(doc, indent=1, ensure_ascii=False) + "\n"


def label(value: str) -> str:
    """A label value as the text format writes it: backslash, double quote
    and line feed escaped; bytes that are not UTF-8 shown escaped."""
    return shown(value).replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def labels(**pairs: str) -> str:
    return "{%s}" % ",".join('%s="%s"' % (key, label(value)) for key, value in pairs.items())


def metric_value(value: float) -> str:
    return repr(float(value)) if math.isfinite(value) else ("NaN" if math.isnan(value) else
                                                            "+Inf" if value > 0 else "-Inf")


METRICS = (("synthbench_fleet_rating", "The node's rating of the workload, in the unit label."),
           ("synthbench_fleet_ratio", "The node's rating over its class median (or its baseline)."),
           ("synthbench_fleet_z", "The node's robust z-score in its class."),
           ("synthbench_fleet_verdict", "1 for the workload's verdict of the node."),
           ("synthbench_fleet_node_verdict", "1 for the node's verdict, its worst workload's."))


def openmetrics(verdicts: List[rules.NodeVerdict]) -> str:
    samples: Dict[str, List[str]] = {name: [] for name, _ in METRICS}
    for v in verdicts:
        node = v.node.name
        samples["synthbench_fleet_node_verdict"].append(
            labels(node=node, verdict=v.verdict.value) + " 1")
        for name, w in v.workloads.items():
            f = v.node.figures.get(name)
            if f is not None and f.rating is not None:
                samples["synthbench_fleet_rating"].append(
                    labels(node=node, workload=name, unit=v.node.units.get(name, "")) + " " + metric_value(f.rating))
            if w.ratio is not None:
                samples["synthbench_fleet_ratio"].append(labels(node=node, workload=name) + " " + metric_value(w.ratio))
            if w.z is not None:
                samples["synthbench_fleet_z"].append(labels(node=node, workload=name) + " " + metric_value(w.z))
            samples["synthbench_fleet_verdict"].append(labels(node=node, workload=name, verdict=w.verdict.value) + " 1")
    lines = []
    for name, help_text in METRICS:
        lines += ["# TYPE %s gauge" % name, "# HELP %s %s" % (name, help_text)]
        lines += [name + sample for sample in samples[name]]
    return "\n".join(lines + ["# EOF"]) + "\n"
