"""synthbench-fleet: rates the nodes of a Slurm cluster with the suite's
runner and names those that miss their hardware class.

  rate     choose the nodes, run the runner on each in one exclusive job,
           gather the results and report
  node     (run by each job step) run the runner on this node into the
           results directory
  finish   (run by a batch job of rate --sbatch at its end) tidy the node
           folders, note why Slurm ended steps and the job's accounting,
           then gather
  gather   judge a results directory, write its report, add it to the history
  report   print the report of a results directory without storing it
  history  a node against its last runs, the fleet against the last run, or
           the database rebuilt from the results directories

  health   the last verdict of a node, for Slurm's HealthCheckProgram
  references create   the expected ratings of each class from a healthy run

Exit status of rate, gather and report: 0 when every node is OK, 1 when a
node is SLOW, UNSTEADY, INVALID or MISSING, 2 when Slurm is not installed or
not reachable, no node can be rated, the results directory cannot be
written, or the input is bad, 3 when every node is OK and the results and
the history are stored but a later step (the plot, the page, an output
file, a drain) failed, 4 when a class of nodes is slower than its
references or its last healthy runs (a fleet-wide regression), whatever its
nodes' verdicts. Of health: 0 OK, 1 not OK, 2 unknown.
"""
import argparse
import decimal
import os
import sqlite3
import sys
import time
from typing import Callable, List, Optional, Sequence, Tuple

from .. import cli, files, ratings_file, waiting
from ..text import shown

from . import history, outputs, page, references, report, results, rules, service, slurm

DEFAULT_RUNNER = "synthbench"
# Slurm's (state, reason) of a node, when Slurm can be asked.
SlurmState = Callable[[str], Optional[Tuple[str, str]]]


def fail(message: str) -> int:
    sys.stderr.write("synthbench-fleet: %s\n" % shown(message))
    return USAGE


def add_rule_options(parser: argparse.ArgumentParser) -> None:
    defaults = rules.Settings()
    # Read exactly in main, where a refusal is one line.
    parser.add_argument("--tolerance", default="%g" % (100 * defaults.tolerance), metavar="PERCENT",
                        help="a node within this of its class median is not slow (default: %(default)s)")
    parser.add_argument("--z", type=float, default=defaults.z,
                        help="a slow node's robust z-score is below minus this (default: %(default)g)")
    parser.add_argument("--mad-floor", type=float, default=100 * defaults.mad_floor, metavar="PERCENT",
                        help="the least MAD, as a share of the median (default: %(default)g)")


def add_wait_options(parser: argparse.ArgumentParser, slurm_commands: bool) -> None:
    parser.add_argument("--lock-wait", type=positive_seconds, default=None, metavar="SECONDS",
                        help="wait at most this long for another's lock on the history (default: %g)"
                        % history.LOCK_WAIT)
    if slurm_commands:
        parser.add_argument("--slurm-wait", type=positive_seconds, default=slurm.Limits.answer, metavar="SECONDS",
                            help="a Slurm command that does not answer in this long is ended (default: %(default)g)")
        parser.add_argument("--time-limit", type=positive_seconds, default=None, metavar="SECONDS",
                            help="end the round's jobs after this long (also their Slurm -t); the nodes without a "
                            "result are MISSING (default: from the runner's settings, ten times the runner's usual "
                            "time and 120 s)")


def positive_seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not 0 < value <= 30 * 86400:
        raise argparse.ArgumentTypeError("not a number of seconds above 0 and up to 30 days: %r" % text)
    return value


def rule_settings(args: argparse.Namespace) -> rules.Settings:
    return rules.Settings(tolerance=args.tolerance / 100, z=args.z, mad_floor=args.mad_floor / 100)


# The exit statuses of rate, gather and report.
ALL_OK, FLAGGED, USAGE, WARNING, REGRESSION = 0, 1, 2, 3, 4


