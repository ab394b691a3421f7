"""The plot of a fleet run and a self-contained HTML page that holds it.

The plot shows the fleet, not the nodes one by one: per workload a strip of
every node's ratio to its class median, the tolerance band shaded, the
nodes coloured by their verdict in that workload and the worst flagged
ones named; its size does not grow with the fleet. The page holds the
flagged nodes worst first, the plot, and a table of every node (MISSING
included) to sort and search, coloured by verdict. The plot needs
matplotlib (Debian: python3-matplotlib)."""
import base64
import html
import io
import sys
from typing import Dict, List, Optional, Sequence

from ..text import missing_glyphs_said_once
from ..verdicts import FleetVerdict
from . import report, rules

BAND = "#d8ecd8"  # the tolerance band
FLAGGED = "#c0282d"
STEADY = "#1f5fa8"
COLOURS = {rules.OK: STEADY, rules.UNSTEADY: "#d98200", rules.SLOW: FLAGGED, rules.INVALID: "#7b3fa0",
           rules.MISSING: "#a0522d"}
# Pale backgrounds of the table's cells, by verdict.
BACKGROUNDS = {rules.OK: "#eaf3ea", rules.UNSTEADY: "#fdebc8", rules.SLOW: "#f8d0d0", rules.INVALID: "#e8daf2",
               rules.MISSING: "#e2e2e2"}
MAX_PANELS = 12
# The flagged nodes named in a panel, the worst first.
MAX_NAMED = 8
PANEL_HEIGHT = 2.4  # inches


def plot_unavailable() -> Optional[str]:
    """Why there can be no plot, or None."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return "matplotlib is not installed for %s (Debian: python3-matplotlib)" % sys.executable
    return None


def plot_png(verdicts: List[rules.NodeVerdict], stats: rules.Stats, settings: rules.Settings) -> Optional[bytes]:
    """The plot as PNG bytes, or None without matplotlib or without a rating."""
    if plot_unavailable() is not None:
        return None
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    names = report.workload_names(stats)
    rated = [v for v in verdicts if v.workloads]
    if not names or not rated:
        return None
    # Names are drawn as written, not as mathtext.
    matplotlib.rcParams["text.parse_math"] = False
    panels = names[:MAX_PANELS]
    fig, axes = plt.subplots(len(panels), 1, figsize=(11, PANEL_HEIGHT * len(panels) + 0.4), squeeze=False, dpi=100)
    band = "within the tolerance, 1 ± %g%%" % float(100 * settings.tolerance)
    for ax, name in zip(axes[:, 0], panels):
        by_verdict: Dict[FleetVerdict, List[float]] = {}
        flagged = []
        unrated = 0
        for v in verdicts:
            judged = v.workloads.get(name)
            if judged is None or judged.ratio is None:
                unrated += 1
                continue
            by_verdict.setdefault(judged.verdict, []).append(judged.ratio)
            if judged.verdict != rules.OK:
                flagged.append((judged.ratio, v.node.name, judged.verdict))
        ax.axvspan(float(1 - settings.tolerance), float(1 + settings.tolerance), color=BAND, zorder=0, label=band)
        ax.axvline(1.0, color="#777777", linewidth=0.8, zorder=1)
        for verdict, ratios in sorted(by_verdict.items(), key=lambda item: int(item[0].severity)):
            # A fixed spread in height, so that a dense fleet shows as a strip
            # and the same run draws the same plot.
            heights = [(0.618034 * i) % 1.0 for i in range(len(ratios))]
            ax.scatter(ratios, heights, s=8 if verdict == rules.OK else 22, color=COLOURS[verdict],
                       alpha=0.55 if verdict == rules.OK else 1.0, linewidths=0, zorder=2 + verdict.severity,
                       label="%s (%d)" % (verdict.value, len(ratios)))
        for row, (ratio, node, verdict) in enumerate(sorted(flagged)[:MAX_NAMED]):
            ax.annotate("%s %s" % (node, verdict.value), (ratio, 1.05 + 0.0), xytext=(0, 4 + 9 * row),
                        textcoords="offset points", fontsize=7, color=COLOURS[verdict], ha="center",
                        arrowprops={"arrowstyle": "-", "color": COLOURS[verdict], "linewidth": 0.5})
        if len(flagged) > MAX_NAMED:
            ax.annotate("+%d more flagged, in the table" % (len(flagged) - MAX_NAMED), (0.99, 0.97),
                        xycoords="axes fraction", ha="right", va="top", fontsize=7)
        if unrated:
            ax.scatter([], [], color=COLOURS[rules.MISSING], label="no ratio: %d (MISSING or INVALID)" % unrated)
        ax.set_ylim(-0.1, 1.1 + 0.35 * min(len(flagged), MAX_NAMED))
        ax.set_yticks([])
        ax.set_xlabel("rating / class median", fontsize=8)
        ax.set_title("%s: %d node(s) with a ratio" % (name, sum(len(r) for r in by_verdict.values())), fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
        # Beside the panel, where it covers no node and no name.
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=7, framealpha=0.9, borderaxespad=0)
    if len(names) > len(panels):
        fig.suptitle("the first %d of %d workloads" % (len(panels), len(names)), fontsize=9)
    out = io.BytesIO()
    with missing_glyphs_said_once("synthbench-fleet"):
        fig.tight_layout()
        fig.savefig(out, format="png")
    plt.close(fig)
    return out.getvalue()


STYLE = """body{font-family:sans-serif;margin:1em}pre{font-size:12px;background:#f6f6f6;padding:.5em;overflow-x:auto}
table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;
vertical-align:top}th{cursor:pointer;background:#eee}td.reason{white-space:normal;overflow-wrap:anywhere;
min-width:20em}img{max-width:100%%}%s"""
SCRIPT = """<script>
function filterRows(){var q=document.getElementById('search').value.toLowerCase();
for(const r of document.querySelectorAll('#nodes tbody tr')){r.hidden=q&&!r.textContent.toLowerCase().includes(q);}}
function sortBy(c){var b=document.querySelector('#nodes tbody'),rows=Array.from(b.rows),
up=b.dataset.col==c&&b.dataset.up!='1';b.dataset.col=c;b.dataset.up=up?'1':'0';
rows.sort(function(x,y){var p=x.cells[c].dataset.key,q=y.cells[c].dataset.key;
var a=p!==undefined?parseFloat(p):x.cells[c].textContent,d=q!==undefined?parseFloat(q):y.cells[c].textContent;
return (a<d?-1:a>d?1:0)*(up?-1:1);});rows.forEach(function(r){b.appendChild(r);});}
</script>"""


def verdict_cell(verdict: FleetVerdict, text: str, key: Optional[float] = None) -> str:
    sort = ' data-key="%r"' % key if key is not None else ""
    return '<td class="%s"%s>%s</td>' % (verdict.value, sort, html.escape(text))


def workload_cell(judged: Optional[rules.WorkloadVerdict]) -> str:
    if judged is None:
        return '<td data-key="-1">-</td>'
    if judged.ratio is None:
        return verdict_cell(judged.verdict, judged.verdict.value, -1.0)
    text = "%.3f" % judged.ratio + ("" if judged.verdict == rules.OK else " " + judged.verdict.value)
    if judged.z is not None:
        text += " z%+.1f" % judged.z
    return verdict_cell(judged.verdict, text, judged.ratio)


def node_rows(verdicts: Sequence[rules.NodeVerdict], names: List[str], every_workload: bool) -> List[str]:
    """Table rows: with every workload's cell, or with the worst ratio."""
    rows = []
    for v in verdicts:
        worst = v.worst_ratio()
        cells = ["<td>%s</td>" % html.escape(v.node.name),
                 verdict_cell(v.verdict, v.verdict.value, float(v.verdict.severity) if every_workload else None)]
        if every_workload:
            cells += [workload_cell(v.workloads.get(n)) for n in names]
        else:
            cells.append('<td data-key="%r">%s</td>' % (worst if worst is not None else -1.0,
                                                          "%.3f" % worst if worst is not None else "-"))
        cells.append('<td class="reason">%s</td>' % html.escape(v.reason))
        rows.append("<tr>%s</tr>" % "".join(cells))
    return rows


