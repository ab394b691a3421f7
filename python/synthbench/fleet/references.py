"""The references file: per class and workload, the rating a healthy node
is expected to reach and the bounds a node may range within, made from a
healthy round with `references create` and given to a gather with
--references. A class too small for its own median is judged against it,
and a class's median below it is a fleet-wide regression."""
import json
import statistics
from typing import Any, Dict, List, Tuple

from ..files import write_atomically
from ..text import shown
from . import rules

SCHEMA_VERSION = 1
KIND = "synthbench-fleet references"
CLASS_FIELDS = ("processor", "num_cpus", "version", "copies", "feature")


class ReferencesError(Exception):
    """A references file that cannot be read, or a round too flawed to make one."""


def class_of(fields: Dict[str, Any]) -> rules.Klass:
    klass: rules.Klass = (fields["processor"], fields["num_cpus"], fields["version"], int(fields["copies"]))
    return klass + ((fields["feature"],) if fields.get("feature") else ())


def fields_of(klass: rules.Klass) -> Dict[str, Any]:
    return dict(zip(CLASS_FIELDS, klass))


def bounds(median: float, floored_mad: float, settings: rules.Settings) -> Dict[str, float]:
    """The widest of the tolerance and the z-score's reach about the median."""
    reach = max(float(settings.tolerance) * median, settings.z * rules.MAD_SCALE * floored_mad)
    return {"rating": median, "low": median - reach, "high": median + reach}


def create(verdicts: List[rules.NodeVerdict], stats: rules.Stats, settings: rules.Settings) -> Dict[str, Any]:
    """The references of a healthy round: every node OK or MISSING, and
    each class of MIN_CLASS nodes or more, so that its median is its own."""
    flagged = [v.node.name for v in verdicts if v.verdict not in (rules.OK, rules.MISSING)]
    if flagged:
        raise ReferencesError("not a healthy round: %d node(s) flagged (%s)" % (
            len(flagged), ", ".join(shown(n) for n in sorted(flagged)[:5])))
    classes = []
    for klass in sorted(stats, key=str):
        counts = {s.count for s in stats[klass].values()}
        if min(counts) < rules.MIN_CLASS:
            raise ReferencesError("class %s has %d node(s), fewer than the %d whose median is their own"
                                  % (shown(str(klass)), min(counts), rules.MIN_CLASS))
        classes.append({"class": fields_of(klass), "nodes": max(counts),
                        "workloads": {name: bounds(s.median, s.floored_mad, settings)
                                      for name, s in stats[klass].items()}})
    if not classes:
        raise ReferencesError("no class rated in this round")
    return {"schema_version": SCHEMA_VERSION, "kind": KIND, "classes": classes}


def write(path: str, references: Dict[str, Any]) -> None:
    write_atomically(path, json.dumps(references, indent=1, sort_keys=True) + "\n")


def read(path: str, settings: rules.Settings) -> rules.Baselines:
    """The baselines of a references file: the expected rating as the
    median, and a MAD that puts the lower bound at the z-score's limit."""
    try:
        with open(path) as f:
            document = json.load(f)
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise ReferencesError("%s: cannot read references: %s" % (shown(path), getattr(e, "strerror", None) or e))
    if not isinstance(document, dict) or document.get("kind") != KIND:
        raise ReferencesError("%s: not a references file of synthbench-fleet" % shown(path))
    if document.get("schema_version") != SCHEMA_VERSION:
        raise ReferencesError("%s: schema version %r, this synthbench-fleet reads %d"
                              % (shown(path), document.get("schema_version"), SCHEMA_VERSION))
    source = "the references in %s" % shown(path)
    baselines: rules.Baselines = {}
    try:
        for each in document["classes"]:
            by_workload = baselines.setdefault(class_of(each["class"]), {})
            for name, figure in each["workloads"].items():
                rating, low = float(figure["rating"]), float(figure["low"])
                if not 0 < low < rating:
                    raise ValueError("%s: the lower bound %g is not between 0 and the rating %g" % (name, low, rating))
                by_workload[name] = rules.Baseline(rating, (rating - low) / (settings.z * rules.MAD_SCALE), source)
    except (KeyError, TypeError, ValueError, AttributeError) as e:
        raise ReferencesError("%s: a class the references do not describe fully: %s" % (shown(path), e))
    return baselines


def merged(first: rules.Baselines, then: rules.Baselines) -> rules.Baselines:
    """first's baselines, and then's for what first does not hold."""
    result = {klass: dict(by_workload) for klass, by_workload in then.items()}
    for klass, by_workload in first.items():
        result.setdefault(klass, {}).update(by_workload)
    return result


def from_medians(medians: Dict[rules.Klass, Dict[str, List[Tuple[float, float]]]], source: str) -> rules.Baselines:
    """Baselines from a class's recent (median, floored MAD) pairs: the
    median of each."""
    return {klass: {name: rules.Baseline(statistics.median(m for m, _ in pairs),
                                         statistics.median(mad for _, mad in pairs), source % len(pairs))
                    for name, pairs in by_workload.items()}
            for klass, by_workload in medians.items()}