def judge_results(run: str, args: argparse.Namespace, slurm_state: Optional[SlurmState] = None,
                  baselines: Optional[rules.Baselines] = None
                  ) -> Tuple[List[rules.Node], List[rules.NodeVerdict], rules.Stats, str]:
    if not os.path.isdir(run):
        raise FileNotFoundError(run)
    nodes = results.read_run(run, slurm_state)
    if not nodes:
        raise ValueError("%s: no expected node and no results" % run)
    verdicts, stats = rules.judge(nodes, rule_settings(args), baselines)
    return nodes, verdicts, stats, shown(report.text(nodes, verdicts, stats, results.job_id(run)))


def status_of(verdicts: List[rules.NodeVerdict], regressions: Sequence[rules.Regression] = ()) -> int:
    if regressions:
        return REGRESSION
    return ALL_OK if all(v.verdict == rules.OK for v in verdicts) else FLAGGED


def baselines_of(run: str, args: argparse.Namespace) -> rules.Baselines:
    """The references given, and for what they do not hold each class's
    last healthy runs in the history."""
    given = references.read(args.references, rule_settings(args)) if getattr(args, "references", None) else {}
    past = history.class_baselines(args.history, run) if getattr(args, "history", None) else {}
    return references.merged(given, past)


def gather(run: str, args: argparse.Namespace, slurm_state: Optional[SlurmState] = None, store: bool = True) -> int:
    """Judges, reports and stores a run; then the steps whose failure is a
    warning, not a lost run: the outputs for other tools, the plot and the
    page, the drains and resumes."""
    try:
        baselines = baselines_of(run, args)
        nodes, verdicts, stats, text = judge_results(run, args, slurm_state, baselines)
    except FileNotFoundError:
        return fail("%s: no such results directory" % run)
    except ValueError as e:
        return fail(str(e))
    found = rules.regressions(nodes, baselines, rule_settings(args))
    fleet_lines = [report.regression_line(r) for r in found]
    text += "".join(line + "\n" for line in fleet_lines)
    sys.stdout.write(text)
    status = status_of(verdicts, found)
    if store:
        files.write_atomically(os.path.join(run, "report.txt"), text)
        if args.history:
            history.store(args.history, run, nodes, verdicts, stats)
    steps: List[Tuple[str, Callable[[], None]]] = []
    if getattr(args, "json", None):
        document = outputs.document(os.path.abspath(run), results.job_id(run), verdicts, stats, found, status)
        steps.append(("the JSON file", lambda: files.write_atomically(args.json, outputs.json_text(document))))
    if getattr(args, "openmetrics", None):
        steps.append(("the OpenMetrics file",
                      lambda: files.write_atomically(args.openmetrics, outputs.openmetrics(verdicts))))
    if store:
        steps.append(("the plot and the page", lambda: plot_and_page(run, args, verdicts, stats, text, fleet_lines)))
        if args.history and getattr(args, "drain", False):
            steps.append(("the drain", lambda: drain_twice_flagged(args.history, run, verdicts)))
        if getattr(args, "resume", False):
            steps.append(("the resume", lambda: resume_clean(verdicts, slurm_state or slurm.state_of)))
    warned = False
    for what, step in steps:
        try:
            step()
        except Exception as e:
            warned = True
            kept = ("the results and the history are stored" if args.history else "the results are stored") \
                if store else "the report is as printed"
            sys.stdout.write("warning: %s failed (%s: %s); %s\n" % (what, type(e).__name__, shown(str(e)), kept))
    return WARNING if warned and status == ALL_OK else status


def plot_and_page(run: str, args: argparse.Namespace, verdicts: List[rules.NodeVerdict], stats: rules.Stats,
                  text: str, fleet_lines: List[str]) -> None:
    no_plot = page.plot_unavailable()
    png = None
    try:
        if no_plot is not None:
            sys.stdout.write("no plot: %s\n" % no_plot)
        else:
            no_plot = "the plot failed"
            png = page.plot_png(verdicts, stats, rule_settings(args))
            no_plot = None if png is not None else "no node has a rating"
            if png is not None:
                files.write_atomically(os.path.join(run, "report.png"), png)
    finally:
        # The page, also when the plot failed: it holds the table without it.
        title = "Fleet run %s" % os.path.basename(os.path.abspath(run))
        files.write_atomically(os.path.join(run, "report.html"), page.html_page(
            title, text, png, verdicts, stats, no_plot, fleet_lines))