def html_page(title: str, text: str, png: Optional[bytes], verdicts: Sequence[rules.NodeVerdict],
              stats: rules.Stats, no_plot: Optional[str], fleet_lines: Sequence[str]) -> str:
    names = report.workload_names(stats)
    ordered = sorted(verdicts, key=report.sort_key)
    # The worst verdict first, and within one the furthest below the class.
    flagged = sorted((v for v in ordered if v.verdict != rules.OK), key=lambda v: -v.verdict.severity)
    colours = "".join("td.%s{background:%s}td.%s::before{content:'';display:inline-block;width:.7em;height:.7em;"
                      "margin-right:.3em;background:%s}" % (v.value, BACKGROUNDS[v], v.value, COLOURS[v])
                      for v in FleetVerdict)
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8"><title>%s</title>' % html.escape(title),
             "<style>%s</style>" % (STYLE % colours), "</head><body><h1>%s</h1>" % html.escape(title),
             "<p>%s</p>" % html.escape(report.totals_line(list(verdicts)))]
    for line in fleet_lines:
        parts.append('<p class="fleet">%s</p>' % html.escape(line))
    parts.append("<h2>Flagged nodes, the worst first</h2>")
    if flagged:
        parts += ['<table id="flagged"><thead><tr><th>node</th><th>verdict</th><th>worst ratio</th><th>reason</th>'
                  "</tr></thead><tbody>"] + node_rows(flagged, names, False) + ["</tbody></table>"]
    else:
        parts.append("<p>None: every node is OK.</p>")
    parts.append("<h2>Every node's ratio to its class median, per workload</h2>")
    if png is not None:
        parts.append('<img alt="every node\'s ratio to its class median, per workload" src="data:image/png;base64,%s">'
                     % base64.b64encode(png).decode("ascii"))
    else:
        parts.append("<p>No plot: %s.</p>" % html.escape(no_plot or "no node has a rating"))
    header = "".join('<th onclick="sortBy(%d)">%s</th>' % (i, html.escape(n))
                     for i, n in enumerate(["node", "verdict"] + names + ["reason"]))
    parts += ["<h2>Every node (%d)</h2>" % len(ordered),
              '<p><input id="search" type="search" placeholder="search nodes, verdicts, reasons" '
              'oninput="filterRows()" size="40"> Click a column\'s name to sort by it.</p>',
              '<table id="nodes"><thead><tr>%s</tr></thead><tbody>' % header]
    parts += node_rows(ordered, names, True)
    parts += ["</tbody></table>", "<h2>The report</h2>", "<pre>%s</pre>" % html.escape(text), SCRIPT,
              "</body></html>"]
    return "\n".join(parts) + "\n"
