"""The history of fleet runs in SQLite.

The results directories stay the source of truth: the database holds what
gather judged in them and can be rebuilt from them. Gather is its only
writer; it stores a run in one immediate transaction, under a lock file
beside the database, so that a second gather at the same time waits for
the first (at most LOCK_WAIT seconds, saying so), and storing a run again
replaces it. A file that is not such a database (text, an empty file,
another program's SQLite) is refused, never written.
"""
import ast
import math
import os
import shutil
import sqlite3
import tempfile
import time
from typing import Callable, Dict, List, Optional, Tuple

from .. import compare_ratings, ratings_file, waiting
from ..text import shown
from ..verdicts import Difference, FleetVerdict, against_each_other, across_runs, runs_apart, set_against_text

from . import results, rules

SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, job TEXT, stored REAL NOT NULL);
CREATE TABLE IF NOT EXISTS results (
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, node TEXT NOT NULL, class TEXT,
  node_verdict TEXT NOT NULL, reason TEXT, workload TEXT, verdict TEXT,
  rating REAL, low REAL, high REAL, ratio REAL, z REAL);
CREATE TABLE IF NOT EXISTS medians (
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, class TEXT NOT NULL, workload TEXT NOT NULL,
  median REAL NOT NULL, mad REAL NOT NULL, floored_mad REAL NOT NULL, nodes INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS results_by_node ON results(node, run);
CREATE INDEX IF NOT EXISTS medians_by_run ON medians(run);
"""


# What judging a results directory gives: its nodes, their verdicts and the
# classes' statistics.
Judged = Tuple[List[rules.Node], List[rules.NodeVerdict], rules.Stats]


# Seconds a gather waits for another's lock, and a query for SQLite's.
LOCK_WAIT = 600.0
SQLITE_HEADER = b"SQLite format 3\x00"
TABLES = {"runs": ["id", "path", "job", "stored"],
          "results": ["run", "node", "class", "node_verdict", "reason", "workload", "verdict",
                      "rating", "low", "high", "ratio", "z"],
          "medians": ["run", "class", "workload", "median", "mad", "floored_mad", "nodes"]}


class HistoryError(Exception):
    """A file that is not a fleet history, or one whose rows were tampered with."""


def check_file(path: str, db: Optional[sqlite3.Connection] = None) -> None:
    """Refuses a file that is not a fleet history database; a path that
    does not exist is a new one."""
    if db is None:
        try:
            with open(path, "rb") as f:
                header = f.read(len(SQLITE_HEADER))
        except FileNotFoundError:
            return
        except IsADirectoryError:
            raise HistoryError("%s: is a directory, not a history database" % shown(path))
        if header != SQLITE_HEADER:
            raise HistoryError("%s: %s, not a history database" % (shown(path), "is empty" if not header else
                                                                   "is not SQLite"))
        return
    columns: Dict[str, List[str]] = {}
    for table in TABLES:
        columns[table] = [row[1] for row in db.execute("PRAGMA table_info(%s)" % table)]
    if columns != TABLES:
        raise HistoryError("%s: a SQLite file, but not a fleet history (its tables differ)" % shown(path))


def connect(path: str, create: bool = False) -> sqlite3.Connection:
    check_file(path)
    new = not os.path.exists(path)
    if new and not create:
        raise HistoryError("%s: no such history database" % shown(path))
    db = sqlite3.connect(path, timeout=LOCK_WAIT, isolation_level=None)
    try:
        db.execute("PRAGMA foreign_keys = ON")
        if new:
            db.executescript(SCHEMA)
        check_file(path, db)
    except BaseException:
        db.close()
        raise
    return db


class Lock:
    def __init__(self, path: str) -> None:
        self.path = path + ".lock"

    def __enter__(self) -> "Lock":
        self.file = open(self.path, "a")
        try:
            waiting.lock(self.file, LOCK_WAIT, "gather", "synthbench-fleet")
        except BaseException:
            self.file.close()
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        self.file.close()


def store(path: str, run: str, nodes: List[rules.Node], verdicts: List[rules.NodeVerdict], stats: rules.Stats) -> None:
    run = os.path.abspath(run)
    with Lock(path):
        db = connect(path, create=True)
        try:
            db.execute("BEGIN IMMEDIATE")
            db.execute("DELETE FROM runs WHERE path = ?", (run,))
            run_id = db.execute("INSERT INTO runs (path, job, stored) VALUES (?, ?, ?)",
                                (run, results.job_id(run), time.time())).lastrowid
            for v in verdicts:
                klass = repr(v.node.klass) if v.node.klass else None
                node, reason = shown(v.node.name), shown(v.reason)
                rows: List[Tuple[object, ...]] = [(run_id, node, klass, v.verdict.value, reason, name, w.verdict.value,
                         v.node.figures[name].rating if name in v.node.figures else None,
                         v.node.figures[name].low if name in v.node.figures else None,
                         v.node.figures[name].high if name in v.node.figures else None, w.ratio, w.z)
                        for name, w in v.workloads.items()]
                db.executemany("INSERT INTO results VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               rows or [(run_id, node, klass, v.verdict.value, reason) + (None,) * 7])
            for each, by_workload in stats.items():
                db.executemany("INSERT INTO medians VALUES (?, ?, ?, ?, ?, ?, ?)",
                               [(run_id, repr(each), name, s.median, s.mad, s.floored_mad, s.count)
                                for name, s in by_workload.items()])
            db.execute("COMMIT")
        except BaseException:
            if db.in_transaction:
                db.execute("ROLLBACK")
            raise
        finally:
            db.close()


def earlier_verdict(path: str, node: str, run: str) -> Optional[Tuple[str, str]]:
    """The node's verdict in the run stored before this one, or None."""
    db = connect(path)
    try:
        row = db.execute("SELECT r.node_verdict, runs.path FROM results r JOIN runs ON runs.id = r.run "
                         "WHERE r.node = ? AND r.run < (SELECT id FROM runs WHERE path = ?) "
                         "ORDER BY r.run DESC LIMIT 1", (node, os.path.abspath(run))).fetchone()
    finally:
        db.close()
    return (str(row[0]), str(row[1])) if row is not None else None


# How many healthy runs before make a class's baseline.
RECENT = 5


def class_baselines(path: str, run: str) -> rules.Baselines:
    """Each class's median and spread over its last RECENT healthy runs
    before this one: runs where it had MIN_CLASS nodes or more and at least
    half of them OK. A database that another gather is creating gives
    none; one that is not a history is refused when the run is stored."""
    from .references import from_medians
    try:
        db = connect(path)
    except (HistoryError, sqlite3.DatabaseError):
        return {}
    try:
        healthy = {(run_id, klass) for run_id, klass, ok, count in db.execute(
            "SELECT run, class, SUM(node_verdict = 'OK'), COUNT(*) FROM "
            "(SELECT DISTINCT run, node, class, node_verdict FROM results WHERE class IS NOT NULL) GROUP BY run, class")
            if 2 * ok >= count}
        rows = db.execute("SELECT m.run, m.class, m.workload, m.median, m.floored_mad FROM medians m "
                          "JOIN runs ON runs.id = m.run WHERE runs.path != ? AND m.nodes >= ? ORDER BY m.run DESC",
                          (os.path.abspath(run), rules.MIN_CLASS)).fetchall()
    except sqlite3.DatabaseError:
        return {}
    finally:
        db.close()
    medians: Dict[rules.Klass, Dict[str, List[Tuple[float, float]]]] = {}
    for run_id, klass, name, median, floored in rows:
        if (run_id, klass) not in healthy:
            continue
        pairs = medians.setdefault(ast.literal_eval(klass), {}).setdefault(name, [])
        if len(pairs) < RECENT:
            pairs.append((median, floored))
    return from_medians(medians, "the class's last %d healthy run(s)")


def recent_verdicts(path: str, node: str, count: int) -> List[Tuple[str, str, str]]:
    """The node's last count verdicts, the latest first: (verdict, run path, reason)."""
    db = connect(path)
    try:
        rows = db.execute("SELECT DISTINCT r.run, r.node_verdict, runs.path, r.reason FROM results r "
                          "JOIN runs ON runs.id = r.run WHERE r.node = ? ORDER BY r.run DESC LIMIT ?",
                          (node, count)).fetchall()
    finally:
        db.close()
    return [(str(verdict), str(run), str(reason or "")) for _, verdict, run, reason in rows]


def run_directories(root: str) -> List[str]:
    return sorted(os.path.join(root, d) for d in os.listdir(root)
                  if os.path.exists(os.path.join(root, d, "expected")))


def rebuild(path: str, root: str, judge: Callable[[str], Judged]) -> List[str]:
    """Makes the database anew from every results directory under root;
    judge(run) gives (nodes, verdicts, stats). Returns the runs stored."""
    check_file(path)
    # In a directory of its own beside the database, so that two rebuilds
    # at once do not share one.
    directory, base = os.path.split(os.path.abspath(path))
    scratch = tempfile.mkdtemp(prefix="." + base + ".", suffix=".rebuilding", dir=directory)
    try:
        fresh = os.path.join(scratch, base)
        runs = run_directories(root)
        for run in runs:
            store(fresh, run, *judge(run))
        with Lock(path):
            os.replace(fresh, path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return runs


def workload(name: str, rating: float, low: float, high: float, verdict: Optional[str]) -> ratings_file.Workload:
    w = ratings_file.Workload(name)
    w.rating, w.low, w.high = rating, low, high
    if verdict == FleetVerdict.INVALID.value:
        w.error = "invalid"
    return w


def node_against_past(path: str, node: str, k: int) -> Optional[List[str]]:
    """Lines comparing the node's last run with its k runs before, then
    the verdicts stored for each of those runs."""
    db = connect(path)
    try:
        runs = [r[0] for r in db.execute("SELECT DISTINCT run FROM results WHERE node = ? ORDER BY run DESC LIMIT ?",
                                         (node, k + 1))]
        if not runs:
            return None
        marks = ",".join("?" * len(runs))
        rows: Dict[str, Dict[int, ratings_file.Workload]] = {}
        stored: Dict[int, Tuple[str, str]] = {}
        for run, name, rating, low, high, verdict, node_verdict, reason in db.execute(
                "SELECT run, workload, rating, low, high, verdict, node_verdict, reason FROM results "
                "WHERE node = ? AND run IN (%s)" % marks, [node] + runs):
            stored[run] = (str(node_verdict), str(reason or ""))
            if name is not None and rating is not None:
                rows.setdefault(name, {})[run] = workload(name, rating, low, high, verdict)
        paths = {run_id: os.path.basename(str(p)) for run_id, p in
                 db.execute("SELECT id, path FROM runs WHERE id IN (%s)" % marks, runs)}
    finally:
        db.close()
    last, before = runs[0], runs[1:]
    rated_before = [run for run in before if any(run in by_run for by_run in rows.values())]
    lines = ["%s: its last run %s (B) against its %d run(s) before (A), %d of them with ratings, beyond the spread "
             "between those" % (node, paths[last], len(before), len(rated_before))]
    if not any(last in by_run for by_run in rows.values()):
        lines.append("  no comparison: its last run has no ratings (%s: %s)" % stored[last])
    elif not rated_before:
        lines.append("  no comparison: no run before with ratings")
    else:
        table = [["workload", "B/A", "verdict"]]

        def ratings_of(run: int) -> Dict[str, float]:
            return {name: by_run[run].rated for name, by_run in rows.items()
                    if run in by_run and by_run[run].rating is not None and by_run[run].error is None}

        least = compare_ratings.least_floor(len(rated_before), 1)
        set_against, _ = against_each_other([ratings_of(run) for run in rated_before], [ratings_of(last)],
                                            lambda figure: least)
        for name in sorted(rows):
            past = [rows[name][run] for run in rated_before if run in rows[name]]
            if last in rows[name] and past:
                b = rows[name][last]
                median = compare_ratings.side_rating(past)
                ratio = "%.3f" % (b.rating / median) if median and b.rating else "-"
                how, text = across_runs(past, [b], compare_ratings.least_floor(len(past), 1))
                if how is Difference.NO_DIFFERENCE and name in set_against:
                    text = set_against_text(*set_against[name], runs=len(rated_before))
                table.append([name, ratio, text])
        lines += aligned(table)
    lines.append("  verdicts stored:")
    lines += aligned([[paths[run]] + list(stored[run]) for run in runs], indent="    ")
    return lines


def aligned(rows: List[List[str]], indent: str = "  ") -> List[str]:
    """Rows in columns padded to their widest cell, the last left as it is."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]) - 1)]
    return [(indent + "  ".join([cell.ljust(width) for cell, width in zip(row, widths)] + [row[-1]])).rstrip()
            for row in rows]


def median_workload(name: str, median: float, floored_mad: float, nodes: int) -> ratings_file.Workload:
    # The normal approximation of the median's 95% interval, with the
    # floored MAD standing for the spread.
    half = 1.96 * 1.2533 * rules.MAD_SCALE * floored_mad / math.sqrt(nodes)
    return workload(name, median, median - half, median + half, None)


def fleet_against_last(path: str) -> Optional[List[str]]:
    db = connect(path)
    try:
        runs = [r[0] for r in db.execute("SELECT id FROM runs ORDER BY id DESC LIMIT 2")]
        if len(runs) < 2:
            return None
        medians: Dict[Tuple[str, str], Dict[int, ratings_file.Workload]] = {}
        for run, klass, name, median, floored, count in db.execute(
                "SELECT run, class, workload, median, floored_mad, nodes FROM medians WHERE run IN (?, ?)", runs):
            medians.setdefault((klass, name), {})[run] = median_workload(name, median, floored, count)
    finally:
        db.close()
    lines = ["the class medians of the last run (B) against the run before (A)"]
    for (klass, name), by_run in sorted(medians.items()):
        if len(by_run) == 2:
            a, b = by_run[runs[1]], by_run[runs[0]]
            lines.append("  %s: %s  %.3f  %s" % (results.class_label(ast.literal_eval(klass)), name, b.rated / a.rated,
                                               runs_apart(a, b, compare_ratings.DEFAULT_TOLERANCE)[1]))
    return lines