def drain_twice_flagged(database: str, run: str, verdicts: List[rules.NodeVerdict]) -> None:
    """Drains each node SLOW, UNSTEADY or MISSING in this run and in its run
    before, so that it stays out of service until it passes again."""
    failed = []
    for v in verdicts:
        reason = service.drain_reason(v, run, history.earlier_verdict(database, v.node.name, run))
        if reason is None:
            continue
        # One node that Slurm refuses does not keep the others in service.
        try:
            service.drain(v.node.name, reason)
        except slurm.SlurmError as e:
            failed.append("%s: %s" % (shown(v.node.name), e))
            continue
        sys.stdout.write("drained %s: %s\n" % (shown(v.node.name), reason))
    if failed:
        raise slurm.SlurmError("; ".join(failed))


def resume_clean(verdicts: List[rules.NodeVerdict], slurm_state: SlurmState) -> None:
    """Resumes each node drained by synthbench-fleet that is OK beside
    reference nodes of its class."""
    for v in verdicts:
        if v.verdict != rules.OK:
            continue
        reason = service.resume_reason(v, verdicts, slurm_state(v.node.name))
        if reason is not None:
            service.resume(v.node.name)
            sys.stdout.write("resumed %s: %s\n" % (shown(v.node.name), reason))


def history_path(args: argparse.Namespace, run: str) -> Optional[str]:
    if args.history is None:
        return os.path.join(os.path.dirname(os.path.abspath(run)), "history.sqlite")
    return args.history or None


def command_gather(args: argparse.Namespace) -> int:
    args.history = history_path(args, args.run)
    return gather(args.run, args)


def command_report(args: argparse.Namespace) -> int:
    args.history = history_path(args, args.run)
    if args.history and not os.path.exists(args.history):
        args.history = None
    return gather(args.run, args, store=False)


def command_health(args: argparse.Namespace) -> int:
    node = args.node or results.node_name()
    if not os.path.exists(args.history):
        sys.stdout.write("%s: unknown: no history database %s\n" % (shown(node), shown(args.history)))
        return 2
    last = history.recent_verdicts(args.history, node, 1)
    if not last:
        sys.stdout.write("%s: unknown: no run in %s\n" % (shown(node), shown(args.history)))
        return 2
    verdict, run, reason = last[0]
    sys.stdout.write("%s: %s in %s%s\n" % (shown(node), verdict, os.path.basename(run), ": " + reason if reason else ""))
    return 0 if verdict == rules.OK.value else 1


def command_references(args: argparse.Namespace) -> int:
    try:
        _, verdicts, stats, _ = judge_results(args.run, args)
    except FileNotFoundError:
        return fail("%s: no such results directory" % args.run)
    except ValueError as e:
        return fail(str(e))
    made = references.create(verdicts, stats, rule_settings(args))
    references.write(args.output, made)
    sys.stdout.write("%s: the references of %d class(es) from %s\n" % (shown(args.output), len(made["classes"]),
                                                                        shown(args.run)))
    return 0


def command_node(args: argparse.Namespace) -> int:
    runner = args.runner or os.environ.get("SYNTHBENCH_RUNNER") or DEFAULT_RUNNER
    return results.run_on_node(args.run, runner, args.settings, args.name)


def new_run_directory(root: str) -> str:
    """A new directory under root named by the time, in UTC, so that the
    names sort as the runs were made."""
    os.makedirs(root, exist_ok=True)
    stamp = time.strftime("%Y%m%dT%H%M%S", time.gmtime())
    for n in range(1, 1000):
        run = os.path.join(root, stamp if n == 1 else "%s-%d" % (stamp, n))
        try:
            os.mkdir(run)
            return run
        except FileExistsError:
            continue
    raise FileExistsError(os.path.join(root, stamp))


def site_of(args: argparse.Namespace) -> slurm.Site:
    return slurm.Site(args.partition, args.constraint, args.reservation, args.account, args.qos)


def no_idle_node(args: argparse.Namespace, infos: List[slurm.NodeInfo]) -> int:
    where = ("partition " + args.partition) if args.partition else ("nodes " + args.nodelist) if args.nodelist \
        else "the cluster"
    message = "no idle node in %s%s" % (where, " with feature " + args.constraint if args.constraint else "")
    shown_infos = [i for i in infos if not args.constraint or args.constraint in i.features]
    if any(i.state in slurm.BUSY for i in shown_infos) and not args.wait_busy:
        message += " (%s); --wait-busy waits for the busy ones" % slurm.busy_states(shown_infos)
    elif shown_infos:
        message += " (%s)" % slurm.busy_states(shown_infos)
    return fail(message)


def writable(run: str) -> Optional[str]:
    """Why the nodes could not write their results into run, or None. They
    write as this user, so a file this process cannot make there they
    cannot make either."""
    probe = os.path.join(run, ".synthbench-fleet-probe-%d" % os.getpid())
    try:
        with open(probe, "w"):
            pass
        os.unlink(probe)
    except OSError as e:
        return "%s: the nodes cannot write their results there: %s" % (run, e.strerror or e)
    return None


def node_command_of(args: argparse.Namespace, run: str, settings: List[str]) -> List[str]:
    """The command of each node's step: this interpreter and this launcher,
    by absolute paths, which the nodes must have too."""
    runner = args.runner or os.environ.get("SYNTHBENCH_RUNNER") or DEFAULT_RUNNER
    return [sys.executable, os.path.abspath(sys.argv[0]), "node", os.path.abspath(run),
            "--runner", runner] + (["--"] + settings if settings else [])


def gather_options(args: argparse.Namespace) -> List[str]:
    """The options of rate that gather takes, for the batch job's gather."""
    # The tolerance is an exact fraction of a decimal: written out whole.
    tolerance = decimal.Decimal(args.tolerance.numerator) / decimal.Decimal(args.tolerance.denominator)
    options = ["--history", args.history or "", "--tolerance", str(tolerance), "--z", "%r" % args.z,
               "--mad-floor", "%r" % args.mad_floor]
    return options + (["--drain"] if args.drain else [])


def first_job(run: str) -> Optional[str]:
    """The job of a run in one allocation; None as available (many jobs)."""
    lines = results.read_lines(os.path.join(run, "job"))
    return lines[0] if lines else None


def command_rate(args: argparse.Namespace) -> int:
    if args.sbatch and (args.rerate or args.as_available):
        return fail("--sbatch is one batch job: not with --rerate or --as-available")
    try:
        infos = slurm.nodes(args.partition, args.nodelist)
        chosen, left_out = slurm.choose(infos, args.constraint, bool(args.wait_busy or args.as_available),
                                        bool(args.reservation))
        if not chosen:
            return no_idle_node(args, infos)
        run = os.path.abspath(args.run or new_run_directory(args.results))
        if os.path.exists(os.path.join(run, "expected")):
            return fail("%s: already holds a fleet run" % run)
        os.makedirs(run, exist_ok=True)
        problem = writable(run)
        if problem:
            return fail(problem)
        features = None
        if args.class_feature:
            features = {i.name: ",".join(i.features) or "none" for i in infos if i.name in chosen}
        results.write_plan(run, chosen, left_out, features)
        settings = list(args.settings)
        if args.copies:
            settings.insert(0, "--copies=" + args.copies)
        node_command = node_command_of(args, run, settings)
        limit = slurm.Limits.round or slurm.round_limit(settings)
        args.history = history_path(args, run)
        if args.sbatch:
            finish = [sys.executable, os.path.abspath(sys.argv[0]), "finish", run] + gather_options(args)
            job = slurm.submit_batch(run, chosen, node_command, site_of(args), limit, finish)
            sys.stdout.write("submitted batch job %s for %s; it gathers the run at its end: %s\n"
                             % (job, run, os.path.join(run, "report.txt")))
            return 0
        if args.as_available:
            failed = slurm.run_as_available(run, chosen, node_command, site_of(args), limit, args.max_submit)
            if failed and results.job_id(run) is None:
                return fail("Slurm refused the jobs: %s" % next(iter(failed.values()))[1])
        else:
            status, last = slurm.allocate_and_run(run, chosen, node_command, site_of(args), limit, args.wait_busy)
            if status != 0 and results.job_id(run) is None:
                return fail("Slurm refused the job: %s" % last)
        accounting = slurm.finish_round(run, first_job(run))
    except slurm.SlurmError as e:
        return fail(str(e))
    # Before the report, whose last lines name the nodes drained.
    sys.stdout.write(accounting + "\n")
    status = gather(run, args, slurm.state_of)
    if args.rerate and status == 1:
        return rerate(run, args, node_command, limit)
    return status


def command_finish(args: argparse.Namespace) -> int:
    """The end of a batch job's round: its cleaning, causes and accounting,
    then the gather."""
    job = os.environ.get("SLURM_JOB_ID") or first_job(args.run)
    sys.stdout.write(slurm.finish_round(args.run, job) + "\n")
    args.history = history_path(args, args.run)
    return gather(args.run, args, slurm.state_of)


def references_for(verdicts: List[rules.NodeVerdict]) -> Tuple[List[str], List[str]]:
    """The nodes to re-rate: the SLOW and UNSTEADY ones, and beside them one
    more OK node of their class than there are of them, the closest to the
    class median, so that the references make the median of the re-rating."""
    flagged = [v for v in verdicts if v.verdict in (rules.SLOW, rules.UNSTEADY)]
    chosen = [v.node.name for v in flagged]
    for klass in sorted({v.node.klass for v in flagged}, key=str):
        count = sum(1 for v in flagged if v.node.klass == klass) + 1
        ok = [v for v in verdicts if v.node.klass == klass and v.verdict == rules.OK]
        ok.sort(key=lambda v: abs(1 - (v.worst_ratio() or 0)))
        chosen += [v.node.name for v in ok[:count]]
    return [v.node.name for v in flagged], chosen


def rerate(run: str, args: argparse.Namespace, node_command: List[str], limit: float) -> int:
    """Rates the flagged nodes of a run again, beside reference nodes of
    their class, in a run of its own; its verdicts are the final ones for
    the flagged nodes."""
    _, verdicts, _, _ = judge_results(run, args)
    flagged, chosen = references_for(verdicts)
    again = run + "-rerate"
    results.write_plan(again, chosen, {})
    node_command = [again if part == os.path.abspath(run) else part for part in node_command]
    sys.stdout.write("\nre-rating %s beside %s in %s\n" % (", ".join(flagged), ", ".join(chosen[len(flagged):]) or "no reference", again))
    status, last = slurm.allocate_and_run(os.path.abspath(again), chosen, node_command, site_of(args), limit,
                                          args.wait_busy)
    if status != 0 and results.job_id(again) is None:
        return fail("Slurm refused the job: %s" % last)
    slurm.finish_round(again, first_job(again))
    rerated = gather(again, args, slurm.state_of)
    others = [v for v in verdicts if v.node.name not in flagged]
    return max(rerated, status_of(others))


def command_history(args: argparse.Namespace) -> int:
    from . import history
    if args.query == "rebuild":
        if not args.what or not os.path.isdir(args.what):
            return fail("history rebuild needs the directory that holds the results directories")
        try:
            runs = history.rebuild(args.database, args.what, lambda run: judge_results(run, args)[:3])
        except FileNotFoundError as e:
            return fail("%s: no such results directory" % e)
        except ValueError as e:
            return fail(str(e))
        sys.stdout.write("%s: rebuilt from %d runs\n" % (args.database, len(runs)))
        return 0
    if not os.path.exists(args.database):
        return fail("%s: no such history database" % args.database)
    try:
        return print_history(args)
    except (ValueError, SyntaxError, TypeError, ZeroDivisionError, KeyError) as e:
        return fail("%s: a row that gather did not write: %s" % (args.database, e))


def print_history(args: argparse.Namespace) -> int:
    from . import history
    if args.query == "node":
        if not args.what:
            return fail("history node needs a node name")
        lines = history.node_against_past(args.database, args.what, args.k)
        if lines is None:
            return fail("%s: node %s has no run in the history" % (args.database, args.what))
    else:
        lines = history.fleet_against_last(args.database)
        if lines is None:
            return fail("%s: fewer than two runs in the history" % args.database)
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="synthbench-fleet", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog=__doc__.split("\n\n", 1)[1])
    cli.add_version(p)
    sub = p.add_subparsers(dest="command", required=True)

    rate = sub.add_parser("rate", help="rate nodes on Slurm, gather and report",
                          usage="%(prog)s [options] [-- RUNNER SETTINGS...]",
                          epilog="The settings after -- are passed through to the runner.")
    pick = rate.add_mutually_exclusive_group()
    pick.add_argument("-p", "--partition", help="the nodes of this partition")
    pick.add_argument("-w", "--nodelist", help="these nodes (a Slurm node list)")
    rate.add_argument("--constraint", help="only nodes with this Slurm feature")
    rate.add_argument("--class-feature", action="store_true",
                      help="nodes of different Slurm features are of different classes")
    rate.add_argument("--wait-busy", nargs="?", type=positive_seconds, const=slurm.Limits.busy, metavar="SECONDS",
                      help="wait at most SECONDS (default %g) for busy nodes instead of leaving them out"
                      % slurm.Limits.busy)
    rate.add_argument("--reservation", help="run in this Slurm reservation")
    rate.add_argument("--account", help="charge the jobs to this Slurm account")
    rate.add_argument("--qos", help="the jobs' Slurm quality of service")
    rate.add_argument("--sbatch", action="store_true",
                      help="submit the round as a batch job that gathers the run at its end, and return")
    rate.add_argument("--as-available", action="store_true",
                      help="one job per node, each when its node is free, instead of one job for all")
    rate.add_argument("--max-submit", type=int, default=8, metavar="N",
                      help="with --as-available, at most N jobs pending or running at once (default: %(default)s)")
    rate.add_argument("--copies", metavar="N|all", help="rate N copies at once on every node")
    rate.add_argument("--runner", help="the runner on the nodes (default: $SYNTHBENCH_RUNNER, else synthbench)")
    rate.add_argument("--results", default="fleet-results", help="where the results directories go (default: %(default)s)")
    rate.add_argument("--run", help="this results directory instead of a new one under --results")
    rate.add_argument("--history", help="the history database (default: history.sqlite beside the run; empty: none)")
    rate.add_argument("--rerate", action="store_true",
                      help="rate the SLOW and UNSTEADY nodes again beside OK nodes of their class")
    rate.add_argument("--drain", action="store_true",
                      help="drain a node that is SLOW in this run and in its run before (scontrol, needs the history)")
    add_rule_options(rate)
    add_wait_options(rate, slurm_commands=True)
    rate.set_defaults(func=command_rate)

    node = sub.add_parser("node", help="run the runner on this node into a results directory")
    node.add_argument("run")
    node.add_argument("--runner")
    node.add_argument("--name", help="the node's name (default: $SLURMD_NODENAME, else the host name)")
    node.set_defaults(func=command_node)

    finish = sub.add_parser("finish", help="(run by a batch job at its end) tidy, account and gather its run")
    finish.add_argument("run")
    finish.add_argument("--history")
    finish.add_argument("--drain", action="store_true")
    add_rule_options(finish)
    finish.set_defaults(func=command_finish)

    for name, func, text in (("gather", command_gather, "judge a results directory, store it and report"),
                             ("report", command_report, "report a results directory")):
        g = sub.add_parser(name, help=text)
        g.add_argument("run", help="the results directory")
        g.add_argument("--history", help="the history database (default: history.sqlite beside the run; empty: "
                       "none)%s" % ("" if name == "gather" else "; only read, for the classes' baselines"))
        if name == "gather":
            g.add_argument("--drain", action="store_true",
                           help="drain a node SLOW, UNSTEADY or MISSING in this run and in its run before "
                           "(scontrol, needs the history)")
            g.add_argument("--resume", action="store_true",
                           help="resume a node that synthbench-fleet drained when it is OK beside reference nodes "
                           "of its class (scontrol)")
        add_output_options(g)
        add_rule_options(g)
        if name == "gather":
            add_wait_options(g, slurm_commands=False)
        g.set_defaults(func=func)
    health = sub.add_parser("health", help="the last verdict of a node in the history: exit status 0 OK, 1 not OK, "
                            "2 unknown")
    health.add_argument("node", nargs="?", help="the node (default: $SLURMD_NODENAME, else the host name)")
    health.add_argument("--history", default=os.path.join("fleet-results", "history.sqlite"),
                        help="the history database (default: %(default)s)")
    health.set_defaults(func=command_health)
    refs = sub.add_parser("references", help="make a references file of each class's expected ratings")
    refs.add_argument("action", choices=("create",))
    refs.add_argument("run", help="a results directory of a healthy round")
    refs.add_argument("-o", "--output", required=True, help="the references file to write")
    add_rule_options(refs)
    refs.set_defaults(func=command_references)
    h = sub.add_parser("history", help="query or rebuild the history")
    h.add_argument("database")
    h.add_argument("query", choices=("node", "fleet", "rebuild"))
    h.add_argument("what", nargs="?", help="node: the node's name; rebuild: the directory of the results directories")
    h.add_argument("-k", type=cli_whole_number, default=5, help="node: its last k runs (default: %(default)s)")
    add_rule_options(h)
    add_wait_options(h, slurm_commands=False)
    h.set_defaults(func=command_history)
    return p


def add_output_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--references", metavar="FILE",
                        help="judge small classes, and each class's median, against these expected ratings")
    parser.add_argument("--json", metavar="FILE", help="also write every node's verdicts as JSON to FILE")
    parser.add_argument("--openmetrics", metavar="FILE",
                        help="also write the ratings and verdicts as OpenMetrics text to FILE (e.g. NAME.prom)")


def cli_whole_number(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 100000:
        raise argparse.ArgumentTypeError("must be a whole number from 1 to 100000, not %r" % text[:40])
    return value


def main(arguments: Sequence[str]) -> int:
    # The runner's settings follow --; argparse's subcommands do not keep
    # them apart by themselves.
    argv, settings = list(arguments), []
    if "--" in argv:
        argv, settings = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    args = parser().parse_args(argv)
    args.settings = settings
    if getattr(args, "max_submit", 1) < 1:
        return fail("--max-submit must be 1 or more")
    if hasattr(args, "tolerance"):
        try:
            args.tolerance = cli.percentage(args.tolerance)
        except argparse.ArgumentTypeError:
            args.tolerance = -1
    if hasattr(args, "tolerance") and not (args.tolerance >= 0 and args.z > 0 and args.mad_floor > 0):
        return fail("--tolerance must be 0 or more, --z and --mad-floor more than 0")
    if getattr(args, "lock_wait", None) is not None:
        history.LOCK_WAIT = args.lock_wait
    if hasattr(args, "slurm_wait"):
        slurm.Limits.answer, slurm.Limits.round = args.slurm_wait, args.time_limit
    command: Callable[[argparse.Namespace], int] = args.func
    try:
        return command(args)
    except (ratings_file.RatingsFileError, slurm.SlurmError, history.HistoryError, waiting.TimedOut,
            references.ReferencesError) as e:
        return fail(str(e))
    except sqlite3.Error as e:
        database = getattr(args, "database", None) or getattr(args, "history", None) or "the history"
        return fail("%s: %s" % (database, e))
    except OSError as e:
        return fail("%s: %s" % (getattr(e, "filename", "") or "", e.strerror or e))


def entry() -> None:
    sys.exit(cli.run_command("synthbench-fleet", main, sys.argv[1:]))
